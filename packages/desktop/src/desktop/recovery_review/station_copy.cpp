/*
 * Holds the fixed texts of the two owner-review dialogs, one constant record for each dialog and
 * language. Two tables at the ends of the groups point to the seven records of a dialog, in the
 * order English, French, German, Spanish, Italian, Polish, Dutch. Recovery records also feed
 * target_count_text and operation_text, which join or choose among their phrases; numbers, times
 * and sizes are formatted elsewhere. The records are const and carry no state, so a text change
 * here needs no other step than the same change of meaning in the other six languages.
 */
#include "desktop/recovery_review/station_copy.hpp"

namespace tarno::desktop::station_copy {

// The notice relies on how the review queue withdraws. It skips a review that already has a
// decision, so "Nothing was recovered" is not told about an approved one, and it erases the entry
// without a decision, so the same review sent again is shown again. The privacy text is a promise
// about the dialog as well: a row with a target's name or path would make it false. Designators
// must keep the order in which RecoveryCopy declares its fields, and a field left out is not an
// error in the language but falls back to its default.
const RecoveryCopy RECOVERY_EN{
    .title = "Review local recovery",
    .intro =
        "A requester asked this Station to recover prior changes. Inspect the exact bounded facts "
        "before deciding.",
    .queue_label = "Recovery requests waiting for local review",
    .passage_label = "Passage",
    .operation_label = "Operation",
    .targets_label = "Affected targets",
    .time_label = "Time remaining",
    .privacy_title = "Local privacy boundary",
    .privacy_body =
        "Only the target count is shown. Names, paths, and recovery material stay on this Station.",
    .operation_restore = "Restore prior local state",
    .operation_compensate = "Run the reviewed compensating action",
    .operation_unavailable = "No safe recovery operation",
    .target_one = "local target",
    .target_many = "local targets",
    .deny = "Deny recovery",
    .approve = "Approve recovery",
    .withdrawn_notice =
        "The Station's connection to the service ended, so this recovery review was closed. "
        "Nothing was recovered; the service can ask again.",
    .dismiss = "Dismiss",
};

// Long texts are adjacent literals that the compiler joins with nothing between them, so the space
// before a closing quote is the space between two words: "antérieures. " and "Vérifiez" would run
// together without it. Accents and the curly apostrophe are outside ASCII, so the source has to be
// saved and compiled as UTF-8 for the dialog to show them correctly.
const RecoveryCopy RECOVERY_FR{
    .title = "Examiner la récupération locale",
    .intro =
        "Une personne a demandé à cette Station de récupérer des modifications antérieures. "
        "Vérifiez les faits strictement délimités avant de décider.",
    .queue_label = "Demandes de récupération en attente d’un examen local",
    .passage_label = "Passage",
    .operation_label = "Opération",
    .targets_label = "Cibles concernées",
    .time_label = "Temps restant",
    .privacy_title = "Limite de confidentialité locale",
    .privacy_body =
        "Seul le nombre de cibles est affiché. Les noms, chemins et éléments de récupération "
        "restent sur cette Station.",
    .operation_restore = "Restaurer l’état local antérieur",
    .operation_compensate = "Exécuter l’action compensatoire examinée",
    .operation_unavailable = "Aucune opération de récupération sûre",
    .target_one = "cible locale",
    .target_many = "cibles locales",
    .deny = "Refuser la récupération",
    .approve = "Approuver la récupération",
    .withdrawn_notice =
        "La connexion de la Station au service s’est interrompue : cette demande de "
        "récupération a été fermée. Rien n’a été récupéré ; le service peut la renouveler.",
    .dismiss = "Fermer",
};

// The two target phrases hold adjective and noun together because both change with the number: a
// count of 1 gives "1 lokales Ziel" and a count of 2 gives "2 lokale Ziele". target_count_text
// puts the digits and one space in front, so the phrases carry neither a number nor a leading
// space. They are passed as format arguments, not as the format string, so a brace in them would
// be printed as it stands.
const RecoveryCopy RECOVERY_DE{
    .title = "Lokale Wiederherstellung prüfen",
    .intro =
        "Eine anfragende Person möchte frühere Änderungen auf dieser Station wiederherstellen. "
        "Prüfen Sie vor der Entscheidung die exakt begrenzten Fakten.",
    .queue_label = "Wiederherstellungsanfragen zur lokalen Prüfung",
    .passage_label = "Passage",
    .operation_label = "Vorgang",
    .targets_label = "Betroffene Ziele",
    .time_label = "Verbleibende Zeit",
    .privacy_title = "Lokale Datenschutzgrenze",
    .privacy_body =
        "Nur die Anzahl der Ziele wird angezeigt. Namen, Pfade und Wiederherstellungsmaterial "
        "bleiben auf dieser Station.",
    .operation_restore = "Vorherigen lokalen Zustand wiederherstellen",
    .operation_compensate = "Geprüfte Ausgleichsaktion ausführen",
    .operation_unavailable = "Kein sicherer Wiederherstellungsvorgang",
    .target_one = "lokales Ziel",
    .target_many = "lokale Ziele",
    .deny = "Wiederherstellung ablehnen",
    .approve = "Wiederherstellung genehmigen",
    .withdrawn_notice =
        "Die Verbindung der Station zum Dienst wurde beendet, daher wurde diese "
        "Wiederherstellungsprüfung geschlossen. Es wurde nichts wiederhergestellt; der Dienst "
        "kann erneut anfragen.",
    .dismiss = "Schließen",
};

// Here the words for the Station and the Passage are translated, as "Estación" and "Pasaje", where
// the French record keeps "Station" and "Passage". The Spanish release record uses the same two
// words, so a change of either term belongs in both records; otherwise the owner would meet two
// names for one thing in two dialogs that follow each other.
const RecoveryCopy RECOVERY_ES{
    .title = "Revisar recuperación local",
    .intro =
        "Una persona solicitó que esta Estación recupere cambios anteriores. Revisa los datos "
        "estrictamente delimitados antes de decidir.",
    .queue_label = "Solicitudes de recuperación pendientes de revisión local",
    .passage_label = "Pasaje",
    .operation_label = "Operación",
    .targets_label = "Objetivos afectados",
    .time_label = "Tiempo restante",
    .privacy_title = "Límite de privacidad local",
    .privacy_body =
        "Solo se muestra el número de objetivos. Los nombres, las rutas y el material de "
        "recuperación permanecen en esta Estación.",
    .operation_restore = "Restaurar el estado local anterior",
    .operation_compensate = "Ejecutar la acción compensatoria revisada",
    .operation_unavailable = "No hay una operación de recuperación segura",
    .target_one = "objetivo local",
    .target_many = "objetivos locales",
    .deny = "Denegar recuperación",
    .approve = "Aprobar recuperación",
    .withdrawn_notice =
        "La conexión de la Estación con el servicio terminó, así que esta revisión de "
        "recuperación se cerró. No se recuperó nada; el servicio puede volver a pedirla.",
    .dismiss = "Cerrar",
};

// The three operation texts answer to the names that operation_text compares: "restore" gives
// "Ripristina lo stato locale precedente", "compensate" gives the compensating action, and any
// other name gives "Nessuna operazione di ripristino sicura". That last text is therefore also
// what the owner reads when a new operation name arrives before a phrase for it exists. A new
// operation needs a field in RecoveryCopy, a text in each of the seven records and a branch in
// operation_text.
const RecoveryCopy RECOVERY_IT{
    .title = "Verifica il ripristino locale",
    .intro =
        "Una persona ha chiesto a questa Station di recuperare modifiche precedenti. Controlla i "
        "fatti strettamente delimitati prima di decidere.",
    .queue_label = "Richieste di ripristino in attesa di verifica locale",
    .passage_label = "Passage",
    .operation_label = "Operazione",
    .targets_label = "Destinazioni interessate",
    .time_label = "Tempo rimanente",
    .privacy_title = "Confine di riservatezza locale",
    .privacy_body =
        "Viene mostrato solo il numero di destinazioni. Nomi, percorsi e materiale di ripristino "
        "restano su questa Station.",
    .operation_restore = "Ripristina lo stato locale precedente",
    .operation_compensate = "Esegui l’azione compensativa verificata",
    .operation_unavailable = "Nessuna operazione di ripristino sicura",
    .target_one = "destinazione locale",
    .target_many = "destinazioni locali",
    .deny = "Nega ripristino",
    .approve = "Approva ripristino",
    .withdrawn_notice =
        "La connessione della Stazione al servizio si è interrotta, quindi questa verifica di "
        "ripristino è stata chiusa. Non è stato ripristinato nulla; il servizio può chiederla "
        "di nuovo.",
    .dismiss = "Chiudi",
};

// The queue label speaks of requests in the plural, since it describes everything waiting and not
// the one review on screen; the dialog parts carry it beside the pending count, which
// queue_counter_text writes as "1 / 3" when three wait. The title and the introduction speak of
// the single request shown. The time label names a value that time_left_text builds from digits
// and colons, so that value needs no translation.
const RecoveryCopy RECOVERY_PL{
    .title = "Sprawdź odzyskiwanie lokalne",
    .intro =
        "Osoba zgłaszająca poprosiła tę Stację o odzyskanie wcześniejszych zmian. Przed decyzją "
        "sprawdź dokładnie ograniczone informacje.",
    .queue_label = "Żądania odzyskiwania oczekujące na lokalną ocenę",
    .passage_label = "Przejście",
    .operation_label = "Operacja",
    .targets_label = "Objęte cele",
    .time_label = "Pozostały czas",
    .privacy_title = "Lokalna granica prywatności",
    .privacy_body =
        "Widoczna jest tylko liczba celów. Nazwy, ścieżki i materiały odzyskiwania pozostają na "
        "tej Stacji.",
    .operation_restore = "Przywróć poprzedni stan lokalny",
    .operation_compensate = "Uruchom sprawdzone działanie kompensujące",
    .operation_unavailable = "Brak bezpiecznej operacji odzyskiwania",
    .target_one = "lokalny cel",
    .target_many = "lokalne cele",
    .deny = "Odrzuć odzyskiwanie",
    .approve = "Zatwierdź odzyskiwanie",
    .withdrawn_notice =
        "Połączenie Stacji z usługą zostało przerwane, więc ta prośba o odzyskiwanie została "
        "zamknięta. Niczego nie odzyskano; usługa może poprosić ponownie.",
    .dismiss = "Zamknij",
};

// Dismissing is not a decision. By the time the withdrawal notice can appear, the review has left
// the queue and its waiting call has returned closed, so the button only takes the notice away.
// Its text, "Sluiten", should stay clearly apart from "Herstel weigeren", which does refuse a
// pending review; a wording close to a refusal would tell the owner that something was still open
// to decide.
const RecoveryCopy RECOVERY_NL{
    .title = "Lokaal herstel beoordelen",
    .intro =
        "Een aanvrager vroeg deze Station om eerdere wijzigingen te herstellen. Controleer de "
        "exact begrensde gegevens voordat je beslist.",
    .queue_label = "Herstelverzoeken die wachten op lokale beoordeling",
    .passage_label = "Passage",
    .operation_label = "Bewerking",
    .targets_label = "Betrokken doelen",
    .time_label = "Resterende tijd",
    .privacy_title = "Lokale privacygrens",
    .privacy_body =
        "Alleen het aantal doelen wordt getoond. Namen, paden en herstelmateriaal blijven op deze "
        "Station.",
    .operation_restore = "Eerdere lokale toestand herstellen",
    .operation_compensate = "Beoordeelde compensatieactie uitvoeren",
    .operation_unavailable = "Geen veilige herstelbewerking",
    .target_one = "lokaal doel",
    .target_many = "lokale doelen",
    .deny = "Herstel weigeren",
    .approve = "Herstel goedkeuren",
    .withdrawn_notice =
        "De verbinding van het Station met de dienst is verbroken, dus deze herstelbeoordeling "
        "is gesloten. Er is niets hersteld; de dienst kan het opnieuw vragen.",
    .dismiss = "Sluiten",
};

// The position alone ties a record to its language, and the seven pointers have one type, so two
// swapped entries compile and show the wrong language. The table keeps addresses and not texts,
// which is why the records are namespace-scope objects that last as long as the program. Their
// addresses are constant, so the table does not depend on the records being initialised first.
const ui::i18n::CopyTable<RecoveryCopy> RECOVERY{&RECOVERY_EN, &RECOVERY_FR, &RECOVERY_DE,
                                                 &RECOVERY_ES, &RECOVERY_IT, &RECOVERY_PL,
                                                 &RECOVERY_NL};

// Most fields are labels for facts of the review, but destination_value and purpose_value are
// whole values written here. They read the same for each release, whatever the review contains, so
// they hold only while releases go to the Passage runtime and serve to continue that Passage; a
// second destination or purpose would need a value taken from the review. The deny text names the
// result, "Keep on Station", and the withdrawal notice ends the same way: a withdrawn review
// returns closed to its caller, not an approval.
const LocalReleaseCopy LOCAL_RELEASE_EN{
    .title = "Release local output?",
    .intro =
        "A requester asked for output that is encrypted on this Station. Review the exact action "
        "and safe counts before deciding.",
    .queue_label = "Output releases waiting for local review",
    .review_id_label = "Review ID",
    .requester_label = "Requester ID",
    .recipient_label = "Recipient ID",
    .destination_label = "Destination",
    .destination_value = "Exact Tarno Passage runtime",
    .model_policy_label = "Model policy",
    .purpose_label = "Release purpose",
    .purpose_value = "Continue this Passage under its accepted Task Contract",
    .passage_label = "Passage",
    .action_id_label = "Action ID",
    .tool_label = "Tool",
    .capability_label = "Capability",
    .action_hash_label = "Action hash",
    .categories_label = "Categories",
    .values_label = "Values",
    .output_size_label = "Output size",
    .artifacts_label = "Artifacts",
    .artifact_details_label = "Artifact details",
    .time_label = "Time remaining",
    .privacy_title = "Content stays local until approval",
    .privacy_body =
        "Tarno shows only categories and counts here. Approving releases the bounded output "
        "committed by this exact action.",
    .deny = "Keep on Station",
    .approve = "Release output",
    .withdrawn_notice =
        "The Station's connection to the service ended, so this release review was closed. The "
        "output stays on this Station.",
    .dismiss = "Dismiss",
};

// The space before the question mark in the title and before the colon in the notice is French
// punctuation, so it belongs to the text and should survive an edit. The artifact and category
// rows mix this copy with text from elsewhere: artifact_text adds the " · " separators and the
// unit "B", and categories_text prints the category names as they come with the review, so a
// French label can stand beside an untranslated value.
const LocalReleaseCopy LOCAL_RELEASE_FR{
    .title = "Libérer le résultat local ?",
    .intro =
        "Une personne demande un résultat chiffré sur cette Station. Vérifiez l’action exacte et "
        "les décomptes sûrs.",
    .queue_label = "Libérations en attente d’un examen local",
    .review_id_label = "ID de l’examen",
    .requester_label = "ID de la personne",
    .recipient_label = "ID du destinataire",
    .destination_label = "Destination",
    .destination_value = "Moteur exact du Passage Tarno",
    .model_policy_label = "Politique de modèle",
    .purpose_label = "But de la libération",
    .purpose_value = "Continuer ce Passage selon son Contrat de Tâche accepté",
    .passage_label = "Passage",
    .action_id_label = "ID de l’action",
    .tool_label = "Outil",
    .capability_label = "Capacité",
    .action_hash_label = "Empreinte de l’action",
    .categories_label = "Catégories",
    .values_label = "Valeurs",
    .output_size_label = "Taille du résultat",
    .artifacts_label = "Artefacts",
    .artifact_details_label = "Détails des artefacts",
    .time_label = "Temps restant",
    .privacy_title = "Le contenu reste local jusqu’à l’accord",
    .privacy_body =
        "Seuls les catégories et les décomptes sont affichés. L’accord libère le résultat limité "
        "engagé par cette action exacte.",
    .deny = "Garder sur la Station",
    .approve = "Libérer le résultat",
    .withdrawn_notice =
        "La connexion de la Station au service s’est interrompue : cette demande de libération "
        "a été fermée. Le résultat reste sur cette Station.",
    .dismiss = "Fermer",
};

// "Task Contract" is kept in English in this record, while the other five translations have their
// own term, such as "Contrat de Tâche" in French and "Taakcontract" in Dutch. The same holds for
// "Passage" and "Station", which appear unchanged inside German compounds and sentences. Whoever
// translates one of these terms has to change it in both German records, because the recovery
// dialog uses "Passage" and "Station" too.
const LocalReleaseCopy LOCAL_RELEASE_DE{
    .title = "Lokale Ausgabe freigeben?",
    .intro =
        "Eine Person fordert eine auf dieser Station verschlüsselte Ausgabe an. Prüfen Sie Aktion "
        "und sichere Zählwerte.",
    .queue_label = "Ausgabefreigaben zur lokalen Prüfung",
    .review_id_label = "Prüfungs-ID",
    .requester_label = "Anfrage-ID",
    .recipient_label = "Empfänger-ID",
    .destination_label = "Ziel",
    .destination_value = "Exakte Tarno Passage-Laufzeit",
    .model_policy_label = "Modellrichtlinie",
    .purpose_label = "Freigabezweck",
    .purpose_value = "Diese Passage unter dem akzeptierten Task Contract fortsetzen",
    .passage_label = "Passage",
    .action_id_label = "Aktions-ID",
    .tool_label = "Werkzeug",
    .capability_label = "Berechtigung",
    .action_hash_label = "Aktionshash",
    .categories_label = "Kategorien",
    .values_label = "Werte",
    .output_size_label = "Ausgabegröße",
    .artifacts_label = "Artefakte",
    .artifact_details_label = "Artefaktdetails",
    .time_label = "Verbleibende Zeit",
    .privacy_title = "Inhalt bleibt bis zur Freigabe lokal",
    .privacy_body =
        "Hier erscheinen nur Kategorien und Zählwerte. Die Freigabe übermittelt die von dieser "
        "exakten Aktion gebundene Ausgabe.",
    .deny = "Auf Station behalten",
    .approve = "Ausgabe freigeben",
    .withdrawn_notice =
        "Die Verbindung der Station zum Dienst wurde beendet, daher wurde diese Freigabeprüfung "
        "geschlossen. Die Ausgabe bleibt auf dieser Station.",
    .dismiss = "Schließen",
};

// The title starts with the inverted question mark, which takes two bytes in UTF-8, as do the
// accented letters. A length taken from these strings counts bytes: "Categorías" has 10 letters
// but 11 bytes. Code that shortens or pads a label by its size would therefore misjudge the width
// and could cut a letter in half, so layout is better left to the page that draws the text.
const LocalReleaseCopy LOCAL_RELEASE_ES{
    .title = "¿Entregar el resultado local?",
    .intro =
        "Una persona solicita un resultado cifrado en esta Estación. Revise la acción exacta y los "
        "recuentos seguros.",
    .queue_label = "Entregas pendientes de revisión local",
    .review_id_label = "ID de revisión",
    .requester_label = "ID de solicitante",
    .recipient_label = "ID de destinatario",
    .destination_label = "Destino",
    .destination_value = "Runtime exacto del Pasaje Tarno",
    .model_policy_label = "Política de modelo",
    .purpose_label = "Finalidad de entrega",
    .purpose_value = "Continuar este Pasaje bajo su Contrato de Tarea aceptado",
    .passage_label = "Pasaje",
    .action_id_label = "ID de acción",
    .tool_label = "Herramienta",
    .capability_label = "Capacidad",
    .action_hash_label = "Hash de acción",
    .categories_label = "Categorías",
    .values_label = "Valores",
    .output_size_label = "Tamaño del resultado",
    .artifacts_label = "Artefactos",
    .artifact_details_label = "Detalles de artefactos",
    .time_label = "Tiempo restante",
    .privacy_title = "El contenido permanece local hasta la aprobación",
    .privacy_body =
        "Aquí solo se muestran categorías y recuentos. Aprobar entrega el resultado limitado "
        "vinculado a esta acción exacta.",
    .deny = "Mantener en la Estación",
    .approve = "Entregar resultado",
    .withdrawn_notice =
        "La conexión de la Estación con el servicio terminó, así que esta revisión de entrega "
        "se cerró. El resultado permanece en esta Estación.",
    .dismiss = "Cerrar",
};

// Four of the labels introduce identifiers: "ID verifica", "ID richiedente", "ID destinatario" and
// "ID azione". The values tell a reader little by themselves, so the labels carry the difference
// between who asks, who receives, which action ran and which review this is. They must stay
// distinct from one another, and the requester and recipient texts must not be exchanged, since
// the compiler sees two texts of the same type and accepts either order.
const LocalReleaseCopy LOCAL_RELEASE_IT{
    .title = "Rilasciare l’output locale?",
    .intro =
        "Una persona richiede un output cifrato su questa Stazione. Verifica l’azione esatta e i "
        "conteggi sicuri.",
    .queue_label = "Rilasci in attesa di verifica locale",
    .review_id_label = "ID verifica",
    .requester_label = "ID richiedente",
    .recipient_label = "ID destinatario",
    .destination_label = "Destinazione",
    .destination_value = "Runtime esatto del Passaggio Tarno",
    .model_policy_label = "Criterio modello",
    .purpose_label = "Scopo del rilascio",
    .purpose_value = "Continuare questo Passaggio secondo il Contratto di Attività accettato",
    .passage_label = "Passaggio",
    .action_id_label = "ID azione",
    .tool_label = "Strumento",
    .capability_label = "Capacità",
    .action_hash_label = "Hash azione",
    .categories_label = "Categorie",
    .values_label = "Valori",
    .output_size_label = "Dimensione output",
    .artifacts_label = "Artefatti",
    .artifact_details_label = "Dettagli artefatti",
    .time_label = "Tempo rimanente",
    .privacy_title = "Il contenuto resta locale fino all’approvazione",
    .privacy_body =
        "Qui appaiono solo categorie e conteggi. L’approvazione rilascia l’output limitato "
        "vincolato a questa azione esatta.",
    .deny = "Mantieni nella Stazione",
    .approve = "Rilascia output",
    .withdrawn_notice =
        "La connessione della Stazione al servizio si è interrotta, quindi questa verifica di "
        "rilascio è stata chiusa. L’output resta in questa Stazione.",
    .dismiss = "Chiudi",
};

// The deny and approve texts decide what the owner believes a click will do. Designators guard the
// order of the fields but not their content, so "Pozostaw na Stacji" and "Wydaj wynik" written
// under each other's names would compile, and an owner who means to keep the output would release
// it. After an edit, compare these two with the English record first, and then the privacy text,
// which says that approval is what lets the output go.
const LocalReleaseCopy LOCAL_RELEASE_PL{
    .title = "Wydać lokalny wynik?",
    .intro =
        "Osoba prosi o wynik zaszyfrowany na tej Stacji. Sprawdź dokładne działanie i bezpieczne "
        "liczby.",
    .queue_label = "Wydania oczekujące na lokalną ocenę",
    .review_id_label = "ID oceny",
    .requester_label = "ID wnioskującego",
    .recipient_label = "ID odbiorcy",
    .destination_label = "Miejsce docelowe",
    .destination_value = "Dokładne środowisko Przejścia Tarno",
    .model_policy_label = "Polityka modelu",
    .purpose_label = "Cel wydania",
    .purpose_value = "Kontynuować to Przejście zgodnie z zaakceptowanym Kontraktem Zadania",
    .passage_label = "Przejście",
    .action_id_label = "ID działania",
    .tool_label = "Narzędzie",
    .capability_label = "Uprawnienie",
    .action_hash_label = "Hash działania",
    .categories_label = "Kategorie",
    .values_label = "Wartości",
    .output_size_label = "Rozmiar wyniku",
    .artifacts_label = "Artefakty",
    .artifact_details_label = "Szczegóły artefaktów",
    .time_label = "Pozostały czas",
    .privacy_title = "Treść pozostaje lokalna do czasu zgody",
    .privacy_body =
        "Tutaj widoczne są tylko kategorie i liczby. Zgoda wydaje ograniczony wynik przypisany do "
        "tego dokładnego działania.",
    .deny = "Pozostaw na Stacji",
    .approve = "Wydaj wynik",
    .withdrawn_notice =
        "Połączenie Stacji z usługą zostało przerwane, więc ta prośba o wydanie wyniku została "
        "zamknięta. Wynik pozostaje na tej Stacji.",
    .dismiss = "Zamknij",
};

// This record has the same fields as the other six, and a new field in LocalReleaseCopy has to be
// filled in here as well. If it is forgotten, the code can still compile, and the row would lack
// its Dutch label at run time. "Artefacten" and "Artefactdetails" are two separate labels, so they
// should not be shortened to the same word.
const LocalReleaseCopy LOCAL_RELEASE_NL{
    .title = "Lokale uitvoer vrijgeven?",
    .intro =
        "Een aanvrager vraagt om uitvoer die op dit Station is versleuteld. Controleer de exacte "
        "actie en veilige aantallen.",
    .queue_label = "Vrijgaven die lokaal beoordeeld moeten worden",
    .review_id_label = "Beoordelings-ID",
    .requester_label = "Aanvrager-ID",
    .recipient_label = "Ontvanger-ID",
    .destination_label = "Bestemming",
    .destination_value = "Exacte Tarno Doorvaart-runtime",
    .model_policy_label = "Modelbeleid",
    .purpose_label = "Doel van vrijgave",
    .purpose_value = "Deze Doorvaart vervolgen onder het geaccepteerde Taakcontract",
    .passage_label = "Doorvaart",
    .action_id_label = "Actie-ID",
    .tool_label = "Tool",
    .capability_label = "Bevoegdheid",
    .action_hash_label = "Actiehash",
    .categories_label = "Categorieën",
    .values_label = "Waarden",
    .output_size_label = "Uitvoergrootte",
    .artifacts_label = "Artefacten",
    .artifact_details_label = "Artefactdetails",
    .time_label = "Resterende tijd",
    .privacy_title = "Inhoud blijft lokaal tot je goedkeurt",
    .privacy_body =
        "Hier staan alleen categorieën en aantallen. Goedkeuren geeft de begrensde uitvoer vrij "
        "die aan deze exacte actie is gebonden.",
    .deny = "Op Station houden",
    .approve = "Uitvoer vrijgeven",
    .withdrawn_notice =
        "De verbinding van het Station met de dienst is verbroken, dus deze vrijgavebeoordeling "
        "is gesloten. De uitvoer blijft op dit Station.",
    .dismiss = "Sluiten",
};

// The order of languages matches the recovery table, with German third in both, and the two have
// to change together so that one language choice selects the same language in either dialog. The
// element type keeps the dialogs apart, since a recovery record is a different type from a release
// record, but it cannot notice a record of the wrong language. A further language needs a record
// for each dialog and an entry at the same position in both tables.
const ui::i18n::CopyTable<LocalReleaseCopy> LOCAL_RELEASE{
    &LOCAL_RELEASE_EN, &LOCAL_RELEASE_FR, &LOCAL_RELEASE_DE, &LOCAL_RELEASE_ES,
    &LOCAL_RELEASE_IT, &LOCAL_RELEASE_PL, &LOCAL_RELEASE_NL};

}  // namespace tarno::desktop::station_copy
