/*
 * Cuts text into word, punctuation and line-break tokens that, joined in order, give the same
 * bytes back.
 */
#include "reply_tokens.hpp"

#include <cctype>

namespace tarno::ui::chat::transcript {

std::vector<std::string> word_tokens(std::string_view text) {
  const auto word_char = [](char c) {
    // Bytes from 0x80 up count as word characters, so a multi-byte UTF-8 letter is not split.
    return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80;
  };
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    if (text[at] == '\n') {
      while (end < text.size() && text[end] == '\n') ++end;
    } else {
      while (end < text.size() && text[end] == ' ') ++end;
      // Spaces before a line break or at the end form a token of their own.
      if (end < text.size() && text[end] != '\n') {
        const bool word = word_char(text[end]);
        while (end < text.size() && text[end] != ' ' && text[end] != '\n' &&
               word_char(text[end]) == word)
          ++end;
      }
    }
    out.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

}  // namespace tarno::ui::chat::transcript
