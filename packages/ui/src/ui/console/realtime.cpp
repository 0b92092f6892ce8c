/*
 * Gives the scope a Realtime through the context mechanism and supplies the bridge as an empty
 * fragment.
 */
#include "ui/console/realtime.hpp"

#include "reactive/hooks.hpp"

namespace tarno::ui::console::realtime {

Realtime& provide_realtime(reactive::Scope& cx) {
  return reactive::provide_context(cx, Realtime{});
}

reactive::Node realtime_bridge(reactive::Scope&) {
  return reactive::fragment({});
}

}  // namespace tarno::ui::console::realtime
