#pragma once

// The page scripts that keep the message input and the transcript in step with a send.

#include <string>

namespace tarno::ui::chat {

// Sizes the message input to its text, 88 to 200 pixels high; with `focus`, focuses it too.
std::string fit_input_script(bool focus);

// After a send: pins the transcript to its end, then sizes the emptied input and focuses it.
// `next_frame` waits for the frame that empties the input before sizing it.
std::string after_send_script(bool next_frame);

}  // namespace tarno::ui::chat
