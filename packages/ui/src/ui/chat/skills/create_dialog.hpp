#pragma once

// The modal form that creates a private or organisation Skill from the
// catalogue. It keeps keyboard focus inside while open and gives it back to
// the element that opened it when it closes.

#include <string>
#include <string_view>

#include "reactive/callback.hpp"
#include "reactive/node.hpp"
#include "ui/chat/dialog_focus.hpp"

namespace tarno::ui::chat {

struct CreateSkillDialogProps {
  bool allow_private = false;
  bool allow_organization = false;
  reactive::Callback<> close;
  reactive::Callback<std::string> created;  // the new Skill's id
  bool operator==(const CreateSkillDialogProps&) const = default;
};

reactive::Node create_skill_dialog(reactive::Scope& cx, const CreateSkillDialogProps& p);

inline reactive::Node CreateSkillDialog(CreateSkillDialogProps p) {
  return reactive::component(create_skill_dialog, std::move(p));
}

}  // namespace tarno::ui::chat
