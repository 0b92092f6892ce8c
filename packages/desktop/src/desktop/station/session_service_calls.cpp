/*
 * Lets the Station supervisor call the service through the signed-in API session. Each call packs
 * its arguments and a copy of the session into a start function, awaited_call sends it and
 * suspends the task until the answer, and the answer is then cut down to the supervisor's own
 * types. Calls whose answer is not needed go through discarding, which keeps only success or
 * failure. Errors take one path: failed wraps what station_call_error makes of them. The session
 * is the only state, and it does not change after construction.
 */
#include "desktop/station/session_service_calls.hpp"

#include <algorithm>
#include <iterator>

#include "api/session.hpp"
#include "desktop/station/awaited_call.hpp"

namespace tarno::desktop {
namespace {

using station::ServiceCall;

// Call this only on an answer that holds an error: error() on a successful std::expected is
// undefined. The result converts to the std::expected of the calling coroutine, whatever its value
// type is.
template <class T>
std::unexpected<station::ServiceCallError> failed(const api::CallResult<T>& answer) {
  return std::unexpected(station_call_error(answer.error()));
}

// Keeps order and count: three entries in give three out, and an empty list gives an empty one.
template <class Out, class In, class Convert>
std::vector<Out> convert_all(const std::vector<In>& in, Convert convert) {
  std::vector<Out> out;
  out.reserve(in.size());
  std::ranges::transform(in, std::back_inserter(out), convert);
  return out;
}

// Filled by position, as are the other conversions here. If the field order of either struct
// changes, neighbouring fields of the same type would swap without a compile error.
station::IntendedStation intended_from(const api::IntendedStationView& view) {
  return {view.station_id, view.station_name, view.expected_platform, view.protocol_version};
}

// The reverse of intended_from, field for field, so a station received from create_pairing can be
// sent back unchanged in confirm_pairing.
api::IntendedStationView intended_view(const station::IntendedStation& station) {
  return {station.station_id, station.station_name, station.expected_platform,
          station.protocol_version};
}

api::EnvironmentGrantInput grant_input(const station::SharingGrantInput& input) {
  return {input.principal_type, input.principal_id, input.permission};
}

// Unlike the input, the view has an id, and it is carried over into the supervisor's grant.
station::SharingGrant grant_from(const api::EnvironmentGrantView& view) {
  return {view.id, view.principal_type, view.principal_id, view.permission};
}

// A call whose answer the supervisor does not read.
template <class T>
ServiceCall<void> discarding(CallStart<T> start) {
  // start is a by-value parameter, so it lives in this coroutine's frame for the whole wait, as
  // the reference taken by awaited_call requires.
  auto answer = co_await awaited_call(start);
  // Only the presence of a value is tested, which is why T may be void, as in rename_runner.
  if (!answer) co_return failed(answer);
  co_return std::expected<void, station::ServiceCallError>{};
}

// The members that await refer to this object through a plain pointer in their frame, so the
// caller must keep it alive while such a task is pending. Those that return discarding(…) copy the
// session before they return, and their task no longer needs the object.
class SessionServiceCalls final : public station::StationServiceCalls {
 public:
  explicit SessionServiceCalls(api::Session session) : session_(std::move(session)) {}

  ServiceCall<std::vector<station::RolloutFlag>> feature_flags() override {
    // A named local and not a temporary in the co_await expression, for the reason given at
    // awaited_call. The other awaiting members follow the same pattern.
    CallStart<std::vector<api::FeatureFlagView>> start = [s = session_](auto done,
                                                                        api::CallCancel cancel) {
      s.chat_feature_flags(std::move(done), std::move(cancel));
    };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    co_return convert_all<station::RolloutFlag>(*answer, [](const api::FeatureFlagView& flag) {
      return station::RolloutFlag{flag.key, flag.enabled};
    });
  }

  ServiceCall<std::vector<station::RegisteredRunner>> list_runners() override {
    CallStart<std::vector<api::ChatRunnerView>> start = [s = session_](auto done,
                                                                       api::CallCancel cancel) {
      s.chat_list_runners(std::move(done), std::move(cancel));
    };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    co_return convert_all<station::RegisteredRunner>(*answer, [](const api::ChatRunnerView& runner) {
      return station::RegisteredRunner{runner.id, runner.name};
    });
  }

  ServiceCall<void> rename_runner(std::string id, std::string name) override {
    // The strings are moved into the closure, since the request may be sent after this function
    // has returned and its parameters are gone.
    return discarding<void>([s = session_, id = std::move(id), name = std::move(name)](
                                auto done, api::CallCancel cancel) {
      s.chat_rename_runner(id, name, std::move(done), std::move(cancel));
    });
  }

