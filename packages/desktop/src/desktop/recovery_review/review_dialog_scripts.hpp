#pragma once

// The page side of the review dialogs: the opening script focuses the deny button, keeps the
// page behind the dialog inert and unscrolled and traps Tab inside the dialog; the closing
// script undoes all of it and gives focus back. Both find the dialog on their own and may run
// any number of times.

#include <string_view>

namespace tarno::desktop::recovery_review {

extern const std::string_view opening_review_script;
extern const std::string_view closing_review_script;

}  // namespace tarno::desktop::recovery_review
