/*
 * Holds the wording of the reliability comparison as one constant record per language, plus the
 * table that gathers them. A renderer passes its language and TABLE to i18n::copy_for and reads
 * the fields of the record it gets back, as the reliability card does. Nothing is formatted or
 * substituted here: figures are placed beside the labels by the caller. A change of meaning in one
 * record therefore has to be repeated in the other six, since no code compares them.
 */
#include "ui/chat/composer/reliability_copy.hpp"

namespace tarno::ui::chat::reliability_copy {

// Designated initialisers must follow the order in which the struct declares its fields. A field
// left out still compiles and becomes an empty view, which shows as a blank label, so a new field
// needs a text in each record. Long texts are adjacent literals joined without a separator, so the
// space before a break matters: without it "reroutes your " and "Passage." would run together. The
// "30" in last_30_days is part of the text, so another window length means editing all the
// records. The views point at literals, which live as long as the program.
const ReliabilityCopy EN{
    .verified_reliability = "Verified reliability",
    .advisory_only = "Advisory only",
    .intro =
        "Evidence helps you compare eligible Stations. It never selects or reroutes your "
        "Passage.",
    .loading = "Loading reliability evidence",
    .unavailable = "Reliability evidence is unavailable. Your Station selection is unchanged.",
    .no_evidence = "No eligible Station evidence is available for this Task.",
    .terminal_passages = "Terminal Passages",
    .verified = "Verified",
    .pass_rate = "Verification pass rate",
    .rollback_rate = "Rollback rate",
    .median_duration = "Median duration",
    .evidence_age = "Evidence age",
    .empty_window = "No terminal Passage evidence in this window",
    .band_insufficient = "Insufficient evidence",
    .band_needs_attention = "Needs attention",
    .band_established = "Established",
    .band_strong = "Strong",
    .cancellations_note =
        "Requester cancellations are shown in the sample and excluded from rates.",
    .last_30_days = "Last 30 days",
};

// Addresses the reader with the formal "vous". "Passage" and "Station" keep their English form,
// while Task becomes "Tâche". The bands "Établie" and "Forte" are feminine to agree with
// "fiabilité", so they would need new endings if the heading used another noun. Accented letters
// take more than one byte in UTF-8, so a view's size is not its number of letters: "Établie" has 7
// letters but 8 bytes.
const ReliabilityCopy FR{
    .verified_reliability = "Fiabilité vérifiée",
    .advisory_only = "À titre indicatif",
    .intro =
        "Les preuves vous aident à comparer les Stations éligibles. Elles ne choisissent ni "
        "ne redirigent jamais votre Passage.",
    .loading = "Chargement des preuves de fiabilité",
    .unavailable =
        "Les preuves de fiabilité sont indisponibles. Votre choix de Station reste "
        "inchangé.",
    .no_evidence = "Aucune preuve de Station éligible n'est disponible pour cette Tâche.",
    .terminal_passages = "Passages terminés",
    .verified = "Vérifiés",
    .pass_rate = "Taux de vérification réussie",
    .rollback_rate = "Taux d'annulation",
    .median_duration = "Durée médiane",
    .evidence_age = "Âge des preuves",
    .empty_window = "Aucune preuve de Passage terminé sur cette période",
    .band_insufficient = "Preuves insuffisantes",
    .band_needs_attention = "Attention requise",
    .band_established = "Établie",
    .band_strong = "Forte",
    .cancellations_note =
        "Les annulations du demandeur figurent dans l'échantillon et sont "
        "exclues des taux.",
    .last_30_days = "30 derniers jours",
};

// Uses the formal "Ihre". "Passage" stays as the product term, with the plural "Passages", while
// Station is inflected as a German noun ("Stationen") and Task becomes "Aufgabe". Compounds such
// as "Zuverlässigkeitsnachweise" are much longer than the English words, so a layout that fits the
// English record may not fit this one.
const ReliabilityCopy DE{
    .verified_reliability = "Verifizierte Zuverlässigkeit",
    .advisory_only = "Nur zur Orientierung",
    .intro =
        "Nachweise helfen beim Vergleich zulässiger Stationen. Sie wählen oder leiten Ihre "
        "Passage nie um.",
    .loading = "Zuverlässigkeitsnachweise werden geladen",
    .unavailable =
        "Zuverlässigkeitsnachweise sind nicht verfügbar. Ihre Stationsauswahl bleibt "
        "unverändert.",
    .no_evidence = "Für diese Aufgabe sind keine Nachweise zulässiger Stationen verfügbar.",
    .terminal_passages = "Abgeschlossene Passages",
    .verified = "Verifiziert",
    .pass_rate = "Verifizierungsquote",
    .rollback_rate = "Rücksetzquote",
    .median_duration = "Mittlere Dauer",
    .evidence_age = "Alter der Nachweise",
    .empty_window = "Keine Nachweise abgeschlossener Passages in diesem Zeitraum",
    .band_insufficient = "Unzureichende Nachweise",
    .band_needs_attention = "Braucht Aufmerksamkeit",
    .band_established = "Etabliert",
    .band_strong = "Stark",
    .cancellations_note =
        "Abbrüche durch Auftraggeber erscheinen in der Stichprobe und sind von "
        "den Quoten ausgenommen.",
    .last_30_days = "Letzte 30 Tage",
};

// Uses the informal "tu", unlike the French and German records. Station and Task are translated
// ("Estación", "Tarea") but "Passage" is not. "Consolidada" and "Sólida" are feminine to match
// "fiabilidad".
const ReliabilityCopy ES{
    .verified_reliability = "Fiabilidad verificada",
    .advisory_only = "Solo orientativo",
    .intro =
        "Las pruebas te ayudan a comparar Estaciones aptas. Nunca eligen ni desvían tu "
        "Passage.",
    .loading = "Cargando pruebas de fiabilidad",
    .unavailable =
        "Las pruebas de fiabilidad no están disponibles. Tu elección de Estación no "
        "cambia.",
    .no_evidence = "No hay pruebas de Estaciones aptas para esta Tarea.",
    .terminal_passages = "Passages finalizados",
    .verified = "Verificados",
    .pass_rate = "Tasa de verificación superada",
    .rollback_rate = "Tasa de reversión",
    .median_duration = "Duración mediana",
    .evidence_age = "Antigüedad de las pruebas",
    .empty_window = "No hay pruebas de Passages finalizados en este periodo",
    .band_insufficient = "Pruebas insuficientes",
    .band_needs_attention = "Requiere atención",
    .band_established = "Consolidada",
    .band_strong = "Sólida",
    .cancellations_note =
        "Las cancelaciones del solicitante aparecen en la muestra y se excluyen "
        "de las tasas.",
    .last_30_days = "Últimos 30 días",
};

// Informal as well ("il tuo Passage"). "Passage" has the same form in the plural, so only the word
// beside it shows the number, as in "Passage conclusi". "Consolidata" and "Solida" agree with
// "affidabilità".
const ReliabilityCopy IT{
    .verified_reliability = "Affidabilità verificata",
    .advisory_only = "Solo indicativa",
    .intro =
        "Le prove aiutano a confrontare le Stazioni idonee. Non scelgono né reindirizzano "
        "mai il tuo Passage.",
    .loading = "Caricamento delle prove di affidabilità",
    .unavailable =
        "Le prove di affidabilità non sono disponibili. La Stazione scelta resta "
        "invariata.",
    .no_evidence = "Nessuna prova di Stazioni idonee disponibile per questa Attività.",
    .terminal_passages = "Passage conclusi",
    .verified = "Verificati",
    .pass_rate = "Tasso di verifica superata",
    .rollback_rate = "Tasso di rollback",
    .median_duration = "Durata mediana",
    .evidence_age = "Età delle prove",
    .empty_window = "Nessuna prova di Passage conclusi in questo periodo",
    .band_insufficient = "Prove insufficienti",
    .band_needs_attention = "Richiede attenzione",
    .band_established = "Consolidata",
    .band_strong = "Solida",
    .cancellations_note =
        "Gli annullamenti del richiedente sono nel campione ed esclusi dai "
        "tassi.",
    .last_30_days = "Ultimi 30 giorni",
};

// "Passage" is left uninflected in each case and number, while "Stacja" and "Zadanie" are declined
// as usual. The bands "Ugruntowana" and "Silna" are feminine to agree with "niezawodność".
// "Twojego" is informal, with the capital letter used in polite writing.
const ReliabilityCopy PL{
    .verified_reliability = "Zweryfikowana niezawodność",
    .advisory_only = "Tylko pomocniczo",
    .intro =
        "Dowody pomagają porównać dozwolone Stacje. Nigdy nie wybierają ani nie "
        "przekierowują Twojego Passage.",
    .loading = "Wczytywanie dowodów niezawodności",
    .unavailable = "Dowody niezawodności są niedostępne. Wybór Stacji pozostaje bez zmian.",
    .no_evidence = "Brak dowodów dozwolonych Stacji dla tego Zadania.",
    .terminal_passages = "Zakończone Passage",
    .verified = "Zweryfikowane",
    .pass_rate = "Odsetek udanych weryfikacji",
    .rollback_rate = "Odsetek wycofań",
    .median_duration = "Mediana czasu",
    .evidence_age = "Wiek dowodów",
    .empty_window = "Brak dowodów zakończonych Passage w tym okresie",
    .band_insufficient = "Niewystarczające dowody",
    .band_needs_attention = "Wymaga uwagi",
    .band_established = "Ugruntowana",
    .band_strong = "Silna",
    .cancellations_note =
        "Anulowania przez zlecającego są w próbie i nie wliczają się do "
        "odsetków.",
    .last_30_days = "Ostatnie 30 dni",
};

// Uses the informal "je". Station is joined to the next noun in "Stationkeuze", so a search for
// the separate word misses that text. "Gevestigd" and "Sterk" stand alone and need no ending.
const ReliabilityCopy NL{
    .verified_reliability = "Geverifieerde betrouwbaarheid",
    .advisory_only = "Alleen ter advies",
    .intro =
        "Bewijs helpt je geschikte Stations te vergelijken. Het kiest of verlegt je Passage "
        "nooit.",
    .loading = "Betrouwbaarheidsbewijs laden",
    .unavailable =
        "Betrouwbaarheidsbewijs is niet beschikbaar. Je Stationkeuze blijft "
        "ongewijzigd.",
    .no_evidence = "Er is geen bewijs van geschikte Stations voor deze Taak.",
    .terminal_passages = "Afgeronde Passages",
    .verified = "Geverifieerd",
    .pass_rate = "Slagingspercentage verificatie",
    .rollback_rate = "Terugdraaipercentage",
    .median_duration = "Mediane duur",
    .evidence_age = "Leeftijd van het bewijs",
    .empty_window = "Geen bewijs van afgeronde Passages in deze periode",
    .band_insufficient = "Onvoldoende bewijs",
    .band_needs_attention = "Vraagt aandacht",
    .band_established = "Gevestigd",
    .band_strong = "Sterk",
    .cancellations_note =
        "Annuleringen door de aanvrager staan in de steekproef en tellen niet "
        "mee in de percentages.",
    .last_30_days = "Laatste 30 dagen",
};

// The entries carry no language name, so their position alone ties each record to its language.
// Two swapped pointers would compile and show the wrong language. A further language needs its
// record, its extern declaration and its place in this list.
const i18n::CopyTable<ReliabilityCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::reliability_copy
