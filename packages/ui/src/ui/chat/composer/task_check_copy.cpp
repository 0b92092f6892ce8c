/*
 * Holds the Task limit, budget and refusal texts, one constant record per language, and a table of
 * pointers to them at the end. The Task checks pick a record through i18n::copy_for, then copy a
 * text into a refusal, index limit_messages by error, or join unit words and labels into the
 * budget line. The texts are views of string literals, which live as long as the program, so a
 * view taken from a record stays valid. Fields are initialized by name in the struct's order; one
 * left out would be an empty text, not a compile error.
 */
#include "ui/chat/composer/task_check_copy.hpp"

namespace tarno::ui::chat::task_check_copy {

// Every language keeps the numbers of the limit messages as written in English.

const TaskCheckCopy EN{
    .limit_messages = {"Enter a duration from 1 to 10080 minutes.",
                       "Enter an action ceiling from 1 to 1000.",
                       "Leave the token ceiling empty or enter a value from 1 to 10000000.",
                       "Leave the cost ceiling empty or enter a value from 0.000001 to 1000000 "
                       "billing units.",
                       "Enter one acceptance statement of at most 500 characters."},
    .minutes = "minutes",
    .actions = "actions",
    .token_ceiling = "Token ceiling",
    .cost_ceiling = "Cost ceiling",
    .billing_units = "billing units",
    .not_set = "Not set",
    .incomplete_limits = "Complete valid limits and an acceptance statement",
    .maximum_duration = "Maximum duration",
    .action_ceiling = "Action ceiling",
    .local_model_elsewhere = "This local model belongs to another Station or Chamber. Choose an "
                             "available model before review.",
    .no_availability_policy =
        "This Station has no active, attested availability policy for scheduling.",
    .choose_exact_time = "Choose a future local time that occurs exactly once.",
    .choose_compatible_environment =
        "Choose a compatible Station and Chamber before reviewing this Task.",
};

// budget_summary adds the colons and separators itself, so the labels carry none: 900000 ms, 20
// actions, 40000 tokens and no cost ceiling give "15 minutes · 20 actions · Plafond de jetons:
// 40000 · Plafond de coût: Non défini". Accented letters take two bytes in UTF-8, so the size() of
// such a text is larger than its number of characters.
const TaskCheckCopy FR{
    .limit_messages = {"Saisissez une durée comprise entre 1 et 10080 minutes.",
                       "Saisissez un plafond d'actions compris entre 1 et 1000.",
                       "Laissez le plafond de jetons vide ou saisissez une valeur entre 1 et "
                       "10000000.",
                       "Laissez le plafond de coût vide ou saisissez une valeur entre 0.000001 et "
                       "1000000 unités de facturation.",
                       "Saisissez un seul critère d'acceptation de 500 caractères au plus."},
    .minutes = "minutes",
    .actions = "actions",
    .token_ceiling = "Plafond de jetons",
    .cost_ceiling = "Plafond de coût",
    .billing_units = "unités de facturation",
    .not_set = "Non défini",
    .incomplete_limits = "Complétez des limites valides et un critère d'acceptation",
    .maximum_duration = "Durée maximale",
    .action_ceiling = "Plafond d'actions",
    .local_model_elsewhere = "Ce modèle local appartient à une autre Station ou Chambre. Choisissez "
                             "un modèle disponible avant la vérification.",
    .no_availability_policy =
        "Cette Station n'a aucune politique de disponibilité active et attestée pour la "
        "planification.",
    .choose_exact_time = "Choisissez une heure locale future qui n'existe qu'une seule fois.",
    .choose_compatible_environment =
        "Choisissez une Station et une Chambre compatibles avant de vérifier cette Tâche.",
};

// Neighboring literals join with nothing between them, so the space before a break has to stay
// inside the quotes; without it the cost message would read "von0.000001". The commas separate the
// messages: dropping one inside limit_messages would fuse two of them, shift the later ones to the
// wrong error and leave the last one empty, and it would still compile.
const TaskCheckCopy DE{
    .limit_messages = {"Geben Sie eine Dauer von 1 bis 10080 Minuten ein.",
                       "Geben Sie eine Aktionsobergrenze von 1 bis 1000 ein.",
                       "Lassen Sie die Token-Obergrenze leer oder geben Sie einen Wert von 1 bis "
                       "10000000 ein.",
                       "Lassen Sie die Kostenobergrenze leer oder geben Sie einen Wert von "
                       "0.000001 bis 1000000 Abrechnungseinheiten ein.",
                       "Geben Sie eine Abnahmebedingung mit höchstens 500 Zeichen ein."},
    .minutes = "Minuten",
    .actions = "Aktionen",
    .token_ceiling = "Token-Obergrenze",
    .cost_ceiling = "Kostenobergrenze",
    .billing_units = "Abrechnungseinheiten",
    .not_set = "Nicht festgelegt",
    .incomplete_limits = "Gültige Limits und eine Abnahmebedingung angeben",
    .maximum_duration = "Maximale Dauer",
    .action_ceiling = "Aktionsobergrenze",
    .local_model_elsewhere = "Dieses lokale Modell gehört zu einer anderen Station oder Kammer. "
                             "Wählen Sie vor der Prüfung ein verfügbares Modell.",
    .no_availability_policy =
        "Diese Station hat keine aktive, bestätigte Verfügbarkeitsrichtlinie für die Planung.",
    .choose_exact_time = "Wählen Sie eine künftige Ortszeit, die genau einmal vorkommt.",
    .choose_compatible_environment =
        "Wählen Sie eine passende Station und Kammer, bevor Sie diese Aufgabe prüfen.",
};

// The limit messages stand in the order duration, actions, tokens, cost, acceptance statement,
// because limit_message uses the error as an index: index 2 gives the token text. Only the token
// and cost messages offer an empty field, which matches budget_summary printing not_set for these
// two and plain numbers for duration and actions.
const TaskCheckCopy ES{
    .limit_messages = {"Introduce una duración de 1 a 10080 minutos.",
                       "Introduce un límite de acciones de 1 a 1000.",
                       "Deja vacío el límite de tokens o introduce un valor de 1 a 10000000.",
                       "Deja vacío el límite de coste o introduce un valor de 0.000001 a 1000000 "
                       "unidades de facturación.",
                       "Introduce un criterio de aceptación de 500 caracteres como máximo."},
    .minutes = "minutos",
    .actions = "acciones",
    .token_ceiling = "Límite de tokens",
    .cost_ceiling = "Límite de coste",
    .billing_units = "unidades de facturación",
    .not_set = "Sin definir",
    .incomplete_limits = "Completa límites válidos y un criterio de aceptación",
    .maximum_duration = "Duración máxima",
    .action_ceiling = "Límite de acciones",
    .local_model_elsewhere = "Este modelo local pertenece a otra Estación o Cámara. Elige un "
                             "modelo disponible antes de revisar.",
    .no_availability_policy =
        "Esta Estación no tiene una política de disponibilidad activa y certificada para "
        "programar.",
    .choose_exact_time = "Elige una hora local futura que ocurra exactamente una vez.",
    .choose_compatible_environment =
        "Elige una Estación y una Cámara compatibles antes de revisar esta Tarea.",
};

// choose_exact_time serves several refusals: task_refusal returns it for a start that is missing
// or too soon, for one more than 366 days ahead, and for the other reasons that leave timing_ready
// false. no_availability_policy comes before it, so an environment that can't be scheduled gets
// that text whatever time was chosen.
const TaskCheckCopy IT{
    .limit_messages = {"Inserisci una durata da 1 a 10080 minuti.",
                       "Inserisci un limite di azioni da 1 a 1000.",
                       "Lascia vuoto il limite di token o inserisci un valore da 1 a 10000000.",
                       "Lascia vuoto il limite di costo o inserisci un valore da 0.000001 a "
                       "1000000 unità di fatturazione.",
                       "Inserisci un solo criterio di accettazione di al massimo 500 caratteri."},
    .minutes = "minuti",
    .actions = "azioni",
    .token_ceiling = "Limite di token",
    .cost_ceiling = "Limite di costo",
    .billing_units = "unità di fatturazione",
    .not_set = "Non impostato",
    .incomplete_limits = "Completa limiti validi e un criterio di accettazione",
    .maximum_duration = "Durata massima",
    .action_ceiling = "Limite di azioni",
    .local_model_elsewhere = "Questo modello locale appartiene a un'altra Stazione o Camera. "
                             "Scegli un modello disponibile prima della revisione.",
    .no_availability_policy =
        "Questa Stazione non ha una policy di disponibilità attiva e attestata per la "
        "pianificazione.",
    .choose_exact_time = "Scegli un orario locale futuro che si verifichi una sola volta.",
    .choose_compatible_environment =
        "Scegli una Stazione e una Camera compatibili prima di rivedere questa Attività.",
};

// The unit words follow a number directly, as in "15 minut · 20 akcji", and so have the lower-case
// form used after such a count, while the ceiling labels open their part of the line and start
// with a capital. incomplete_limits replaces the whole budget line when the limits fail, so it has
// to read on its own.
const TaskCheckCopy PL{
    .limit_messages = {"Podaj czas trwania od 1 do 10080 minut.",
                       "Podaj limit akcji od 1 do 1000.",
                       "Pozostaw limit tokenów pusty lub podaj wartość od 1 do 10000000.",
                       "Pozostaw limit kosztu pusty lub podaj wartość od 0.000001 do 1000000 "
                       "jednostek rozliczeniowych.",
                       "Podaj jedno kryterium akceptacji o długości najwyżej 500 znaków."},
    .minutes = "minut",
    .actions = "akcji",
    .token_ceiling = "Limit tokenów",
    .cost_ceiling = "Limit kosztu",
    .billing_units = "jednostek rozliczeniowych",
    .not_set = "Nie ustawiono",
    .incomplete_limits = "Uzupełnij poprawne limity i kryterium akceptacji",
    .maximum_duration = "Maksymalny czas trwania",
    .action_ceiling = "Limit akcji",
    .local_model_elsewhere = "Ten model lokalny należy do innej Stacji lub Komory. Przed "
                             "sprawdzeniem wybierz dostępny model.",
    .no_availability_policy =
        "Ta Stacja nie ma aktywnej, poświadczonej polityki dostępności do planowania.",
    .choose_exact_time = "Wybierz przyszły czas lokalny, który występuje dokładnie raz.",
    .choose_compatible_environment =
        "Przed sprawdzeniem tego Zadania wybierz zgodną Stację i Komorę.",
};

// The refusals are whole sentences without placeholders, copied as they stand, so they can be
// reworded without touching code. The numbers in the limit messages are plain text too: a changed
// limit has to be edited in every record. The longest duration, 10080 minutes, is 7 × 24 × 60, or
// seven days.
const TaskCheckCopy NL{
    .limit_messages = {"Voer een duur in van 1 tot 10080 minuten.",
                       "Voer een actieplafond in van 1 tot 1000.",
                       "Laat het tokenplafond leeg of voer een waarde in van 1 tot 10000000.",
                       "Laat het kostenplafond leeg of voer een waarde in van 0.000001 tot "
                       "1000000 factuureenheden.",
                       "Voer één acceptatiecriterium in van hoogstens 500 tekens."},
    .minutes = "minuten",
    .actions = "acties",
    .token_ceiling = "Tokenplafond",
    .cost_ceiling = "Kostenplafond",
    .billing_units = "factuureenheden",
    .not_set = "Niet ingesteld",
    .incomplete_limits = "Vul geldige limieten en een acceptatiecriterium in",
    .maximum_duration = "Maximale duur",
    .action_ceiling = "Actieplafond",
    .local_model_elsewhere = "Dit lokale model hoort bij een ander Station of een andere Kamer. "
                             "Kies een beschikbaar model vóór de beoordeling.",
    .no_availability_policy =
        "Dit Station heeft geen actief, bevestigd beschikbaarheidsbeleid voor planning.",
    .choose_exact_time = "Kies een toekomstige lokale tijd die precies één keer voorkomt.",
    .choose_compatible_environment =
        "Kies een passend Station en een passende Kamer voordat je deze Taak beoordeelt.",
};

// The entries are bare pointers, so position alone ties a record to its language; two swapped
// entries would compile and show the wrong texts. The extern declarations in the header give the
// records and this table external linkage. Without them a const at namespace scope is private to
// its file, and users of TABLE would not link.
const i18n::CopyTable<TaskCheckCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::task_check_copy
