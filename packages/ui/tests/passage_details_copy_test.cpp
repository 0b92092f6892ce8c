// The Passage details texts: every field in every language, and the rows whose
// translations are fixed.

#include "ui/chat/passage_details/passage_details_copy.hpp"

#include <gtest/gtest.h>

namespace tarno::ui::chat {
namespace passage_details_copy_test {

namespace pc = passage_details_copy;
using i18n::Lang;

// Goes through the table by index, so a field added later is covered without touching this test;
// the rows in fixed are compared word for word as well.
TEST(PassageDetailsCopy, EveryLanguageHasEveryFieldAndTheFixedTranslations) {
  // The order matters: position l here picks text l in each fixed row. Index 2 is German, so the
  // third text of a row must be the German one.
  const std::vector<Lang> langs{Lang::En, Lang::Fr, Lang::De, Lang::Es,
                                Lang::It, Lang::Pl, Lang::Nl};
  // Each row needs seven texts in the order of langs, as texts[l] is read without a bounds check.
  const std::vector<std::pair<std::size_t, std::vector<std::string_view>>> fixed{
      {pc::passage_map,
       {"Passage Map", "Carte du Passage", "Passagekarte", "Mapa del Pasaje", "Mappa del Passaggio",
        "Mapa Przejścia", "Doorvaartkaart"}},
      {pc::approval_needed,
       {"Approval Needed", "Approbation requise", "Freigabe erforderlich", "Aprobación necesaria",
        "Approvazione necessaria", "Wymagana zgoda", "Goedkeuring nodig"}},
      {pc::request_release,
       {"Request owner release", "Demander la libération", "Freigabe anfordern",
        "Solicitar entrega", "Richiedi rilascio", "Poproś o wydanie", "Vrijgave aanvragen"}},
      {pc::owner_approved,
       {"Owner approved. Passage is resuming.", "Propriétaire d’accord. Le Passage reprend.",
        "Freigabe erteilt. Die Passage wird fortgesetzt.",
        "Entrega autorizada. El Pasaje continúa.", "Rilascio approvato. Il Passaggio riprende.",
        "Wydanie zatwierdzone. Przejście jest wznawiane.",
        "Vrijgave goedgekeurd. De Doorvaart gaat verder."}},
  };
  for (std::size_t l = 0; l < langs.size(); ++l) {
    const auto& copy = i18n::copy_for(langs[l], pc::TABLE);
    // Blank text is looked for by field number, and the failure message gives both indexes, since
    // an empty string says nothing about where it came from.
    for (std::size_t i = 0; i < copy.text.size(); ++i)
      EXPECT_FALSE(copy[i].empty()) << "language " << l << " field " << i;
    for (const auto& [field, texts] : fixed) EXPECT_EQ(copy[field], texts[l]) << field;
  }
  const auto& en = i18n::copy_for(Lang::En, pc::TABLE);
  // These two are pinned in English only; in the other languages they just have to be non-empty.
  EXPECT_EQ(en[pc::passage_details], "Passage details");
  EXPECT_EQ(en[pc::send_failed], "The release request could not be sent.");
}

}  // namespace passage_details_copy_test
}  // namespace tarno::ui::chat
