#pragma once

// Writing. A type T is writable when an overload `void write_json(Writer&, const T&)` is found
// for it. Writers emit members in the order they are given; a failure (a non-finite number,
// text that is not UTF-8) is recorded in the writer and returned by the entry points.

#include <array>
#include <concepts>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/error.hpp"
#include "json/value.hpp"

namespace tarno::json {

class Writer {
 public:
  virtual ~Writer() = default;

  virtual void null() = 0;
  virtual void boolean(bool value) = 0;
  virtual void integer(std::int64_t value) = 0;
  virtual void unsigned_integer(std::uint64_t value) = 0;
  virtual void floating(double value) = 0;
  virtual void string(std::string_view value) = 0;
  virtual void begin_object() = 0;
  virtual void key(std::string_view key) = 0;
  virtual void end_object() = 0;
  virtual void begin_array() = 0;
  virtual void end_array() = 0;
  virtual void value(const Value& value) = 0;

  // Keeps the first failure; later output is ignored by the entry points.
  void fail(std::string message) {
    if (!failure_) failure_ = std::move(message);
  }
  bool failed() const { return failure_.has_value(); }
  const std::string& failure() const { return *failure_; }

 private:
  std::optional<std::string> failure_;
};

// Compact text (no white space), or pretty text indented by two spaces.
class TextWriter final : public Writer {
 public:
  explicit TextWriter(bool pretty = false) : pretty_(pretty) {}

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

  // Room for `bytes` of text before the buffer has to grow (and leave its old copy behind).
  void reserve(std::size_t bytes) { out_.reserve(bytes); }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline();

  std::string out_;
  bool pretty_;
  std::vector<bool> has_members_;  // per open container
  bool after_key_ = false;
};

// Builds a generic value tree.
class ValueWriter final : public Writer {
 public:
  ValueWriter();
  ~ValueWriter() override;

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

  Value take();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

inline void write_json(Writer& w, bool value) {
  w.boolean(value);
}
inline void write_json(Writer& w, const std::string& value) {
  w.string(value);
}
inline void write_json(Writer& w, std::string_view value) {
  w.string(value);
}
inline void write_json(Writer& w, const char* value) {
  w.string(value);
}
inline void write_json(Writer& w, double value) {
  w.floating(value);
}
inline void write_json(Writer& w, float value) {
  w.floating(value);
}
inline void write_json(Writer& w, const Value& value) {
  w.value(value);
}

template <class T>
requires(std::integral<T> && !std::same_as<T, bool> &&
         !std::same_as<T, char>) void write_json(Writer& w, T value) {
  if constexpr (std::is_signed_v<T>)
    w.integer(value);
  else
    w.unsigned_integer(value);
}

template <class T>
void write_json(Writer& w, const std::optional<T>& value) {
  if (value)
    write_json(w, *value);
  else
    w.null();
}

template <class T>
void write_json(Writer& w, const std::unique_ptr<T>& value) {
  if (value)
    write_json(w, *value);
  else
    w.null();
}

template <class Range>
void write_json_array(Writer& w, const Range& range) {
  w.begin_array();
  for (const auto& element : range) write_json(w, element);
  w.end_array();
}

template <class T>
void write_json(Writer& w, const std::vector<T>& value) {
  write_json_array(w, value);
}
template <class T, class C>
void write_json(Writer& w, const std::set<T, C>& value) {
  write_json_array(w, value);
}
template <class T, std::size_t N>
void write_json(Writer& w, const std::array<T, N>& value) {
  write_json_array(w, value);
}

template <class T, class C>
void write_json(Writer& w, const std::map<std::string, T, C>& value) {
  w.begin_object();
  for (const auto& [key, element] : value) {
    w.key(key);
    write_json(w, element);
  }
  w.end_object();
}

// Compact JSON text of a value.
template <class T>
std::expected<std::string, Error> to_text(const T& value) {
  TextWriter w;
  write_json(w, value);
  if (w.failed()) return std::unexpected(Error{w.failure()});
  return w.take();
}

// Pretty JSON text, indented by two spaces.
template <class T>
std::expected<std::string, Error> to_pretty_text(const T& value) {
  TextWriter w(/*pretty=*/true);
  write_json(w, value);
  if (w.failed()) return std::unexpected(Error{w.failure()});
  return w.take();
}

// The generic value tree of a value, as its writer produces it.
template <class T>
std::expected<Value, Error> to_value(const T& value) {
  ValueWriter w;
  write_json(w, value);
  if (w.failed()) return std::unexpected(Error{w.failure()});
  return w.take();
}

}  // namespace tarno::json
