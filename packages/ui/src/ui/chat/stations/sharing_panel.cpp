/*
 * Lets an owner give a member access to a chamber and take Station grants back. The panel first
 * narrows members and chambers to those that may be offered, and its three selects write the
 * choice to signals. Sharing sends three calls in a chain, removing sends one, and both use the
 * same busy flag, error and refresh counter, so one operation runs at a time. The refresh counter
 * belongs to the caller, and raising it is how the panel asks for new data.
 */
#include "ui/chat/stations/sharing_panel.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/stations/station_calls.hpp"
#include "ui/chat/stations/stations_copy.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/chat/workbench_pages.hpp"
#include "ui/console/search_select.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace sc = stations_copy;

// Keeps the input order, which matters because the panel preselects the first entry. With an
// owner, one activated member and one not activated, only the activated member is returned.
std::vector<api::MemberView> shareable_members(const api::StationView& station,
                                               std::span<const api::MemberView> members) {
  std::vector<api::MemberView> out;
  for (const auto& m : members)
    if (m.activated && m.user_id != station.owner_user_id) out.push_back(m);
  return out;
}

// One "process.exec_host" entry excludes a chamber whatever else it can do; a chamber with no
// capabilities is kept. The panel compares the size of the result with the input to decide on its
// notice.
std::vector<ChamberWithGrants> shareable_chambers(std::span<const ChamberWithGrants> chambers) {
  std::vector<ChamberWithGrants> out;
  for (const auto& pair : chambers)
    if (std::ranges::find(pair.first.capabilities, "process.exec_host") ==
        pair.first.capabilities.end())
      out.push_back(pair);
  return out;
}

namespace {

// Bundles the signals an operation reports through, so that callbacks can copy them as one value.
struct ShareCells {
  Signal<bool> busy;
  Signal<std::optional<std::string>> error;
  Signal<std::uint64_t> refresh;

  // Common end for a failure at any step of sharing. It clears busy so the user can try again.
  void fail(const api::ServiceCallError& e) const {
    error.set(error_text(e));
    busy.set(false);
    // What went through before the failure is in effect: show it.
    refresh.set(refresh.peek() + 1);
  }
};

// The Station grant, then the Chamber grant, then the sharing mode; each only
// after the one before succeeded.
void send_share(Scope& cx, StationCalls calls, ShareCells cells, std::string station_id,
                std::string chamber_id, api::EnvironmentGrantInput input) {
  // The input is used for both grants, so it is copied into the callback instead of being moved
  // into this call. If this first call fails, neither the chamber grant nor the sharing mode is
  // sent.
  spawn(cx, calls.put_station_grant(station_id, input),
        [&cx, calls, cells, station_id, chamber_id,
         input](api::CallResult<api::EnvironmentGrantView> station_grant) {
          if (!station_grant) return cells.fail(station_grant.error());
          spawn(cx, calls.put_chamber_grant(chamber_id, input),
                [&cx, calls, cells, station_id](api::CallResult<api::EnvironmentGrantView> grant) {
                  // A failure here leaves the Station grant from the first step in place; nothing
                  // in the chain takes it back.
                  if (!grant) return cells.fail(grant.error());
                  // Only the sharing mode is filled in; the other fields of the update keep their
                  // defaults.
                  api::StationUpdate update;
                  update.sharing_mode = "selected_people";
                  spawn(cx, calls.update_station(station_id, update),
                        [cells](api::CallResult<api::StationView> updated) {
                          if (!updated) return cells.fail(updated.error());
                          // The success path clears busy only after the third answer, so the form
                          // stays disabled through the whole chain.
                          cells.busy.set(false);
                          cells.refresh.set(cells.refresh.peek() + 1);
                        });
                });
        });
}

}  // namespace

