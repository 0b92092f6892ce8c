#pragma once

// A growing text with its line ends as Markdown reads them: "\r\n" and a lone '\r' end a line
// as '\n' does, and the renderer writes each as '\n'. The text with '\n' alone grows as the text
// does (a '\r' at the end already stands for the line end a '\n' after it completes), so what
// was drawn from it stays valid.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarno::reactive::detail::md {

// The length of `text` without a last character whose bytes have not all arrived: it is not
// part of the text yet (a table's row, for one, does not read as a row while it ends in one).
std::size_t whole_characters(std::string_view text);

class LineEnds {
 public:
  // `text` extends the text of the last call (after reset(), any text does). A text without '\r'
  // so far is returned as it is.
  std::string_view apply(std::string_view text);
  void reset();
  // The offset in the text given of an offset in the one returned.
  std::size_t given_offset(std::size_t offset) const;

 private:
  std::string text_;
  std::size_t given_ = 0;
  bool any_ = false;
  bool after_cr_ = false;
  std::vector<std::size_t> dropped_;  // offsets (in text_) just after a "\r\n" made '\n'
};

}  // namespace tarno::reactive::detail::md
