/*
 * Supplies the model picker's texts in seven languages, as one record of 15 strings each plus the
 * table that selects a record by language. The strings are matched to the record's fields by
 * position, so a new field needs its text at the same place in all seven records. The picker uses
 * the labels and the no-match message, while the model card uses the policy texts, blocking
 * reasons and capability names.
 */
#include "ui/chat/model_picker/model_picker_copy.hpp"

namespace tarno::ui::chat::model_picker_copy {

// The three sentences starting with "Unavailable" are told apart only by their order: location,
// provider, then both. Swapping two would still compile and give users the wrong reason.
const ModelPickerCopy EN{
    "Model",
    "Search models…",
    "All",
    "No models match.",
    "Eligible under your policy",
    "Will use a policy-approved fallback",
    "Station",
    "Close model list",
    "Unavailable because this model runs in a location your organisation has not enabled.",
    "Unavailable because your organisation has not enabled this provider.",
    "Unavailable because this model's provider and location are not enabled.",
    "Review policies",
    "Reasoning",
    "Vision",
    "Tools",
};
// "Station" stays untranslated in all seven records; it is the tag on the local model's card.
const ModelPickerCopy FR{
    "Modèle",
    "Rechercher des modèles…",
    "Tous",
    "Aucun modèle ne correspond.",
    "Autorisé par votre politique",
    "Utilisera un modèle de repli approuvé par la politique",
    "Station",
    "Fermer la liste des modèles",
    "Indisponible car ce modèle s'exécute dans un lieu que votre organisation n'a pas activé.",
    "Indisponible car votre organisation n'a pas activé ce fournisseur.",
    "Indisponible car le fournisseur et le lieu de ce modèle ne sont pas activés.",
    "Voir les politiques",
    "Raisonnement",
    "Vision",
    "Outils",
};
// The location reason is two adjacent literals joined into one string. A comma between them would
// add a sixteenth entry and move the later texts one field along.
const ModelPickerCopy DE{
    "Modell",
    "Modelle suchen…",
    "Alle",
    "Keine passenden Modelle.",
    "Gemäß Ihrer Richtlinie zulässig",
    "Nutzt einen von der Richtlinie freigegebenen Ersatz",
    "Station",
    "Modellliste schließen",
    "Nicht verfügbar, weil dieses Modell an einem Standort läuft, den Ihre Organisation nicht "
    "freigegeben hat.",
    "Nicht verfügbar, weil Ihre Organisation diesen Anbieter nicht freigegeben hat.",
    "Nicht verfügbar, weil Anbieter und Standort dieses Modells nicht freigegeben sind.",
    "Richtlinien prüfen",
    "Reasoning",
    "Vision",
    "Tools",
};
// Addresses the reader informally ("tu política"), as new texts here should. The location reason
// is again split over two literals.
const ModelPickerCopy ES{
    "Modelo",
    "Buscar modelos…",
    "Todos",
    "Ningún modelo coincide.",
    "Permitido por tu política",
    "Usará una alternativa aprobada por la política",
    "Station",
    "Cerrar la lista de modelos",
    "No disponible porque este modelo se ejecuta en una ubicación que tu organización no ha "
    "habilitado.",
    "No disponible porque tu organización no ha habilitado este proveedor.",
    "No disponible porque el proveedor y la ubicación de este modelo no están habilitados.",
    "Revisar políticas",
    "Razonamiento",
    "Visión",
    "Herramientas",
};
// "Policy" is kept as a loan word throughout, so the badge texts and the link to the policy pages
// use the same term.
const ModelPickerCopy IT{
    "Modello",
    "Cerca modelli…",
    "Tutti",
    "Nessun modello corrisponde.",
    "Consentito dalla tua policy",
    "Userà un'alternativa approvata dalla policy",
    "Station",
    "Chiudi l'elenco dei modelli",
    "Non disponibile perché questo modello viene eseguito in una località che la tua "
    "organizzazione non ha abilitato.",
    "Non disponibile perché la tua organizzazione non ha abilitato questo provider.",
    "Non disponibile perché il provider e la località di questo modello non sono abilitati.",
    "Rivedi le policy",
    "Ragionamento",
    "Visione",
    "Strumenti",
};
// Here the location reason is a single literal, so source lines and entries match one to one.
const ModelPickerCopy PL{
    "Model",
    "Szukaj modeli…",
    "Wszystkie",
    "Brak pasujących modeli.",
    "Dozwolony przez twoje zasady",
    "Użyje modelu zastępczego zatwierdzonego przez zasady",
    "Station",
    "Zamknij listę modeli",
    "Niedostępny, ponieważ ten model działa w lokalizacji, której twoja organizacja nie włączyła.",
    "Niedostępny, ponieważ twoja organizacja nie włączyła tego dostawcy.",
    "Niedostępny, ponieważ dostawca i lokalizacja tego modelu nie są włączone.",
    "Sprawdź zasady",
    "Rozumowanie",
    "Wizja",
    "Narzędzia",
};
// "Vision" and "Tools" are the same as in English, while reasoning is translated. These names
// serve as both tooltip and accessible name of the capability icons.
const ModelPickerCopy NL{
    "Model",
    "Modellen zoeken…",
    "Alle",
    "Geen modellen gevonden.",
    "Toegestaan volgens je beleid",
    "Gebruikt een door het beleid goedgekeurd alternatief",
    "Station",
    "Modellenlijst sluiten",
    "Niet beschikbaar omdat dit model draait op een locatie die je organisatie niet heeft "
    "ingeschakeld.",
    "Niet beschikbaar omdat je organisatie deze provider niet heeft ingeschakeld.",
    "Niet beschikbaar omdat de provider en locatie van dit model niet zijn ingeschakeld.",
    "Policies bekijken",
    "Redeneren",
    "Vision",
    "Tools",
};

// Same language order as the glossary table. A record placed at the wrong position would compile,
// since the entries share one type, and show another language's text.
const i18n::CopyTable<ModelPickerCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::model_picker_copy
