#pragma once

// The custody part of a Passage's evidence for one handoff: the epoch it
// established, the commit, and the two Station signatures. Read-only.

#include "api/records/custody.hpp"
#include "reactive/node.hpp"
#include "reactive/scope.hpp"

namespace tarno::ui::chat {

struct CustodySealEvidenceProps {
  api::PassageHandoffView handoff;
  bool operator==(const CustodySealEvidenceProps&) const = default;
};

reactive::Node custody_seal_evidence(reactive::Scope& cx, const CustodySealEvidenceProps& p);

inline reactive::Node CustodySealEvidence(CustodySealEvidenceProps props) {
  return reactive::component(custody_seal_evidence, std::move(props));
}

}  // namespace tarno::ui::chat