  ServiceCall<station::IssuedPairing> create_pairing(std::string station_name,
                                                     std::optional<std::string> expected_platform,
                                                     std::uint16_t protocol_version) override {
    // Here the moves happen inside a coroutine, whose by-value parameters live in its own frame;
    // they must not be read again below this point.
    CallStart<api::IssuedStationPairingView> start =
        [s = session_, station_name = std::move(station_name),
         expected_platform = std::move(expected_platform),
         protocol_version](auto done, api::CallCancel cancel) {
          s.chat_create_station_pairing(station_name, expected_platform, protocol_version,
                                        std::move(done), std::move(cancel));
        };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    // The code stands beside the pairing in the answer, while the id and the intended station are
    // inside it.
    co_return station::IssuedPairing{answer->pairing.id, answer->human_code,
                                     intended_from(answer->pairing.intended_station)};
  }

  ServiceCall<void> confirm_pairing(std::string pairing_id, std::string human_code,
                                    station::IntendedStation intended_station) override {
    // The intended station is converted while the closure is built, so the task holds the API type
    // and not the supervisor's. The pairing view in the answer is dropped.
    return discarding<api::StationPairingView>(
        [s = session_, pairing_id = std::move(pairing_id), human_code = std::move(human_code),
         intended = intended_view(intended_station)](auto done, api::CallCancel cancel) {
          s.chat_confirm_station_pairing(pairing_id, human_code, intended, std::move(done),
                                         std::move(cancel));
        });
  }

  // The one call that does not go through the session: it uses a free function of the API, so
  // nothing is captured.
  ServiceCall<std::string> realtime_ws_url() override {
    CallStart<std::string> start = [](auto done, api::CallCancel cancel) {
      api::realtime_ws_url(std::move(done), std::move(cancel));
    };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    co_return std::move(*answer);
  }

  ServiceCall<station::AccountIdentity> account() override {
    CallStart<api::AccountView> start = [s = session_](auto done, api::CallCancel cancel) {
      s.account(std::move(done), std::move(cancel));
    };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    // Only the two ids pass on; other account fields, such as the email, stop here.
    co_return station::AccountIdentity{answer->user_id, answer->org_id};
  }

  ServiceCall<std::vector<station::OrganisationMember>> list_members() override {
    CallStart<std::vector<api::MemberView>> start = [s = session_](auto done,
                                                                   api::CallCancel cancel) {
      s.list_members(std::move(done), std::move(cancel));
    };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    // Members that are not activated are in the list too; the flag is passed on for the caller to
    // judge.
    co_return convert_all<station::OrganisationMember>(*answer, [](const api::MemberView& member) {
      return station::OrganisationMember{member.user_id, member.activated};
    });
  }

  // Brings no station back: the caller learns only whether the read succeeded, and if not, why.
  ServiceCall<void> get_station(std::string id) override {
    return discarding<api::StationView>(
        [s = session_, id = std::move(id)](auto done, api::CallCancel cancel) {
          s.chat_get_station(id, std::move(done), std::move(cancel));
        });
  }

  ServiceCall<void> update_station(std::string id, station::StationRecordUpdate update) override {
    // Built before the closure, by moving the fields out of the by-value update, so that the
    // closure captures one finished body.
    api::StationUpdate body{std::move(update.name), std::move(update.sharing_mode),
                            std::move(update.availability_mode), std::move(update.data_mode),
                            std::move(update.capabilities)};
    return discarding<api::StationView>([s = session_, id = std::move(id), body = std::move(body)](
                                            auto done, api::CallCancel cancel) {
      s.chat_update_station(id, body, std::move(done), std::move(cancel));
    });
  }

  // The action goes to the service as it was given; no value is rejected here.
  ServiceCall<void> station_lifecycle(std::string id, std::string action) override {
    return discarding<api::StationView>(
        [s = session_, id = std::move(id), action = std::move(action)](auto done,
                                                                       api::CallCancel cancel) {
          s.chat_station_lifecycle(id, action, std::move(done), std::move(cancel));
        });
  }

  // The policy is passed through as raw JSON, with no check of its shape at this level.
  ServiceCall<void> put_station_availability(std::string station_id, json::Value policy) override {
    return discarding<api::StationAvailabilityView>(
        [s = session_, station_id = std::move(station_id), policy = std::move(policy)](
            auto done, api::CallCancel cancel) {
          s.chat_put_station_availability(station_id, policy, std::move(done), std::move(cancel));
        });
  }

  ServiceCall<std::vector<std::string>> list_chambers(std::string station_id) override {
    CallStart<std::vector<api::ChamberView>> start =
        [s = session_, station_id = std::move(station_id)](auto done, api::CallCancel cancel) {
          s.chat_list_chambers(station_id, std::move(done), std::move(cancel));
        };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    // Only the ids are kept; the rest of each chamber's view is dropped.
    co_return convert_all<std::string>(*answer, [](const api::ChamberView& chamber) { return chamber.id; });
  }

