#pragma once

// A reply's text cut into tokens as a chat model sends them. Shared by the streamed-reply test and
// the window test that streams a reply into the real web view, so that both stream the same
// tokens.

#include <string>
#include <string_view>
#include <vector>

namespace tarno::ui::chat::transcript {

// Tokens as a chat model sends them: a word or a run of punctuation with the space before it,
// and line breaks apart ("Step", " 1", "**:", "\n\n").
std::vector<std::string> word_tokens(std::string_view text);

}  // namespace tarno::ui::chat::transcript
