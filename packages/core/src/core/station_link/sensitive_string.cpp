/*
 * Holds a credential text and zeroes its buffer on destruction, on reassignment and when moved
 * from. make is the checked way in, and JSON reading goes through it.
 */
#include "core/station_link/sensitive_string.hpp"

#include <sodium.h>

#include "core/domain/text.hpp"
#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {

// Growing to capacity does not reallocate and brings bytes left by a longer earlier text into
// reach: with size 5 and capacity 15, all 15 are zeroed.
void wipe_text(std::string& text) noexcept {
  text.resize(text.capacity());
  sodium_memzero(text.data(), text.size());
  text.clear();
}

std::expected<SensitiveString, DomainError> SensitiveString::make(std::string&& text) {
  SensitiveString out;
  out.text_.assign(text);  // a copy, so the caller's buffer can be wiped in place
  wipe_text(text);
  // By now the caller's text is wiped, even if this fails; the destructor wipes the refused copy.
  if (auto valid = validate_text("sensitive_credential", out.text_, kMaxBytes); !valid)
    return std::unexpected(std::move(valid.error()));
  return out;
}

// A short text lives inside the object, so the moved-from buffer still holds it until wiped.
SensitiveString::SensitiveString(SensitiveString&& other) noexcept : text_(std::move(other.text_)) {
  other.wipe();
}

SensitiveString& SensitiveString::operator=(const SensitiveString& other) {
  if (this != &other) {
    // Wiped first, since assigning a longer text may free the old buffer with its contents.
    wipe();
    text_.assign(other.text_);
  }
  return *this;
}

SensitiveString& SensitiveString::operator=(SensitiveString&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

SensitiveString::~SensitiveString() {
  wipe();
}

void SensitiveString::wipe() noexcept {
  wipe_text(text_);
}

bool operator==(const SensitiveString& a, const SensitiveString& b) {
  // Sizes must match first, as sodium_memcmp reads the same count from both.
  return a.text_.size() == b.text_.size() &&
         sodium_memcmp(a.text_.data(), b.text_.data(), a.text_.size()) == 0;
}

void write_json(json::Writer& writer, const SensitiveString& value) {
  writer.string(value.reveal());
}

bool read_json(json::Reader& reader, SensitiveString& value) {
  std::string text;
  if (!read_json(reader, text)) return false;
  auto made = SensitiveString::make(std::move(text));
  if (!made) return reader.fail(made.error().message());
  value = std::move(*made);
  return true;
}

}  // namespace tarno::core
