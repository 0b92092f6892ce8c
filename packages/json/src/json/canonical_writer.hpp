#pragma once

// The canonical text of a value written straight from its writer, without a value tree:
// object members sorted by their keys' bytes (a repeated key keeps its last value), no white
// space, numbers and strings in the shared forms of "json/format.hpp". The same bytes as the
// compact text of the value's tree (`to_value` then `append_tree`), which hashes and
// signatures cover.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"
#include "json/write.hpp"

namespace tarno::json {

class CanonicalWriter final : public Writer {
 public:
  CanonicalWriter() { out_.reserve(1024); }
  // For a record that holds a secret (a credential): every buffer that held a part of its text
  // is overwritten before it is given back, as the text grows and as members are sorted, so
  // that the text taken is the only copy left. The bytes are the same.
  struct Secret {};
  explicit CanonicalWriter(Secret);
  ~CanonicalWriter() override;
  CanonicalWriter(const CanonicalWriter&) = delete;
  CanonicalWriter& operator=(const CanonicalWriter&) = delete;

  void null() override;
  void boolean(bool value) override;
  void integer(std::int64_t value) override;
  void unsigned_integer(std::uint64_t value) override;
  void floating(double value) override;
  void string(std::string_view value) override;
  void begin_object() override;
  void key(std::string_view key) override;
  void end_object() override;
  void begin_array() override;
  void end_array() override;
  void value(const Value& value) override;

  std::string take() { return std::move(out_); }

 private:
  struct Member {
    std::size_t key_at;  // in keys_
    std::size_t key_size;
    std::size_t begin;  // in out_, from the key's opening quote
    std::size_t end;
  };
  struct Open {
    bool object;
    bool has_members;
    std::size_t first_member;  // in members_
    std::size_t keys_at;       // size of keys_ when opened
  };

  void before_value();
  // Secret mode: room for `bytes` more in `text` without letting it grow by itself.
  void make_room(std::string& text, std::size_t bytes) const;
  std::string_view key_of(const Member& m) const {
    return std::string_view(keys_).substr(m.key_at, m.key_size);
  }

  std::string out_;
  std::string keys_;  // the keys of the open objects' members, back to back
  std::vector<Member> members_;
  std::vector<Open> open_;
  std::string scratch_;
  std::vector<std::size_t> order_;
  bool secret_ = false;
};

// Canonical JSON text of a value, through its writer.
template <class T>
std::expected<std::string, Error> to_canonical_text(const T& value) {
  CanonicalWriter w;
  write_json(w, value);
  if (w.failed()) return std::unexpected(Error{w.failure()});
  return w.take();
}

// The same for a value that holds a secret: no copy of its text is left in freed memory; the
// caller wipes the text it gets.
template <class T>
std::expected<std::string, Error> to_secret_canonical_text(const T& value) {
  CanonicalWriter w{CanonicalWriter::Secret{}};
  write_json(w, value);
  if (w.failed()) return std::unexpected(Error{w.failure()});
  return w.take();
}

}  // namespace tarno::json