Node station_sharing_panel(Scope& cx, const StationSharingPanelProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const auto& own = i18n::use_copy(cx, sc::TABLE);
  const StationCalls calls = use_station_calls(cx);
  const auto members = shareable_members(p.station, p.members);
  const auto chambers = shareable_chambers(p.chambers);
  // Starts on the first offered member, or on an empty string when there is none. The share
  // handler treats an empty string as nothing chosen.
  auto selected_member = use_signal_with(
      cx, [&] { return members.empty() ? std::string() : members.front().user_id; });
  auto selected_chamber = use_signal_with(
      cx, [&] { return chambers.empty() ? std::string() : chambers.front().first.id; });
  auto selected_permission = use_signal(cx, std::string("use"));
  auto busy = use_signal(cx, false);
  auto error = use_signal(cx, std::optional<std::string>{});
  // Holds the id of the one armed row, so arming a second row disarms the first without extra
  // work.
  auto armed_grant = use_signal(cx, std::optional<std::string>{});
  const ShareCells cells{busy, error, p.refresh};

  const auto share = [&cx, calls, cells, selected_member, selected_chamber, selected_permission,
                      station_id = p.station.id](const Event&) {
    // Repeats the button's disabled conditions against the current signal values, which may have
    // changed since the button was drawn.
    if (cells.busy.peek() || selected_member.peek().empty() || selected_chamber.peek().empty())
      return;
    cells.busy.set(true);
    cells.error.set(std::nullopt);
    send_share(cx, calls, cells, station_id, selected_chamber.peek(),
               api::EnvironmentGrantInput{"user", selected_member.peek(),
                                          selected_permission.peek()});
  };
  // A single call, so a failure only shows its error. Sharing also refreshes on failure, because
  // some of its steps may already have gone through.
  const auto remove_grant = [&cx, calls, cells, station_id = p.station.id](std::string grant_id) {
    if (cells.busy.peek()) return;
    cells.busy.set(true);
    cells.error.set(std::nullopt);
    spawn(cx, calls.remove_station_grant(station_id, std::move(grant_id)),
          [cells](api::CallResult<void> answer) {
            if (answer)
              cells.refresh.set(cells.refresh.peek() + 1);
            else
              cells.error.set(error_text(answer.error()));
            cells.busy.set(false);
          });
  };

  const bool is_busy = busy();
  const auto field = [](std::string_view label, console::SearchSelectProps select) {
    return h("div").cls("workbench-field").children({
        h("span").child(std::string(label)),
        console::SearchSelect(std::move(select)),
    });
  };
  console::SearchSelectProps member_select;
  member_select.name = "station_member";
  member_select.value = selected_member();
  // The user id is the value that is sent and the email is only its label.
  for (const auto& m : members)
    member_select.options.push_back(console::SearchOption::make(m.user_id, m.email));
  member_select.placeholder = std::string(own[sc::member]);
  member_select.aria_label = member_select.placeholder;
  member_select.disabled = is_busy || members.empty();
  member_select.on_select = [selected_member](std::string v) { selected_member.set(std::move(v)); };

  console::SearchSelectProps chamber_select;
  chamber_select.name = "station_chamber";
  chamber_select.value = selected_chamber();
  for (const auto& [chamber, grants] : chambers)
    chamber_select.options.push_back(console::SearchOption::make(chamber.id, chamber.name));
  chamber_select.placeholder = std::string(copy[workbench_copy::chamber]);
  chamber_select.aria_label = chamber_select.placeholder;
  chamber_select.disabled = is_busy || chambers.empty();
  chamber_select.on_select = [selected_chamber](std::string v) {
    selected_chamber.set(std::move(v));
  };

  console::SearchSelectProps permission_select;
  permission_select.name = "station_permission";
  permission_select.value = selected_permission();
  permission_select.options = {
      console::SearchOption::make("use", std::string(own[sc::use])),
      console::SearchOption::make("approve", std::string(own[sc::approve])),
      console::SearchOption::make("manage", std::string(own[sc::manage])),
  };
  // Needs no placeholder, since the selection starts at "use" and is never empty at first.
  permission_select.aria_label = std::string(own[sc::permission]);
  permission_select.disabled = is_busy;
  permission_select.on_select = [selected_permission](std::string v) {
    selected_permission.set(std::move(v));
  };

  Node list;
  if (p.grants.empty()) {
    list = h("p").cls("workbench-description").child(std::string(own[sc::owner_only]));
  } else {
    const std::optional<std::string> armed = armed_grant();
    std::vector<Node> rows;
    for (const auto& grant : p.grants) {
      // Falls back to the raw principal id. The search runs over the narrowed member list, so a
      // grant to someone no longer activated shows the id instead of an email.
      std::string name = grant.principal_id;
      for (const auto& m : members) {
        if (m.user_id == grant.principal_id) {
          name = m.email;
          break;
        }
      }
      std::vector<Node> facts{h("strong").child(std::move(name)),
                              h("span").child(readable_token(grant.permission))};
      // Walks all chambers, not only the shareable ones, so a grant held on a chamber that the
      // form does not offer is still listed.
      for (const auto& [chamber, chamber_grants] : p.chambers) {
        // Type and id must both match, because equal ids of different principal types are not the
        // same holder. The permission is not compared, so a chamber grant with another permission
        // counts too.
        const bool held = std::ranges::any_of(chamber_grants, [&](const auto& g) {
          return g.principal_type == grant.principal_type && g.principal_id == grant.principal_id;
        });
        if (held) facts.push_back(h("code").child(chamber.name));
      }
      // An empty optional equals no id, so with nothing armed every row is drawn plain.
      const bool is_armed = armed == grant.id;
      const std::string remove_label(copy[workbench_copy::remove]);
      rows.push_back(
          h("li")
              .key(grant.id)
              .children({
                  h("div").children(std::move(facts)),
                  h("button")
                      .attr("type", "button")
                      .cls(is_armed ? "btn-c danger armed" : "btn-c danger")
                      .flag("disabled", is_busy)
                      .on_click([&cx, armed_grant, remove_grant, id = grant.id](const Event&) {
                        // The second click on the same row. It disarms first and then removes,
                        // while a click on another row falls through and moves the arming there.
                        if (armed_grant.peek() == id) {
                          armed_grant.set(std::nullopt);
                          remove_grant(id);
                          return;
                        }
                        armed_grant.set(id);
                        spawn(cx, destructive_arm_delay(cx), [armed_grant, id](Done) {
                          // The timer acts only if its own row is still the armed one. Arm row A
                          // and then row B, and the timer of A leaves B armed.
                          if (armed_grant.peek() == id) armed_grant.set(std::nullopt);
                        });
                      })
                      .child(is_armed ? fmt::format("{}: {}", copy[workbench_copy::confirm],
                                                    remove_label)
                                      : remove_label),
              }));
    }
    list = h("ul").cls("station-sharing-list").children(std::move(rows));
  }

  Node alert;
  if (const auto& e = error(); e)
    alert = h("div").cls("workbench-notice error").attr("role", "alert").child(*e);
  // The host shell notice appears when the narrowing dropped a chamber, for example 3 chambers of
  // which 2 are shareable. With no member or no chamber left the form is still drawn, but its
  // share button is disabled.
  return h("section")
      .cls("station-sharing-panel")
      .children({
          h("header").children({
              h("h2").child(std::string(own[sc::sharing])),
              h("p").child(std::string(own[sc::sharing_description])),
          }),
          alert,
          when(p.chambers.size() != chambers.size(),
               h("p").cls("workbench-notice").child(std::string(own[sc::host_shell_notice]))),
          h("div").cls("station-sharing-form").children({
              field(own[sc::member], std::move(member_select)),
              field(copy[workbench_copy::chamber], std::move(chamber_select)),
              field(own[sc::permission], std::move(permission_select)),
              h("button")
                  .cls("btn-c pri")
                  .attr("type", "button")
                  .flag("disabled", is_busy || members.empty() || chambers.empty())
                  .on_click(share)
                  .child(std::string(own[sc::share_access])),
          }),
          h("h3").child(std::string(own[sc::shared_access])),
          list,
      });
}

}  // namespace tarno::ui::chat
