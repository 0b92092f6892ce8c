#pragma once

// The gate in front of every workbench page: the page shows only when Chat is
// on for the organisation and the page's surface is usable; otherwise a
// full-page explanation names the settings that are missing. The notice and
// the panel are the inline forms pages use for one action or section.

#include <string>
#include <vector>

#include "reactive/node.hpp"
#include "ui/chat/availability.hpp"

namespace tarno::ui::chat {

struct WorkbenchAccessBoundaryProps {
  std::string surface;
  reactive::Node children;
  bool operator==(const WorkbenchAccessBoundaryProps&) const = default;
};
reactive::Node workbench_access_boundary(reactive::Scope& cx, const WorkbenchAccessBoundaryProps& p);
inline reactive::Node WorkbenchAccessBoundary(std::string surface, reactive::Node children) {
  return reactive::component(workbench_access_boundary,
                             WorkbenchAccessBoundaryProps{std::move(surface), std::move(children)});
}

struct WorkbenchUnavailableProps {
  std::string title;
  std::string body;
  std::string required_label;
  std::vector<availability::Requirement> requirements;
  bool can_manage = false;
  bool show_settings_help = false;
  bool operator==(const WorkbenchUnavailableProps&) const = default;
};
reactive::Node workbench_unavailable(reactive::Scope& cx, const WorkbenchUnavailableProps& p);

struct FeatureUnavailableNoticeProps {
  std::string id;
  std::vector<availability::Requirement> requirements;
  bool can_manage = false;
  bool check_failed = false;
  bool operator==(const FeatureUnavailableNoticeProps&) const = default;
};
reactive::Node feature_unavailable_notice(reactive::Scope& cx,
                                          const FeatureUnavailableNoticeProps& p);

struct FeatureUnavailablePanelProps {
  std::vector<availability::Requirement> requirements;
  bool can_manage = false;
  bool operator==(const FeatureUnavailablePanelProps&) const = default;
};
reactive::Node feature_unavailable_panel(reactive::Scope& cx,
                                         const FeatureUnavailablePanelProps& p);

// Whether the signed-in user may change the organisation's chat settings.
bool use_can_manage(reactive::Scope& cx);

// The workbench loading view: a busy main with a polite status line.
reactive::Node workbench_loading_view(reactive::Scope& cx);

}  // namespace tarno::ui::chat
