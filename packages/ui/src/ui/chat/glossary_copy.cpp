/*
 * Holds the product vocabulary in seven languages, with each language as one record of 22 strings
 * addressed by position. A reader picks a record through TABLE by language, then indexes it with a
 * constant from the header, so the order of strings here and the numbers there must change
 * together. Nothing in a record labels its entries: two swapped strings of the same kind still
 * compile and simply show the wrong term. The header's extern declarations give these constants
 * external linkage, which namespace-scope const objects lack by default, so the include is needed
 * for other sources to link to them.
 */
#include "ui/chat/glossary_copy.hpp"

namespace tarno::ui::chat::glossary {

// Reference order for the other languages. Position 8, the station definition, is two adjacent
// literals that the compiler joins into one; a comma between them would push "Chamber" from 9 to
// 10 and shift everything after it.
const GlossaryCopy EN{{
    "Chat", "Task", "Stations", "Skills", "Activity", "Station", "Tarno Station",
    "Computer for Tasks",
    "A computer you let Tarno use for Tasks. You choose which folders and tools it can access, "
    "and you can switch it off at any time.",
    "Chamber", "Chamber (shared workspace)",
    "The folders, applications, permissions, and data rules a Station may use.", "Passage",
    "Passage (verified Task)", "A Task from an agreed contract to a verified result.", "Gate",
    "Approval Needed", "A policy or human decision required before a specific action.", "Seal",
    "A verifiable record of the contract, actions, approvals, changes, and checks.", "Skill",
    "A versioned private or organisation workflow used by Tarno."}};

// Three entries span two literals here: positions 8, 11 and 19. Each first piece ends in a space,
// which keeps the words apart once joined. "Passage" and "Gate" stay as they are in all seven
// records, while Chamber and Seal are translated.
const GlossaryCopy FR{{
    "Chat", "Tâche", "Stations", "Skills", "Activité", "Station", "Station Tarno",
    "Ordinateur pour les tâches",
    "Un ordinateur que Tarno peut utiliser pour vos tâches. Vous choisissez les dossiers et les "
    "outils auxquels il accède, et vous pouvez le désactiver à tout moment.",
    "Chambre", "Chambre (espace de travail partagé)",
    "Les dossiers, applications, autorisations et règles de données qu'une Station peut "
    "utiliser.",
    "Passage", "Passage (tâche vérifiée)",
    "Une tâche, d'un contrat convenu jusqu'à un résultat vérifié.", "Gate",
    "Approbation requise", "Une décision de politique ou humaine requise avant une action précise.",
    "Sceau",
    "Un enregistrement vérifiable du contrat, des actions, des approbations, des modifications et "
    "des contrôles.",
    "Skill", "Un flux de travail versionné, privé ou de l'organisation, utilisé par Tarno."}};

// The plural at position 2 is translated here ("Stationen"), though the singular at 5 is still
// "Station". The text addresses the reader formally with "Sie", so new wording should do the same.
const GlossaryCopy DE{{
    "Chat", "Aufgabe", "Stationen", "Skills", "Aktivität", "Station", "Tarno Station",
    "Computer für Aufgaben",
    "Ein Computer, den Tarno für Aufgaben nutzen darf. Sie wählen, auf welche Ordner und "
    "Werkzeuge er zugreifen kann, und können ihn jederzeit abschalten.",
    "Kammer", "Kammer (gemeinsamer Arbeitsbereich)",
    "Die Ordner, Anwendungen, Berechtigungen und Datenregeln, die eine Station nutzen darf.",
    "Passage", "Passage (verifizierte Aufgabe)",
    "Eine Aufgabe vom vereinbarten Vertrag bis zum verifizierten Ergebnis.", "Gate",
    "Freigabe erforderlich",
    "Eine Richtlinien- oder menschliche Entscheidung vor einer bestimmten Aktion.", "Siegel",
    "Ein überprüfbarer Nachweis über Vertrag, Aktionen, Freigaben, Änderungen und Prüfungen.",
    "Skill", "Ein versionierter privater oder organisationsweiter Ablauf, den Tarno nutzt."}};

// "Station" and "Stations" stay untranslated, also inside the definitions, so the running text
// matches the labels at 2 and 5. Positions 8 and 19 are each joined from two literals.
const GlossaryCopy ES{{
    "Chat", "Tarea", "Stations", "Skills", "Actividad", "Station", "Tarno Station",
    "Ordenador para tareas",
    "Un ordenador que Tarno puede usar para tareas. Usted elige a qué carpetas y herramientas "
    "accede, y puede desactivarlo en cualquier momento.",
    "Cámara", "Cámara (espacio de trabajo compartido)",
    "Las carpetas, aplicaciones, permisos y reglas de datos que una Station puede usar.",
    "Passage", "Passage (tarea verificada)",
    "Una tarea desde un contrato acordado hasta un resultado verificado.", "Gate",
    "Aprobación necesaria",
    "Una decisión de política o humana necesaria antes de una acción concreta.", "Sello",
    "Un registro verificable del contrato, las acciones, las aprobaciones, los cambios y las "
    "comprobaciones.",
    "Skill", "Un flujo de trabajo versionado, privado o de la organización, que usa Tarno."}};

// "Attività" is the word for a task at position 1, so the activity entry at 4 reads "Cronologia";
// using the literal translation there would give two different entries the same label.
const GlossaryCopy IT{{
    "Chat", "Attività", "Stations", "Skills", "Cronologia", "Station", "Tarno Station",
    "Computer per le attività",
    "Un computer che Tarno può usare per le attività. Scegli a quali cartelle e strumenti può "
    "accedere e puoi spegnerlo in qualsiasi momento.",
    "Camera", "Camera (spazio di lavoro condiviso)",
    "Le cartelle, le applicazioni, i permessi e le regole sui dati che una Station può usare.",
    "Passage", "Passage (attività verificata)",
    "Un'attività da un contratto concordato a un risultato verificato.", "Gate",
    "Approvazione richiesta",
    "Una decisione di policy o umana richiesta prima di un'azione specifica.", "Sigillo",
    "Una registrazione verificabile di contratto, azioni, approvazioni, modifiche e controlli.",
    "Skill", "Un flusso di lavoro con versioni, privato o dell'organizzazione, usato da Tarno."}};

// The only record whose position 0 is not "Chat". "Station" is left uninflected within the
// sentences, so it reads the same as the label.
const GlossaryCopy PL{{
    "Czat", "Zadanie", "Stations", "Skills", "Aktywność", "Station", "Tarno Station",
    "Komputer do zadań",
    "Komputer, z którego Tarno może korzystać przy zadaniach. Wybierasz foldery i narzędzia, do "
    "których ma dostęp, i możesz go w każdej chwili wyłączyć.",
    "Komora", "Komora (wspólna przestrzeń robocza)",
    "Foldery, aplikacje, uprawnienia i zasady dotyczące danych, z których może korzystać Station.",
    "Passage", "Passage (zweryfikowane zadanie)",
    "Zadanie od uzgodnionego kontraktu do zweryfikowanego wyniku.", "Gate",
    "Wymagana zgoda", "Decyzja polityki lub człowieka wymagana przed konkretną akcją.",
    "Pieczęć",
    "Weryfikowalny zapis kontraktu, akcji, zgód, zmian i kontroli.", "Skill",
    "Wersjonowany prywatny lub organizacyjny przepływ pracy używany przez Tarno."}};

// Positions 8 and 19 are each one string in two pieces; counting source lines instead of commas
// gives wrong positions.
const GlossaryCopy NL{{
    "Chat", "Taak", "Stations", "Skills", "Activiteit", "Station", "Tarno Station",
    "Computer voor taken",
    "Een computer die Tarno voor taken mag gebruiken. U kiest tot welke mappen en hulpmiddelen "
    "hij toegang heeft, en u kunt hem op elk moment uitschakelen.",
    "Kamer", "Kamer (gedeelde werkruimte)",
    "De mappen, toepassingen, rechten en gegevensregels die een Station mag gebruiken.",
    "Passage", "Passage (geverifieerde taak)",
    "Een taak van een afgesproken contract tot een geverifieerd resultaat.", "Gate",
    "Goedkeuring nodig",
    "Een beleids- of menselijke beslissing die vóór een specifieke actie nodig is.", "Zegel",
    "Een verifieerbaar verslag van het contract, de acties, goedkeuringen, wijzigingen en "
    "controles.",
    "Skill", "Een geversioneerde privé- of organisatieworkflow die Tarno gebruikt."}};

// The order of the languages is the lookup key, so a new language needs its record at the matching
// place in the table. Entries are addresses of objects that live as long as the program, so no
// text is copied.
const i18n::CopyTable<GlossaryCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::glossary
