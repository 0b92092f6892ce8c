#pragma once

// The page kit of the workbench pages: header, empty and error panels, the
// seal download and the disarm delay of two-step destructive buttons.

#include <optional>
#include <string>

#include "reactive/callback.hpp"
#include "reactive/future.hpp"
#include "reactive/node.hpp"
#include "ui/chat/page_text.hpp"

namespace tarno::ui::chat {

struct PageHeaderProps {
  std::string title;
  std::string description;
  std::optional<reactive::Node> actions;
  bool operator==(const PageHeaderProps&) const = default;
};
reactive::Node page_header(reactive::Scope& cx, const PageHeaderProps& p);

struct EmptyPanelProps {
  std::string title;
  std::string body;
  std::optional<reactive::Node> action;
  bool operator==(const EmptyPanelProps&) const = default;
};
reactive::Node empty_panel(reactive::Scope& cx, const EmptyPanelProps& p);

struct LoadErrorProps {
  std::string message;
  reactive::Callback<const reactive::Event&> retry;
  bool operator==(const LoadErrorProps&) const = default;
};
reactive::Node load_error(reactive::Scope& cx, const LoadErrorProps& p);

inline reactive::Node PageHeader(PageHeaderProps p) { return reactive::component(page_header, std::move(p)); }
inline reactive::Node EmptyPanel(EmptyPanelProps p) { return reactive::component(empty_panel, std::move(p)); }
inline reactive::Node LoadError(LoadErrorProps p) { return reactive::component(load_error, std::move(p)); }

// Saves `json_text` as the file `file_name` through the page (a Blob and a
// download link); errors are swallowed and nothing reports the outcome.
void trigger_portable_seal_download(reactive::Scope& cx, std::string file_name,
                                    std::string json_text);

// Completes three seconds after it is first polled; cancelled with its task.
reactive::Future<reactive::Done> destructive_arm_delay(reactive::Scope& cx);

}  // namespace tarno::ui::chat
