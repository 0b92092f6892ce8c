// Placeholder until admission lands: every action is refused as if the Station were paused.
#include "chat_runner/tunnel_v2/action_admission.hpp"

namespace tarno::chat_runner::tunnel_v2 {

void handle_action(const SharedState&, core::ActionEnvelope envelope,
                   std::optional<core::CustodyActionBinding>, const UpSender& up, runtime::TaskSet&,
                   const runtime::CancellationToken&) {
  send_denied(up, action_reference(envelope), "station_paused", "The Station is paused.");
}

}  // namespace tarno::chat_runner::tunnel_v2
