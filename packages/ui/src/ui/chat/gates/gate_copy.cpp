/*
 * Holds the Gate page's own eighteen texts in seven languages as positional lists and gathers them
 * in TABLE, from which the card and its footer take one record through i18n::copy_for. A text is
 * tied to its index constant in the header by position alone, so every record must keep the same
 * order. A new text therefore needs a larger PositionalCopy count, a new constant and an entry at
 * the same place in all seven records.
 */
#include "ui/chat/gates/gate_copy.hpp"

namespace tarno::ui::chat::gate_copy {

// Adjacent literals without a comma between them are one entry: the two lines that begin with "The
// Gate no longer matches" form entry 11, link_invalid_body, and "Deny" is entry 12. Dropping the
// comma after "Deny" would merge it with "Allow Once" and move every later text down by one
// position.
const GateCopy EN{
    {"Owner controlled", "Action", "Requester", "Skill", "Capabilities", "Why approval is required",
     "Risk", "Expires", "Capability", "Action hash", "This approval link is no longer valid",
     "The Gate no longer matches the exact Passage and action hash in the link. No decision can be "
     "made from this link; return to Activity and open the current Gate.",
     "Deny", "Allow Once", "Allow for this Passage", "Technical details",
     "Data leaving the environment",
     "This Gate cannot be decided yet: it does not name the exact action to approve."}};

// Entries 4 and 8 differ only in number: the plural heads the list of required capabilities, the
// singular labels the one capability the Gate is bound to.
const GateCopy FR{
    {"Contrôlé par le propriétaire", "Action", "Demandeur", "Skill", "Capacités",
     "Pourquoi une approbation est requise", "Risque", "Expire", "Capacité",
     "Empreinte de l'action", "Ce lien d'approbation n'est plus valide",
     "Le Gate ne correspond plus au Passage et à l'empreinte d'action exacts du lien. Aucune "
     "décision ne peut être prise depuis ce lien ; revenez à l'activité et ouvrez le Gate actuel.",
     "Refuser", "Autoriser une fois", "Autoriser pour ce Passage", "Détails techniques",
     "Données quittant l'environnement",
     "Ce Gate ne peut pas encore être décidé : il ne désigne pas l'action exacte à approuver."}};

// Entry 11 spans three literals here and entry 17 two, so count commas and not source lines when
// looking for a position.
const GateCopy DE{
    {"Vom Eigentümer kontrolliert", "Aktion", "Anfragende Person", "Skill", "Fähigkeiten",
     "Warum eine Freigabe nötig ist", "Risiko", "Läuft ab", "Fähigkeit", "Aktions-Hash",
     "Dieser Freigabelink ist nicht mehr gültig",
     "Das Gate passt nicht mehr zur genauen Passage und zum Aktions-Hash im Link. Über diesen Link "
     "kann nicht entschieden werden; kehren Sie zur Aktivität zurück und öffnen Sie das aktuelle "
     "Gate.",
     "Ablehnen", "Einmal erlauben", "Für diese Passage erlauben", "Technische Details",
     "Daten, die die Umgebung verlassen",
     "Über dieses Gate kann noch nicht entschieden werden: Es nennt nicht die genaue Aktion, die "
     "freigegeben werden soll."}};

// Each piece of a split text ends in its own space, because joining literals adds none.
const GateCopy ES{
    {"Controlado por el propietario", "Acción", "Solicitante", "Skill", "Capacidades",
     "Por qué se requiere aprobación", "Riesgo", "Caduca", "Capacidad", "Hash de la acción",
     "Este enlace de aprobación ya no es válido",
     "El Gate ya no coincide con el Passage y el hash de acción exactos del enlace. No se puede "
     "decidir desde este enlace; vuelve a Actividad y abre el Gate actual.",
     "Denegar", "Permitir una vez", "Permitir para este Passage", "Detalles técnicos",
     "Datos que salen del entorno",
     "Este Gate aún no se puede decidir: no indica la acción exacta que se debe aprobar."}};

// "Capacità" appears twice on purpose: the noun has the same form in singular and plural, and
// positions 4 and 8 must both be filled. The short piece "non " is part of entry 11.
const GateCopy IT{
    {"Controllato dal proprietario", "Azione", "Richiedente", "Skill", "Capacità",
     "Perché serve un'approvazione", "Rischio", "Scade", "Capacità", "Hash dell'azione",
     "Questo link di approvazione non è più valido",
     "Il Gate non corrisponde più al Passage e all'hash d'azione esatti del link. Da questo link "
     "non "
     "si può decidere; torna ad Attività e apri il Gate attuale.",
     "Nega", "Consenti una volta", "Consenti per questo Passage", "Dettagli tecnici",
     "Dati che lasciano l'ambiente",
     "Questo Gate non può ancora essere deciso: non indica l'azione esatta da approvare."}};

// Gate and Passage stay uninflected in the sentences, so the words around them carry the
// grammatical case.
const GateCopy PL{
    {"Kontrolowane przez właściciela", "Akcja", "Zgłaszający", "Skill", "Uprawnienia",
     "Dlaczego wymagana jest zgoda", "Ryzyko", "Wygasa", "Uprawnienie", "Skrót akcji",
     "Ten link do zatwierdzenia jest już nieważny",
     "Gate nie odpowiada już dokładnemu Passage i skrótowi akcji z linku. Z tego linku nie można "
     "podjąć decyzji; wróć do Aktywności i otwórz bieżący Gate.",
     "Odmów", "Zezwól raz", "Zezwól dla tego Passage", "Szczegóły techniczne",
     "Dane opuszczające środowisko",
     "O tym Gate nie można jeszcze zdecydować: nie wskazuje dokładnej akcji do zatwierdzenia."}};

// The last two literals are one text, entry 17.
const GateCopy NL{
    {"Beheerd door eigenaar", "Actie", "Aanvrager", "Skill", "Mogelijkheden",
     "Waarom goedkeuring nodig is", "Risico", "Verloopt", "Mogelijkheid", "Actiehash",
     "Deze goedkeuringslink is niet meer geldig",
     "De Gate komt niet meer overeen met de exacte Passage en actiehash in de link. Via deze link "
     "kan niet worden beslist; ga terug naar Activiteit en open de huidige Gate.",
     "Weigeren", "Eenmalig toestaan", "Toestaan voor deze Passage", "Technische details",
     "Gegevens die de omgeving verlaten",
     "Over deze Gate kan nog niet worden beslist: hij noemt niet de exacte actie die moet worden "
     "goedgekeurd."}};

// Stores addresses only, so the records must have static storage, as these namespace-scope
// constants do. All seven share one type, so the compiler would not notice two languages swapped
// in this list.
const i18n::CopyTable<GateCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::gate_copy
