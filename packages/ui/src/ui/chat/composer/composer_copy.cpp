/*
 * Holds the dock's texts as one constant record per language, and a table of pointers to them from
 * which i18n::copy_for picks the record for the current language. The fields are views of string
 * literals, which live as long as the program, so neither records nor table own or free anything.
 * The initializers name their fields and must keep the order of the struct. A field left out still
 * compiles and shows as an empty text, so a new field needs a line in each of the seven records.
 */
#include "ui/chat/composer/composer_copy.hpp"

namespace tarno::ui::chat::composer_copy {

// Adjacent literals are joined with nothing between them, so the space at a break belongs inside
// the quotes: "stop at a " and "gate first." give "stop at a gate first.". The dock also builds
// the mode switch's label from two fields, here "Chat / Task", so both have to read well on their
// own as well as side by side.
const ComposerCopy EN{
    .chat = "Chat",
    .task = "Task",
    .chat_title = "Chat answers questions only. It never changes files or controls a Station.",
    .task_title =
        "Task runs durable work on a Station you approve. Sensitive actions stop at a "
        "gate first.",
    .advanced = "Advanced model controls",
    .advanced_title =
        "Pick the exact model for this conversation. Your residency policy still "
        "decides what is allowed.",
    .model = "Model",
    .message = "Message",
    .send = "Send",
    .sending = "Sending…",
    .review_task = "Review Task",
    .key_hint = "⏎ send · ⇧⏎ new line",
    .assure_chat = "Chat will not change files or control a Station.",
    .assure_task = "A Task may act in the selected Station and Chamber after review.",
    .local_model = "Local model",
    .local_model_description =
        "Runs on the selected Station. The exact model digest and private "
        "loopback binding are checked before every call.",
};

// Station, Chamber and Gate stay untranslated, as product terms, and take the feminine here. The
// text addresses the user as "vous". Lengths count bytes, not letters: in UTF-8 "Envoi…" is 6
// characters but 8 bytes, so a view must not be cut at a letter count.
const ComposerCopy FR{
    .chat = "Discussion",
    .task = "Tâche",
    .chat_title =
        "La discussion répond seulement aux questions. Elle ne modifie jamais de "
        "fichiers et ne pilote aucune Station.",
    .task_title =
        "Une Tâche exécute un travail durable sur une Station que vous approuvez. Les "
        "actions sensibles s'arrêtent d'abord à une Gate.",
    .advanced = "Réglages avancés du modèle",
    .advanced_title =
        "Choisissez le modèle exact de cette conversation. Votre politique de "
        "résidence décide toujours de ce qui est autorisé.",
    .model = "Modèle",
    .message = "Message",
    .send = "Envoyer",
    .sending = "Envoi…",
    .review_task = "Vérifier la Tâche",
    .key_hint = "⏎ envoyer · ⇧⏎ nouvelle ligne",
    .assure_chat = "La discussion ne modifiera pas de fichiers et ne pilotera aucune Station.",
    .assure_task = "Une Tâche peut agir dans la Station et la Chamber choisies après vérification.",
    .local_model = "Modèle local",
    .local_model_description =
        "S'exécute sur la Station choisie. L'empreinte exacte du modèle et "
        "la liaison locale privée sont vérifiées avant chaque appel.",
};

// Uses the formal "Sie". "Aufgabe" is the word for a Task in the mode switch, the send button and
// the foot line, so a change to it has to be made in all of these fields together.
const ComposerCopy DE{
    .chat = "Chat",
    .task = "Aufgabe",
    .chat_title =
        "Der Chat beantwortet nur Fragen. Er ändert nie Dateien und steuert keine "
        "Station.",
    .task_title =
        "Eine Aufgabe führt dauerhafte Arbeit auf einer von Ihnen freigegebenen Station "
        "aus. Heikle Aktionen halten zuerst an einem Gate.",
    .advanced = "Erweiterte Modelleinstellungen",
    .advanced_title =
        "Wählen Sie das genaue Modell für diese Unterhaltung. Ihre "
        "Residenzrichtlinie entscheidet weiterhin, was erlaubt ist.",
    .model = "Modell",
    .message = "Nachricht",
    .send = "Senden",
    .sending = "Wird gesendet…",
    .review_task = "Aufgabe prüfen",
    .key_hint = "⏎ senden · ⇧⏎ neue Zeile",
    .assure_chat = "Der Chat ändert keine Dateien und steuert keine Station.",
    .assure_task =
        "Eine Aufgabe kann nach der Prüfung in der gewählten Station und Chamber "
        "handeln.",
    .local_model = "Lokales Modell",
    .local_model_description =
        "Läuft auf der gewählten Station. Der genaue Modell-Digest und die "
        "private Loopback-Bindung werden vor jedem Aufruf geprüft.",
};

// Uses the formal "usted". `assure_chat` and `assure_task` share one place in the foot line and
// swap with the intent, so each has to stand alone as a full sentence.
const ComposerCopy ES{
    .chat = "Chat",
    .task = "Tarea",
    .chat_title =
        "El chat solo responde preguntas. Nunca cambia archivos ni controla una "
        "Station.",
    .task_title =
        "Una Tarea ejecuta trabajo duradero en una Station que usted aprueba. Las "
        "acciones sensibles se detienen antes en una Gate.",
    .advanced = "Controles avanzados del modelo",
    .advanced_title =
        "Elija el modelo exacto para esta conversación. Su política de residencia "
        "sigue decidiendo lo que está permitido.",
    .model = "Modelo",
    .message = "Mensaje",
    .send = "Enviar",
    .sending = "Enviando…",
    .review_task = "Revisar Tarea",
    .key_hint = "⏎ enviar · ⇧⏎ nueva línea",
    .assure_chat = "El chat no cambiará archivos ni controlará una Station.",
    .assure_task = "Una Tarea puede actuar en la Station y la Chamber elegidas tras la revisión.",
    .local_model = "Modelo local",
    .local_model_description =
        "Se ejecuta en la Station elegida. El digest exacto del modelo y "
        "el enlace privado de loopback se comprueban antes de cada llamada.",
};

// Uses the informal "tu", unlike the French, German, Spanish and Dutch records. `message` serves
// as both the placeholder and the hidden label of the text field, so it should stay a short noun.
const ComposerCopy IT{
    .chat = "Chat",
    .task = "Attività",
    .chat_title =
        "La chat risponde solo alle domande. Non modifica mai file né controlla una "
        "Station.",
    .task_title =
        "Un'Attività esegue lavoro durevole su una Station che approvi. Le azioni "
        "sensibili si fermano prima a un Gate.",
    .advanced = "Controlli avanzati del modello",
    .advanced_title =
        "Scegli il modello esatto per questa conversazione. La tua politica di "
        "residenza decide comunque cosa è consentito.",
    .model = "Modello",
    .message = "Messaggio",
    .send = "Invia",
    .sending = "Invio…",
    .review_task = "Rivedi Attività",
    .key_hint = "⏎ invia · ⇧⏎ nuova riga",
    .assure_chat = "La chat non modificherà file né controllerà una Station.",
    .assure_task = "Un'Attività può agire nella Station e nella Chamber scelte dopo la revisione.",
    .local_model = "Modello locale",
    .local_model_description =
        "Gira sulla Station scelta. Il digest esatto del modello e il "
        "collegamento loopback privato sono verificati prima di ogni "
        "chiamata.",
};

// Station, Chamber and Gate are left undeclined, so the sentences around them must work without a
// case ending. `send`, `sending` and `review_task` share one button: the second shows while a
// reply is under way, the third in Task mode, the first otherwise.
const ComposerCopy PL{
    .chat = "Czat",
    .task = "Zadanie",
    .chat_title =
        "Czat tylko odpowiada na pytania. Nigdy nie zmienia plików ani nie steruje "
        "Station.",
    .task_title =
        "Zadanie wykonuje trwałą pracę na zatwierdzonej przez Ciebie Station. Wrażliwe "
        "działania najpierw zatrzymują się przy Gate.",
    .advanced = "Zaawansowane ustawienia modelu",
    .advanced_title =
        "Wybierz dokładny model dla tej rozmowy. O tym, co jest dozwolone, nadal "
        "decyduje polityka rezydencji.",
    .model = "Model",
    .message = "Wiadomość",
    .send = "Wyślij",
    .sending = "Wysyłanie…",
    .review_task = "Sprawdź Zadanie",
    .key_hint = "⏎ wyślij · ⇧⏎ nowy wiersz",
    .assure_chat = "Czat nie zmieni plików ani nie będzie sterował Station.",
    .assure_task = "Po sprawdzeniu Zadanie może działać w wybranej Station i Chamber.",
    .local_model = "Model lokalny",
    .local_model_description =
        "Działa na wybranej Station. Dokładny skrót modelu i prywatne "
        "powiązanie loopback są sprawdzane przed każdym wywołaniem.",
};

// Uses the formal "u". The ⏎ and ⇧⏎ signs are the same in all seven records and describe the
// dock's key handling, where Enter submits and Shift+Enter breaks the line; a change to those keys
// means a change to each `key_hint`.
const ComposerCopy NL{
    .chat = "Chat",
    .task = "Taak",
    .chat_title =
        "Chat beantwoordt alleen vragen. Hij wijzigt nooit bestanden en bestuurt geen "
        "Station.",
    .task_title =
        "Een Taak voert duurzaam werk uit op een Station die u goedkeurt. Gevoelige "
        "acties stoppen eerst bij een Gate.",
    .advanced = "Geavanceerde modelinstellingen",
    .advanced_title =
        "Kies het exacte model voor dit gesprek. Uw residentiebeleid bepaalt nog "
        "steeds wat is toegestaan.",
    .model = "Model",
    .message = "Bericht",
    .send = "Verstuur",
    .sending = "Versturen…",
    .review_task = "Taak beoordelen",
    .key_hint = "⏎ versturen · ⇧⏎ nieuwe regel",
    .assure_chat = "Chat wijzigt geen bestanden en bestuurt geen Station.",
    .assure_task = "Een Taak kan na beoordeling handelen in de gekozen Station en Chamber.",
    .local_model = "Lokaal model",
    .local_model_description =
        "Draait op de gekozen Station. De exacte modeldigest en de private "
        "loopback-koppeling worden voor elke aanroep gecontroleerd.",
};

// The order matches the declaration in the header: English, French, German, Spanish, Italian,
// Polish, Dutch. All entries have the same type, so two swapped pointers would compile and show
// the wrong language. The table stores addresses only, so it does not depend on the records being
// initialized first.
const i18n::CopyTable<ComposerCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::composer_copy
