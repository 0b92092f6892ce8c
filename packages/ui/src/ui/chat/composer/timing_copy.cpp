/*
 * Supplies the timing labels and explanations in seven languages, one constant record per
 * language, and gathers their addresses into a table. A caller picks a record through the table
 * and reads its fields as views of string literals, so nothing is allocated or freed. The records
 * only word the choices: queueing, scheduling and the refusal of ambiguous times are not carried
 * out here.
 */
#include "ui/chat/composer/timing_copy.hpp"

namespace tarno::ui::chat::timing_copy {

// Designated initializers must follow the field order of the struct in the header, so a field
// moved there has to move in all seven records. The texts for expire, require_review and
// wait_for_next_window are the answers to missed_start and should read as such in each language.
// The local time note concerns the hour that occurs twice when clocks go back: 02:30 may then mean
// two different instants.
const TimingCopy EN{
    .timing = "Timing",
    .start_after_review = "Start after review",
    .start_after_review_detail =
        "Queue this Passage as soon as its Contract and plan are accepted.",
    .schedule_for_later = "Schedule for later",
    .schedule_for_later_detail =
        "Bind the Passage to an exact start range and Station availability policy.",
    .earliest_start = "Earliest start",
    .start_within = "Start within",
    .priority = "Priority",
    .normal = "Normal",
    .background = "Background",
    .urgent = "Urgent",
    .missed_start = "If the start window is missed",
    .expire = "Expire without acting",
    .require_review = "Pause for my review",
    .wait_for_next_window = "Wait for the next exact Station window",
    .local_time_note = "Your local time. Ambiguous daylight-saving times are refused.",
};

// A text split over two literals is joined with nothing between, so the first part carries the
// space; without it the schedule detail would read "à lapolitique". "Normale" and "Urgente" are
// feminine to agree with "Priorité".
const TimingCopy FR{
    .timing = "Horaire",
    .start_after_review = "Démarrer après vérification",
    .start_after_review_detail =
        "Mettre ce Passage en file dès que son Contrat et son plan sont acceptés.",
    .schedule_for_later = "Planifier plus tard",
    .schedule_for_later_detail =
        "Lier le Passage à une plage de démarrage exacte et à la "
        "politique de disponibilité de la Station.",
    .earliest_start = "Démarrage au plus tôt",
    .start_within = "Démarrer dans",
    .priority = "Priorité",
    .normal = "Normale",
    .background = "Arrière-plan",
    .urgent = "Urgente",
    .missed_start = "Si la fenêtre de démarrage est manquée",
    .expire = "Expirer sans agir",
    .require_review = "Attendre ma vérification",
    .wait_for_next_window = "Attendre la prochaine fenêtre exacte de la Station",
    .local_time_note =
        "Votre heure locale. Les heures ambiguës du changement d'heure sont "
        "refusées.",
};

// Passage is feminine here ("Diese Passage"), unlike the French "ce Passage", so articles can't be
// carried over from another record. The reader is addressed formally, with "Ihre". Lengths of
// these views count bytes: "Priorität" has 9 letters but takes 10 bytes in UTF-8.
const TimingCopy DE{
    .timing = "Zeitplanung",
    .start_after_review = "Nach der Prüfung starten",
    .start_after_review_detail =
        "Diese Passage einreihen, sobald Vertrag und Plan angenommen sind.",
    .schedule_for_later = "Für später planen",
    .schedule_for_later_detail =
        "Die Passage an einen exakten Startbereich und die "
        "Verfügbarkeitsrichtlinie der Station binden.",
    .earliest_start = "Frühester Start",
    .start_within = "Start innerhalb von",
    .priority = "Priorität",
    .normal = "Normal",
    .background = "Hintergrund",
    .urgent = "Dringend",
    .missed_start = "Wenn das Startfenster verpasst wird",
    .expire = "Ohne Aktion verfallen",
    .require_review = "Für meine Prüfung anhalten",
    .wait_for_next_window = "Auf das nächste exakte Stationsfenster warten",
    .local_time_note = "Ihre Ortszeit. Mehrdeutige Zeiten der Zeitumstellung werden abgelehnt.",
};

// Passage stays untranslated while Contract and Station become "Contrato" and "Estación"; keep
// those words the same across the fields. The reader is addressed informally ("Tu hora local"),
// and the choices are infinitives such as "Iniciar" and "Programar".
const TimingCopy ES{
    .timing = "Horario",
    .start_after_review = "Iniciar tras la revisión",
    .start_after_review_detail =
        "Poner en cola este Passage en cuanto se acepten su Contrato y su plan.",
    .schedule_for_later = "Programar para más tarde",
    .schedule_for_later_detail =
        "Vincular el Passage a un intervalo de inicio exacto y a la "
        "política de disponibilidad de la Estación.",
    .earliest_start = "Inicio más temprano",
    .start_within = "Iniciar dentro de",
    .priority = "Prioridad",
    .normal = "Normal",
    .background = "Segundo plano",
    .urgent = "Urgente",
    .missed_start = "Si se pierde la ventana de inicio",
    .expire = "Caducar sin actuar",
    .require_review = "Pausar para mi revisión",
    .wait_for_next_window = "Esperar la siguiente ventana exacta de la Estación",
    .local_time_note = "Tu hora local. Se rechazan las horas ambiguas por el cambio de horario.",
};

// The choices are informal imperatives ("Avvia", "Pianifica", "Metti"), not infinitives as in the
// Spanish record, so a new choice should follow that form. "Normale" and "Urgente" describe the
// priority, while "In background" is a fixed phrase.
const TimingCopy IT{
    .timing = "Pianificazione",
    .start_after_review = "Avvia dopo la revisione",
    .start_after_review_detail =
        "Metti in coda questo Passage appena Contratto e piano sono accettati.",
    .schedule_for_later = "Pianifica per dopo",
    .schedule_for_later_detail =
        "Lega il Passage a un intervallo di avvio esatto e al criterio "
        "di disponibilità della Stazione.",
    .earliest_start = "Avvio più presto",
    .start_within = "Avvia entro",
    .priority = "Priorità",
    .normal = "Normale",
    .background = "In background",
    .urgent = "Urgente",
    .missed_start = "Se la finestra di avvio viene persa",
    .expire = "Scadi senza agire",
    .require_review = "Metti in pausa per la mia revisione",
    .wait_for_next_window = "Attendi la prossima finestra esatta della Stazione",
    .local_time_note = "Ora locale. Gli orari ambigui dell'ora legale vengono rifiutati.",
};

// "Normalny" and "Pilny" are masculine to agree with "Priorytet", so a different word for priority
// would change them too. Station is declined to "Stacji". Byte length and visible length differ
// here as well: "Wygaś bez działania" is 19 characters but 21 bytes in UTF-8.
const TimingCopy PL{
    .timing = "Harmonogram",
    .start_after_review = "Uruchom po sprawdzeniu",
    .start_after_review_detail =
        "Dodaj ten Passage do kolejki, gdy tylko jego Kontrakt i plan zostaną przyjęte.",
    .schedule_for_later = "Zaplanuj na później",
    .schedule_for_later_detail =
        "Powiąż Passage z dokładnym zakresem startu i zasadami "
        "dostępności Stacji.",
    .earliest_start = "Najwcześniejszy start",
    .start_within = "Uruchom w ciągu",
    .priority = "Priorytet",
    .normal = "Normalny",
    .background = "W tle",
    .urgent = "Pilny",
    .missed_start = "Jeśli okno startu zostanie pominięte",
    .expire = "Wygaś bez działania",
    .require_review = "Wstrzymaj do mojego sprawdzenia",
    .wait_for_next_window = "Czekaj na następne dokładne okno Stacji",
    .local_time_note = "Twój czas lokalny. Niejednoznaczne godziny zmiany czasu są odrzucane.",
};

// Contract, Station and Passage keep their English spelling, but take Dutch articles: "het
// Contract", "het Station", "deze Passage". The schedule detail is again two joined literals, and
// the space after "het" belongs to the first.
const TimingCopy NL{
    .timing = "Planning",
    .start_after_review = "Starten na beoordeling",
    .start_after_review_detail =
        "Zet deze Passage in de wachtrij zodra het Contract en plan zijn geaccepteerd.",
    .schedule_for_later = "Plan voor later",
    .schedule_for_later_detail =
        "Koppel de Passage aan een exact startbereik en het "
        "beschikbaarheidsbeleid van het Station.",
    .earliest_start = "Vroegste start",
    .start_within = "Starten binnen",
    .priority = "Prioriteit",
    .normal = "Normaal",
    .background = "Achtergrond",
    .urgent = "Dringend",
    .missed_start = "Als het startvenster wordt gemist",
    .expire = "Verlopen zonder actie",
    .require_review = "Pauzeren voor mijn beoordeling",
    .wait_for_next_window = "Wachten op het volgende exacte Stationvenster",
    .local_time_note = "Je lokale tijd. Dubbelzinnige tijden rond de zomertijd worden geweigerd.",
};

// The entries carry no language tag, only their position, in the order in which the header
// declares the records. A swapped pair would compile and show the wrong language, so a new
// language needs its place here checked against the table type.
const i18n::CopyTable<TimingCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::timing_copy
