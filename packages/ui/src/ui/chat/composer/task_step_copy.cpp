#include "ui/chat/composer/task_step_copy.hpp"

namespace tarno::ui::chat::task_step_copy {

const TaskStepCopy EN{
    .result_present = "The final durable step contains a non-empty bounded result.",
    .rollback_reason = "Best-effort compensation unless a provider records a guaranteed rollback",
    .prepare_first = "Prepare and review an eligible plan before starting this Passage.",
    .policy_changed = "Task policy changed. Review the updated preflight before starting.",
};

const TaskStepCopy FR{
    .result_present = "La dernière étape durable contient un résultat borné non vide.",
    .rollback_reason =
        "Compensation au mieux, sauf si un fournisseur enregistre une annulation garantie",
    .prepare_first = "Préparez et vérifiez un plan éligible avant de démarrer ce Passage.",
    .policy_changed =
        "La politique de la Tâche a changé. Vérifiez le contrôle préalable mis à jour avant de "
        "démarrer.",
};

const TaskStepCopy DE{
    .result_present =
        "Der letzte dauerhafte Schritt enthält ein nicht leeres, begrenztes Ergebnis.",
    .rollback_reason =
        "Bestmögliche Kompensation, sofern kein Anbieter eine garantierte Rücknahme protokolliert",
    .prepare_first =
        "Bereiten Sie einen zulässigen Plan vor und prüfen Sie ihn, bevor Sie diese Passage "
        "starten.",
    .policy_changed =
        "Die Richtlinie der Aufgabe hat sich geändert. Prüfen Sie die aktualisierte Vorabprüfung "
        "vor dem Start.",
};

const TaskStepCopy ES{
    .result_present = "El último paso duradero contiene un resultado acotado no vacío.",
    .rollback_reason =
        "Compensación en la medida de lo posible, salvo que un proveedor registre una reversión "
        "garantizada",
    .prepare_first = "Prepara y revisa un plan apto antes de iniciar este Passage.",
    .policy_changed =
        "La política de la Tarea ha cambiado. Revisa la comprobación previa actualizada antes de "
        "iniciar.",
};

const TaskStepCopy IT{
    .result_present = "L'ultimo passaggio durevole contiene un risultato delimitato non vuoto.",
    .rollback_reason =
        "Compensazione al meglio, salvo che un fornitore registri un ripristino garantito",
    .prepare_first = "Prepara e verifica un piano idoneo prima di avviare questo Passage.",
    .policy_changed =
        "La policy dell'Attività è cambiata. Verifica il controllo preliminare aggiornato prima "
        "di avviare.",
};

const TaskStepCopy PL{
    .result_present = "Ostatni trwały krok zawiera niepusty, ograniczony wynik.",
    .rollback_reason =
        "Kompensacja w miarę możliwości, chyba że dostawca zapisze gwarantowane wycofanie",
    .prepare_first =
        "Przygotuj i sprawdź kwalifikujący się plan przed uruchomieniem tego "
        "Passage.",
    .policy_changed =
        "Zasady Zadania się zmieniły. Sprawdź zaktualizowaną kontrolę wstępną przed "
        "uruchomieniem.",
};

const TaskStepCopy NL{
    .result_present = "De laatste duurzame stap bevat een niet-leeg, begrensd resultaat.",
    .rollback_reason =
        "Compensatie naar beste vermogen, tenzij een aanbieder een gegarandeerde terugdraaiing "
        "vastlegt",
    .prepare_first =
        "Bereid een geschikt plan voor en beoordeel het voordat je deze Passage "
        "start.",
    .policy_changed =
        "Het beleid van de Taak is gewijzigd. Beoordeel de bijgewerkte voorcontrole voordat je "
        "start.",
};

const i18n::CopyTable<TaskStepCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::task_step_copy
