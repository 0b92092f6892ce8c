/*
 * Renders one handoff as a read-only list of label and value pairs: the new epoch, the commit and
 * the two signatures. All values come from the props, and the labels from the copy for the current
 * language.
 */
#include "ui/chat/custody_seal_evidence.hpp"

#include "ui/chat/custody.hpp"
#include "ui/chat/custody_copy.hpp"
#include "ui/chat/passage_text.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;

namespace {

Node evidence_row(std::string_view label, Node value) {
  return h("div").children({h("dt").child(std::string(label)), h("dd").child(std::move(value))});
}

Node signature(const custody_copy::CustodyCopy& copy,
               const std::optional<api::CustodySignatureProjectionView>& sig) {
  // A missing signature gives an empty node, so its row keeps the label and shows no value instead
  // of disappearing.
  return sig ? custody_signature(copy, *sig) : Node();
}

}  // namespace

Node custody_seal_evidence(Scope& cx, const CustodySealEvidenceProps& p) {
  const auto& copy = i18n::use_copy(cx, custody_copy::TABLE);
  const auto& handoff = p.handoff;
  // The commit hash is optional; without one, both the title and the input to short_form are
  // empty. With one, the title holds the full hash behind the shortened text.
  const std::string commit = handoff.commit_hash.value_or("");
  return h("section")
      .cls("custody-seal-evidence")
      .children({
          h("h3").child(std::string(copy.timeline_heading)),
          h("dl").children({
              evidence_row(copy.custody_epoch, h("code").child(std::to_string(handoff.to_epoch))),
              evidence_row(copy.commit, h("code").attr("title", commit).child(short_form(commit))),
              evidence_row(copy.source_signature, signature(copy, handoff.source_signature)),
              evidence_row(copy.target_signature, signature(copy, handoff.target_signature)),
          }),
      });
}

}  // namespace tarno::ui::chat
