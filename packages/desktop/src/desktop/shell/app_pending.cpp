// Placeholder until the route table and the signed-in layout land.
#include "desktop/shell/app.hpp"

namespace tarno::desktop::shell {

reactive::Node app(reactive::Scope&, const AppProps&) { return reactive::fragment({}); }

}  // namespace tarno::desktop::shell
