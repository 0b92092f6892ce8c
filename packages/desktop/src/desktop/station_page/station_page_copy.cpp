/*
 * Joins the per-language text records into one lookup table per kind and builds the few Station
 * texts that carry a value. The tables hold pointers, so the records must outlive them. Both the
 * tables and the seven-entry arrays here list the languages as English, French, German, Spanish,
 * Italian, Polish, Dutch, and the arrays are indexed by the language's ordinal, so one order has
 * to hold throughout.
 */
#include "desktop/station_page/station_page_copy.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace tarno::desktop::station_copy {

const ui::i18n::CopyTable<StationCopy> STATION{&EN, &FR, &DE, &ES, &IT, &PL, &NL};
const ui::i18n::CopyTable<ManagedServiceCopy> MANAGED{
    &MANAGED_EN, &MANAGED_FR, &MANAGED_DE, &MANAGED_ES, &MANAGED_IT, &MANAGED_PL, &MANAGED_NL};
const ui::i18n::CopyTable<LocalModelCopy> LOCAL_MODEL{
    &LOCAL_MODEL_EN, &LOCAL_MODEL_FR, &LOCAL_MODEL_DE, &LOCAL_MODEL_ES,
    &LOCAL_MODEL_IT, &LOCAL_MODEL_PL, &LOCAL_MODEL_NL};
const ui::i18n::CopyTable<ChamberManagementCopy> CHAMBER_MANAGEMENT{
    &CHAMBER_MANAGEMENT_EN, &CHAMBER_MANAGEMENT_FR, &CHAMBER_MANAGEMENT_DE, &CHAMBER_MANAGEMENT_ES,
    &CHAMBER_MANAGEMENT_IT, &CHAMBER_MANAGEMENT_PL, &CHAMBER_MANAGEMENT_NL};

namespace {

using Texts = std::array<std::string_view, 7>;

// Maps a status word, matched exactly, to its seven texts. The shown text may differ from the
// word: "consumed" reads "already used" in English.
constexpr std::array<std::pair<std::string_view, Texts>, 5> kPairingStatuses{{
    {"pending",
     {"pending", "en attente", "ausstehend", "pendiente", "in attesa", "oczekuje",
      "in afwachting"}},
    {"expired", {"expired", "expiré", "abgelaufen", "caducado", "scaduto", "wygasło", "verlopen"}},
    {"locked",
     {"locked", "verrouillé", "gesperrt", "bloqueado", "bloccato", "zablokowano", "vergrendeld"}},
    {"consumed",
     {"already used", "déjà utilisé", "bereits verwendet", "ya utilizado", "già usato", "już użyto",
      "al gebruikt"}},
    {"desktop_confirmed",
     {"confirmed on desktop", "confirmé sur l'ordinateur", "am Desktop bestätigt",
      "confirmado en el escritorio", "confermato sul desktop", "potwierdzono na komputerze",
      "bevestigd op desktop"}},
}};

// The index is not range-checked, so a new language needs an entry in each Texts array before its
// ordinal reaches this line.
std::string_view pick(Lang lang, const Texts& texts) {
  return texts[ui::i18n::ordinal(lang)];
}

}  // namespace

std::string pairing_status(Lang lang, std::string_view status) {
  for (const auto& [word, texts] : kPairingStatuses)
    if (word == status) return std::string(pick(lang, texts));
  // An unlisted status still gets a readable text, though untranslated: "not_found" becomes "not
  // found" in each language.
  std::string shown(status);
  for (char& c : shown)
    if (c == '_') c = ' ';
  return shown;
}

std::string schedule_summary(Lang lang, std::uint64_t days, std::string_view start,
                             std::string_view end, std::string_view timezone) {
  // In English, 5 days from 09:00 to 17:00 give "5 day(s), 09:00 to 17:00 · Europe/Amsterdam".
  static constexpr Texts kUnits{"day(s)",   "jour(s)", "Tag(e)", "día(s)",
                                "giorno/i", "dni",     "dag(en)"};
  static constexpr Texts kTo{"to", "à", "bis", "a", "a", "do", "tot"};
  return fmt::format("{} {}, {} {} {} · {}", days, pick(lang, kUnits), start, pick(lang, kTo), end,
                     timezone);
}

std::string selected_folder_count(Lang lang, std::uint64_t count) {
  // Polish puts the word before the number, so its slot in the array below is never read.
  if (lang == Lang::Pl) return fmt::format("Wybrano: {}", count);
  static constexpr Texts kWord{
      "selected", "sélectionnés", "ausgewählt", "seleccionadas", "selezionate", "", "geselecteerd"};
  return fmt::format("{} {}", count, pick(lang, kWord));
}

std::string enabled_capability_count(Lang lang, std::uint64_t count) {
  static constexpr Texts kWords{
      "enabled locally",      "activées localement", "lokal aktiviert",    "activadas localmente",
      "abilitate localmente", "włączonych lokalnie", "lokaal ingeschakeld"};
  return fmt::format("{} {}", count, pick(lang, kWords));
}

}  // namespace tarno::desktop::station_copy
