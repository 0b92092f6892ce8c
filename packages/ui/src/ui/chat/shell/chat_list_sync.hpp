#pragma once

// What the chat shell lends to the open conversation: a way to give one entry
// of its conversation list a new title (a rename, or a title the service sent
// over the realtime link). Created once per shell; equal by identity.

#include <cstdint>
#include <string>

#include "reactive/callback.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

struct ChatListSync {
  // (conversation id, new title): the first entry with that id takes the
  // title; an id not in the list changes nothing.
  reactive::Callback<std::string, std::string> update_title;
  bool operator==(const ChatListSync&) const = default;
};

// Counts the shell's New Chat and New Task actions that land on the
// conversation already open (an untitled one is reused). The open conversation
// keys its composer by it, so the composer starts afresh and takes the intent
// the action handed over.
struct ComposerRestart {
  reactive::Signal<std::uint64_t> count;
  bool operator==(const ComposerRestart&) const = default;
};

}  // namespace tarno::ui::chat
