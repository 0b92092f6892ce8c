/*
 * Turns one record into one node for a list in the setup wizard and routes the owner's input back.
 * The folder and member rows change the signal they are given, the Chamber button only passes its
 * id to a callback, and the review row takes no input.
 */
#include "desktop/station_page/setup_rows.hpp"

#include <algorithm>

#include "desktop/station_page/setup_form.hpp"
#include "reactive/event.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;

// The click removes by index and never compares paths, so `position` must be the folder's index in
// `roots`.
Node folder_row(const station_copy::StationCopy& copy,
                Signal<std::vector<std::filesystem::path>> roots, std::size_t position,
                const std::filesystem::path& folder) {
  const std::string shown = folder.string();
  return h("div")
      .cls("station-selected-root")
      .children({
          h("code").child(shown),
          h("button")
              .cls("station-remove-root")
              .attr("type", "button")
              .attr("aria-label", std::string(copy.remove_folder_label) + ": " + shown)
              .on_click([roots, position](const Event&) {
                roots.update([position](std::vector<std::filesystem::path>& list) {
                  // The list may have shrunk since the row was built: with two folders, a second
                  // click on row 1 finds size 1 and does nothing.
                  if (position < list.size())
                    list.erase(list.begin() + static_cast<long>(position));
                });
              })
              .child(std::string(copy.remove_label)),
      });
}

Node configured_chamber_button(const station::ReviewedChamber& chamber, bool active,
                               Callback<core::ChamberId> on_edit) {
  // The handler holds its own copy of the id, so it doesn't depend on `chamber` outliving this
  // call.
  return h("button")
      .attr("type", "button")
      .cls(active ? "active" : "")
      .on_click([on_edit, id = chamber.id](const Event&) { on_edit(id); })
      .children({h("span").child(chamber.name), h("code").child(chamber.id.to_string())});
}

Node member_row(const api::MemberView& member, Signal<std::vector<std::string>> selected_user_ids) {
  const bool chosen = contains(selected_user_ids.read(), member.user_id);
  return h("label")
      .cls(chosen ? "station-member selected" : "station-member")
      .children(
          {h("input")
               .attr("type", "checkbox")
               .checked(chosen)
               .on_change([selected_user_ids, id = member.user_id](const Event&) {
                 // Starts from the list as it is at the change, not as it was when drawn, so
                 // members chosen meanwhile are kept.
                 selected_user_ids.set(toggle_user_id(selected_user_ids.peek(), id));
               }),
           h("span").children({h("strong").child(member.email), h("small").child(member.role)})});
}

Node review_row(Lang lang, const station_copy::ChamberManagementCopy& copy,
                const station::ReviewedChamber& chamber) {
  // A paused Chamber shows the tag instead of its folder count, however many folders it has.
  return h("article").children({
      h("strong").child(chamber.name),
      h("code").child(chamber.id.to_string()),
      h("span").child(chamber.paused ? std::string(copy.chamber_paused_tag)
                                     : station_copy::selected_folder_count(
                                           lang, chamber.workspace_roots.size())),
  });
}

}  // namespace tarno::desktop::station_page
