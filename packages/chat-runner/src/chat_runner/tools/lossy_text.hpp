#pragma once

// Bytes as UTF-8 text: each maximal invalid sequence becomes one U+FFFD, so a file or name that
// is not UTF-8 is still shown, never refused.

#include <string>

namespace tarno::chat_runner::tools {

std::string lossy_utf8(std::string bytes);

}  // namespace tarno::chat_runner::tools
