// Placeholder until the dispatch lands: every down message is ignored.
#include "chat_runner/tunnel_v2/down_dispatch.hpp"

namespace tarno::chat_runner::tunnel_v2 {

void handle_down(const SharedState&, core::StationDownMsgV2, const UpSender&, runtime::TaskSet&,
                 const runtime::CancellationToken&) {}

}  // namespace tarno::chat_runner::tunnel_v2
