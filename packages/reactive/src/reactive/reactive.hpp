#pragma once

// Everything a page needs, in one include. Tests add "reactive/test_app.hpp".

#include "reactive/callback.hpp"        // IWYU pragma: export
#include "reactive/dispatcher.hpp"      // IWYU pragma: export
#include "reactive/error_boundary.hpp"  // IWYU pragma: export
#include "reactive/event.hpp"           // IWYU pragma: export
#include "reactive/files.hpp"           // IWYU pragma: export
#include "reactive/future.hpp"          // IWYU pragma: export
#include "reactive/hooks.hpp"           // IWYU pragma: export
#include "reactive/node.hpp"            // IWYU pragma: export
#include "reactive/query.hpp"           // IWYU pragma: export
#include "reactive/ref.hpp"             // IWYU pragma: export
#include "reactive/resource.hpp"        // IWYU pragma: export
#include "reactive/root.hpp"            // IWYU pragma: export
#include "reactive/router.hpp"          // IWYU pragma: export
#include "reactive/script.hpp"          // IWYU pragma: export
#include "reactive/signal.hpp"          // IWYU pragma: export
#include "reactive/timers.hpp"          // IWYU pragma: export
#include "reactive/worker.hpp"          // IWYU pragma: export
