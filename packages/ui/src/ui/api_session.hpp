#pragma once

// The signed-in session in context: one a page or a test provides, else the
// signed-in frame's own. Null when neither is there.

#include "reactive/scope.hpp"

namespace tarno::api {
class Session;
}

namespace tarno::ui {

const api::Session* use_api_session(reactive::Scope& cx);

}  // namespace tarno::ui