  ServiceCall<void> create_chamber(std::string station_id, station::NewChamberRecord input) override {
    // The chamber's id comes from the caller and is part of the body, unlike in update_chamber,
    // where it is a separate argument.
    api::NewChamberView body{std::move(input.id),           std::move(input.name),
                             std::move(input.display_hint), std::move(input.capabilities),
                             std::move(input.data_mode),    std::move(input.network_policy),
                             std::move(input.resource_limits)};
    return discarding<api::ChamberView>(
        [s = session_, station_id = std::move(station_id), body = std::move(body)](
            auto done, api::CallCancel cancel) {
          s.chat_create_chamber(station_id, body, std::move(done), std::move(cancel));
        });
  }

  ServiceCall<void> update_chamber(std::string id, station::ChamberRecordUpdate update) override {
    // clear_display_hint travels beside display_hint, and nothing here reconciles the two if a
    // caller sets both.
    api::ChamberUpdateView body{std::move(update.name),
                                std::move(update.display_hint),
                                update.clear_display_hint,
                                std::move(update.state),
                                std::move(update.capabilities),
                                std::move(update.data_mode),
                                std::move(update.network_policy),
                                std::move(update.resource_limits)};
    return discarding<api::ChamberView>([s = session_, id = std::move(id), body = std::move(body)](
                                            auto done, api::CallCancel cancel) {
      s.chat_update_chamber(id, body, std::move(done), std::move(cancel));
    });
  }

  ServiceCall<void> delete_chamber(std::string id) override {
    return discarding<void>([s = session_, id = std::move(id)](auto done, api::CallCancel cancel) {
      s.chat_delete_chamber(id, std::move(done), std::move(cancel));
    });
  }

  ServiceCall<std::vector<station::SharingGrant>> station_grants(std::string station_id) override {
    CallStart<std::vector<api::EnvironmentGrantView>> start =
        [s = session_, station_id = std::move(station_id)](auto done, api::CallCancel cancel) {
          s.chat_station_grants(station_id, std::move(done), std::move(cancel));
        };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    // The same view type serves station and chamber grants, so grant_from is the converter for
    // both lists.
    co_return convert_all<station::SharingGrant>(*answer, grant_from);
  }

  ServiceCall<void> put_station_grant(std::string station_id, station::SharingGrantInput input) override {
    // input is converted during the capture, before this function returns, so the closure keeps no
    // reference to it.
    return discarding<api::EnvironmentGrantView>(
        [s = session_, station_id = std::move(station_id), body = grant_input(input)](
            auto done, api::CallCancel cancel) {
          s.chat_put_station_grant(station_id, body, std::move(done), std::move(cancel));
        });
  }

  ServiceCall<void> remove_station_grant(std::string station_id, std::string grant_id) override {
    return discarding<void>([s = session_, station_id = std::move(station_id),
                             grant_id = std::move(grant_id)](auto done, api::CallCancel cancel) {
      s.chat_remove_station_grant(station_id, grant_id, std::move(done), std::move(cancel));
    });
  }

  ServiceCall<std::vector<station::SharingGrant>> chamber_grants(std::string chamber_id) override {
    CallStart<std::vector<api::EnvironmentGrantView>> start =
        [s = session_, chamber_id = std::move(chamber_id)](auto done, api::CallCancel cancel) {
          s.chat_chamber_grants(chamber_id, std::move(done), std::move(cancel));
        };
    auto answer = co_await awaited_call(start);
    if (!answer) co_return failed(answer);
    co_return convert_all<station::SharingGrant>(*answer, grant_from);
  }

  ServiceCall<void> put_chamber_grant(std::string chamber_id, station::SharingGrantInput input) override {
    return discarding<api::EnvironmentGrantView>(
        [s = session_, chamber_id = std::move(chamber_id), body = grant_input(input)](
            auto done, api::CallCancel cancel) {
          s.chat_put_chamber_grant(chamber_id, body, std::move(done), std::move(cancel));
        });
  }

  ServiceCall<void> remove_chamber_grant(std::string chamber_id, std::string grant_id) override {
    // Both ids are plain strings, so swapping them would still compile; the chamber comes first,
    // then the grant.
    return discarding<void>([s = session_, chamber_id = std::move(chamber_id),
                             grant_id = std::move(grant_id)](auto done, api::CallCancel cancel) {
      s.chat_remove_chamber_grant(chamber_id, grant_id, std::move(done), std::move(cancel));
    });
  }

 private:
  // Copied into the request closures and not referenced from them, so a request under way holds
  // its own Session.
  api::Session session_;
};

}  // namespace

station::ServiceCallError station_call_error(const api::ServiceCallError& error) {
  // Written as an exclusion: a kind added to the enum later counts as answered unless it is named
  // here.
  const bool answered = error.kind != api::ServiceCallErrorKind::Request &&
                        error.kind != api::ServiceCallErrorKind::Deserialization;
  return station::ServiceCallError{answered, error.display_text()};
}

// The session is copied, so the reference need not outlive this call. Ownership is shared because
// the bridge holds the object in its hook while the resume task holds it too.
std::shared_ptr<station::StationServiceCalls> session_service_calls(const api::Session& session) {
  return std::make_shared<SessionServiceCalls>(session);
}

}  // namespace tarno::desktop
