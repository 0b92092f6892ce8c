#pragma once

// A credential held as text. It has no stream or fmt output, and every buffer it owned is
// wiped when released, so it cannot reach a log by accident. Only the JSON reader and writer
// and `reveal` see the text.

#include <expected>
#include <string>
#include <string_view>

#include "core/domain/domain_error.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

class SensitiveString {
 public:
  static constexpr std::size_t kMaxBytes = 4096;

  // Empty: only a placeholder for a reader to fill; make never makes one.
  SensitiveString() = default;

  // Takes the text over and wipes the caller's buffer, valid or not. Not blank and at most 4096
  // bytes, else the error of validate_text("sensitive_credential", ..., 4096).
  static std::expected<SensitiveString, DomainError> make(std::string&& text);

  SensitiveString(const SensitiveString& other) = default;
  SensitiveString(SensitiveString&& other) noexcept;
  SensitiveString& operator=(const SensitiveString& other);
  SensitiveString& operator=(SensitiveString&& other) noexcept;
  ~SensitiveString();

  // For the writer and the rule that checks it; never for display.
  std::string_view reveal() const { return text_; }

  // Constant time over equal lengths.
  friend bool operator==(const SensitiveString& a, const SensitiveString& b);

 private:
  void wipe() noexcept;
  std::string text_;
};

// The plain JSON string of the text; read as make takes it, the text read wiped either way.
void write_json(json::Writer& writer, const SensitiveString& value);
bool read_json(json::Reader& reader, SensitiveString& value);

// Overwrites every byte `text` holds, up to its capacity (a shorter text may have followed a
// longer one in the same buffer), and leaves it empty.
void wipe_text(std::string& text) noexcept;

}  // namespace tarno::core
