/*
 * Defines the text record of each supported language and the table that points to them. Entries
 * carry their position explicitly, so an entry's number, not its place in the list, decides which
 * constant of the header finds it.
 */
#include "ui/chat/workbench_copy.hpp"

namespace tarno::ui::chat::workbench_copy {

const WorkbenchCopy EN = i18n::positional<166>({
    {2, "Loading…"},
    {3, "Refresh"},
    {4, "Try again"},
});
const WorkbenchCopy FR = i18n::positional<166>({
    {2, "Chargement…"},
    {3, "Actualiser"},
    {4, "Réessayer"},
});
const WorkbenchCopy DE = i18n::positional<166>({
    {2, "Wird geladen…"},
    {3, "Aktualisieren"},
    {4, "Erneut versuchen"},
});
const WorkbenchCopy ES = i18n::positional<166>({
    {2, "Cargando…"},
    {3, "Actualizar"},
    {4, "Reintentar"},
});
const WorkbenchCopy IT = i18n::positional<166>({
    {2, "Caricamento…"},
    {3, "Aggiorna"},
    {4, "Riprova"},
});
const WorkbenchCopy PL = i18n::positional<166>({
    {2, "Ładowanie…"},
    {3, "Odśwież"},
    {4, "Spróbuj ponownie"},
});
const WorkbenchCopy NL = i18n::positional<166>({
    {2, "Laden…"},
    {3, "Vernieuwen"},
    {4, "Opnieuw proberen"},
});

// Holds addresses, not copies, in the same order as the records are declared in the header.
const i18n::CopyTable<WorkbenchCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::workbench_copy
