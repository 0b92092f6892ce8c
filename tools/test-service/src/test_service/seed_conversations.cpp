// The demo member's conversations besides the welcome one, so that the chat page opens on a
// list with both groups: one Task conversation and two chats, each with a stored history.

#include <nlohmann/json.hpp>

#include "json/value_tree.hpp"
#include "test_service/generated.hpp"
#include "test_service/state.hpp"

namespace tarno::test_service {
namespace {

// The text is wrapped as a JSON string because the view holds its content as a JSON value. The id
// is random, so it differs each time the seed is built.
api::ChatMessageView said(std::string role, std::string text, const std::string& at) {
  return api::ChatMessageView{random_uuid(), std::move(role), json::Value(nlohmann::json(text)),
                              at};
}

// Gives the values the demo conversations share, ready and private among them; the caller sets the
// messages and whatever differs afterwards.
Conversation conversation(const Member& owner, std::string title, std::string model,
                          const std::string& at) {
  Conversation c;
  c.owner = owner.user_id;
  c.view = api::ConversationView{random_uuid(), std::move(title), std::move(model), "ready",
                                 "private",     true,             at};
  return c;
}

}  // namespace

std::vector<Conversation> demo_conversations(const Member& owner) {
  // Read once, so conversations and messages all carry the same time and only their place in the
  // lists tells which comes first.
  const auto now = now_text();
  auto task = conversation(owner, "Tidy the release notes", "mistral/mistral-small-latest", now);
  // add_demo_passages() looks for this flag, together with the owner, to find the conversation its
  // Passages are bound to.
  task.task = true;
  task.messages = {
      said("user", "Go through docs/release-notes.md, fix the headings and list every change.",
           now),
      said("assistant",
           "I prepared a Task Contract for this: it reads and edits files in the Documents "
           "Chamber only, and stops for your approval before it writes.",
           now),
  };
  auto email = conversation(owner, "Draft the onboarding email", "mistral/mistral-large-latest", now);
  email.messages = {
      said("user", "Write a short welcome email for new colleagues joining on Monday.", now),
      said("assistant",
           "Subject: Welcome aboard!\n\nHi team,\n\nWe are glad to have you with us from "
           "Monday. Your first day starts at 9:30 with a tour and coffee.",
           now),
  };
  auto residency = conversation(owner, "Where do the models run?", "mistral/mistral-small-latest", now);
  // Replaces the "private" that conversation() sets, so the list holds both visibilities.
  residency.view.visibility = "organization";
  residency.messages = {
      said("user", "Which of our models keep data inside the EU?", now),
      said("assistant",
           "Both Mistral models run in the EU region; the Northwind reasoner runs in the US "
           "and is rerouted under your residency policy.",
           now),
  };
  // The elements of a braced list are const, so the vector copies them out of the list;
  // Conversation must stay copyable for this.
  return {std::move(task), std::move(email), std::move(residency)};
}

}  // namespace tarno::test_service
