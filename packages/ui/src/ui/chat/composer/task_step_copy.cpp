/*
 * Holds the contract draft's two sentences in seven languages, as constant records gathered into
 * one table for lookup by language. The views point at string literals, which last for the whole
 * program, so no one has to own the text.
 */
#include "ui/chat/composer/task_step_copy.hpp"

namespace tarno::ui::chat::task_step_copy {

// The included header declares these records extern. Without that, a const at namespace scope
// would be private to this file and other files could not link to it.
const TaskStepCopy EN{
    .result_present = "The final durable step contains a non-empty bounded result.",
    .rollback_reason = "Best-effort compensation unless a provider records a guaranteed rollback",
};

const TaskStepCopy FR{
    .result_present = "La dernière étape durable contient un résultat borné non vide.",
    .rollback_reason =
        "Compensation au mieux, sauf si un fournisseur enregistre une annulation garantie",
};

const TaskStepCopy DE{
    .result_present =
        "Der letzte dauerhafte Schritt enthält ein nicht leeres, begrenztes Ergebnis.",
    .rollback_reason =
        "Bestmögliche Kompensation, sofern kein Anbieter eine garantierte Rücknahme protokolliert",
};

// Adjacent literals join with nothing between them, so the space after "reversión" must stay.
const TaskStepCopy ES{
    .result_present = "El último paso duradero contiene un resultado acotado no vacío.",
    .rollback_reason =
        "Compensación en la medida de lo posible, salvo que un proveedor registre una reversión "
        "garantizada",
};

const TaskStepCopy IT{
    .result_present = "L'ultimo passaggio durevole contiene un risultato delimitato non vuoto.",
    .rollback_reason =
        "Compensazione al meglio, salvo che un fornitore registri un ripristino garantito",
};

const TaskStepCopy PL{
    .result_present = "Ostatni trwały krok zawiera niepusty, ograniczony wynik.",
    .rollback_reason =
        "Kompensacja w miarę możliwości, chyba że dostawca zapisze gwarantowane wycofanie",
};

const TaskStepCopy NL{
    .result_present = "De laatste duurzame stap bevat een niet-leeg, begrensd resultaat.",
    .rollback_reason =
        "Compensatie naar beste vermogen, tenzij een aanbieder een gegarandeerde terugdraaiing "
        "vastlegt",
};

// Every entry has the same type, so two swapped languages would still compile.
const i18n::CopyTable<TaskStepCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::task_step_copy
