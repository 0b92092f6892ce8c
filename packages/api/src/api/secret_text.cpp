/*
 * Moves and copies secret strings so that old text is overwritten before it is replaced and a
 * moved-from string is wiped afterwards.
 */
#include "api/secret_text.hpp"

#include <utility>

#include "files/descriptor_io.hpp"
#include "json/write.hpp"

namespace tarno::api {

void wipe(std::string& text) {
  files::wipe(text);
}

SecretText::SecretText(std::string&& text) : text_(std::move(text)) {
  wipe(text);  // NOLINT(bugprone-use-after-move): clears what a short text left behind
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  wipe(other.text_);
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    // Has to come before the assignment, which may free the old buffer with its bytes still in it;
    // the self-check keeps this from erasing the only copy.
    wipe(text_);
    text_ = other.text_;
  }
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe(text_);
    text_ = std::move(other.text_);
    wipe(other.text_);
  }
  return *this;
}

void write_json(json::Writer& writer, const SecretText& value) {
  writer.string(value.view());
}

}  // namespace tarno::api
