#pragma once

// Text that must not outlive its use in memory, such as the session token: its bytes are
// overwritten when it is destroyed, replaced or moved from.

#include <compare>
#include <ostream>
#include <string>
#include <string_view>

#include "json/fwd.hpp"

namespace tarno::api {

// Overwrites every byte that `text` holds, up to its capacity, and leaves it empty.
void wipe(std::string& text);

class SecretText {
 public:
  SecretText() = default;
  // Implicit, so that a secret is given where plain text is at hand; the source is copied.
  SecretText(std::string_view text) : text_(text) {}    // NOLINT(google-explicit-constructor)
  SecretText(const char* text) : text_(text) {}         // NOLINT(google-explicit-constructor)
  SecretText(const std::string& text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  // Takes the text over and wipes what the source kept (a short text stays in its buffer).
  SecretText(std::string&& text);  // NOLINT(google-explicit-constructor)
  SecretText(const SecretText& other) : text_(other.text_) {}
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText() { wipe(text_); }

  std::string_view view() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const SecretText& a, std::string_view b) { return a.text_ == b; }
  // Test failures print the text; nothing else prints a secret.
  friend std::ostream& operator<<(std::ostream& out, const SecretText& s) { return out << s.text_; }

 private:
  std::string text_;
};

// Written as a JSON string, like plain text.
void write_json(json::Writer& writer, const SecretText& value);

}  // namespace tarno::api
