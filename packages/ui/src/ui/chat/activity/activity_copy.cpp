/*
 * Holds the Activity page's texts as one record per language and gathers the records in TABLE.
 * Readers pick a record by language, then a text by the index constants of the header, so the page
 * and the Gate card depend on the five texts keeping the same order in each record. Nothing here
 * runs logic; a new text needs a new index and one more entry in each language.
 */
#include "ui/chat/activity/activity_copy.hpp"

namespace tarno::ui::chat::activity_copy {

// Neighbouring literals with no comma between them join into one text, so the commas alone set the
// positions: a lost comma would shift "Expires" from index 4 to 3. The header's extern
// declarations give these const objects external linkage, which const at namespace scope would
// otherwise deny them.
const ActivityCopy EN{{
    "Running and recent Passages, assigned Gates, Station events, and exportable Seals.", "All",
    "No durable activity yet",
    "Start a Task to create a Passage. Its contract, decisions, changes, and verification will "
    "appear here.",
    "Expires"}};

const ActivityCopy FR{{
    "Passages en cours et récents, Gates attribuées, événements des Stations et Sceaux "
    "exportables.",
    "Tout", "Aucune activité durable pour l'instant",
    "Lancez une tâche pour créer un Passage. Son contrat, ses décisions, ses modifications et sa "
    "vérification apparaîtront ici.",
    "Expire"}};

const ActivityCopy DE{{
    "Laufende und kürzliche Passages, zugewiesene Gates, Station-Ereignisse und exportierbare "
    "Siegel.",
    "Alle", "Noch keine dauerhafte Aktivität",
    "Starten Sie eine Aufgabe, um eine Passage zu erstellen. Ihr Vertrag, ihre Entscheidungen, "
    "Änderungen und Prüfung erscheinen hier.",
    "Läuft ab"}};

const ActivityCopy ES{{
    "Passages en curso y recientes, Gates asignadas, eventos de Stations y Sellos exportables.",
    "Todo", "Todavía no hay actividad duradera",
    "Inicia una tarea para crear un Passage. Su contrato, decisiones, cambios y verificación "
    "aparecerán aquí.",
    "Caduca"}};

const ActivityCopy IT{{
    "Passage in corso e recenti, Gate assegnati, eventi delle Station e Sigilli esportabili.",
    "Tutto", "Ancora nessuna attività durevole",
    "Avvia un'attività per creare un Passage. Il suo contratto, le decisioni, le modifiche e la "
    "verifica appariranno qui.",
    "Scade"}};

const ActivityCopy PL{{
    "Bieżące i ostatnie Passages, przypisane Gates, zdarzenia Stations i Pieczęcie do eksportu.",
    "Wszystko", "Brak trwałej aktywności",
    "Rozpocznij zadanie, aby utworzyć Passage. Jego umowa, decyzje, zmiany i weryfikacja pojawią "
    "się tutaj.",
    "Wygasa"}};

const ActivityCopy NL{{
    "Lopende en recente Passages, toegewezen Gates, Station-gebeurtenissen en exporteerbare "
    "Zegels.",
    "Alle", "Nog geen duurzame activiteit",
    "Start een taak om een Passage te maken. Het contract, de beslissingen, wijzigingen en "
    "verificatie verschijnen hier.",
    "Verloopt"}};

// Built from the records' addresses, so the records must live as long as the table.
const i18n::CopyTable<ActivityCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::activity_copy
