/*
 * Supplies the drawer's wording as one record of 50 texts for each of seven languages, with a
 * table that gathers their addresses. Readers pick a text by an index constant from the header, so
 * its place in the list is its whole identity. The seven lists must therefore stay in step: a text
 * inserted, dropped or swapped in one of them puts wrong words on screen in that language alone.
 * The texts hold no placeholders; the map code sets values such as a capability in elements of
 * their own.
 */
#include "ui/chat/passage_details/passage_details_copy.hpp"

namespace tarno::ui::chat::passage_details_copy {

// Counting starts at 0, so "Contract" is 3, "Approval Needed" is 16 and the last text is 49.
// Neighbouring literals without a comma between them are joined by the compiler: the two lines
// from "The action finished." on make the single text 32. A lost comma would merge two texts in
// the same way and move each later one down a place. Texts 4, 6, 7 and 8 do double duty, as
// headings in map_phases and alone as the state that status_line returns, so they need to make
// sense without a row around them.
const PassageDetailsCopy EN{{
    "Passage details", "Close Passage details", "Passage Map", "Contract", "Inspect", "Route",
    "Act", "Verify", "Seal", "Task Contract reviewed", "Checking policy and context",
    "Environment selected", "Running bounded actions", "Actions recorded",
    "Required verification has not run", "No Passage Seal issued", "Approval Needed",
    "Technical details", "No Station actions recorded", "Review the outcome", "Requester review",
    "Station owner review", "Verification summary",
    "Describe what you checked and the evidence you observed",
    "Your decision becomes immutable Passage evidence.", "Mark as failed", "Confirm outcome",
    "Recording…", "Waiting for the requester to record this required review.",
    "Waiting for the Station owner to record this required review.",
    "Add a verification summary before recording your decision.", "Output held at the Station",
    "The action finished. Its output stays encrypted on the exact Station until its owner "
    "approves release.",
    "Categories", "Values", "Output size", "Artifacts", "Artifact details", "Action",
    "Request owner release", "Sending request…",
    "Request recorded. Waiting for the Station connection or owner.",
    "Delivered to the Station. Waiting for its owner.",
    "Queued safely. It will be delivered when the Station reconnects.",
    "Owner approved. Passage is resuming.", "The output was not released.",
    "The owner review expired. Request a new release if the output is still available.",
    "The Station could not complete this release. Check its status before retrying.",
    "The Station cannot prove the release result. Do not retry until its status is reconciled.",
    "The release request could not be sent."}};

// Passage and Station keep their names in French, and release is "libération" in the held output
// texts. Text 41 names the request, "Demande", while 42 and 43 leave it out and only agree with it
// in the feminine, "Remise" and "Mise en file". Another noun for request in 41 would mean new
// endings in those two. Accented letters and the curved apostrophe take several bytes each in
// UTF-8, so the file has to keep that encoding when it is saved.
const PassageDetailsCopy FR{{
    "Détails du Passage", "Fermer les détails du Passage", "Carte du Passage", "Contrat",
    "Inspecter", "Acheminer", "Agir", "Vérifier", "Sceller", "Contrat de tâche relu",
    "Vérification des règles et du contexte", "Environnement choisi",
    "Actions bornées en cours", "Actions enregistrées",
    "La vérification requise n’a pas eu lieu", "Aucun sceau de Passage émis",
    "Approbation requise", "Détails techniques", "Aucune action de Station enregistrée",
    "Examiner le résultat", "Revue du demandeur", "Revue du propriétaire de la Station",
    "Résumé de la vérification", "Décrivez ce que vous avez vérifié et les preuves observées",
    "Votre décision devient une preuve immuable du Passage.", "Marquer comme échoué",
    "Confirmer le résultat", "Enregistrement…",
    "En attente de la revue requise du demandeur.",
    "En attente de la revue requise du propriétaire de la Station.",
    "Ajoutez un résumé de vérification avant d’enregistrer votre décision.",
    "Sortie retenue sur la Station",
    "L’action est terminée. Sa sortie reste chiffrée sur cette Station jusqu’à ce que son "
    "propriétaire en approuve la libération.",
    "Catégories", "Valeurs", "Taille de la sortie", "Artefacts", "Détails des artefacts",
    "Action", "Demander la libération", "Envoi de la demande…",
    "Demande enregistrée. En attente de la Station ou de son propriétaire.",
    "Remise à la Station. En attente de son propriétaire.",
    "Mise en file en sécurité. Elle sera remise quand la Station se reconnectera.",
    "Propriétaire d’accord. Le Passage reprend.", "La sortie n’a pas été libérée.",
    "La revue du propriétaire a expiré. Demandez une nouvelle libération si la sortie est "
    "encore disponible.",
    "La Station n’a pas pu terminer cette libération. Vérifiez son état avant de réessayer.",
    "La Station ne peut pas prouver le résultat de la libération. Ne réessayez pas avant que "
    "son état soit rapproché.",
    "La demande de libération n’a pas pu être envoyée."}};

// "Freigabe" covers two ideas here: the approval that is needed in text 16 and the release of held
// output in 39 and 44 to 49, where it occurs in most of them. "Prüfen" is likewise both the
// Inspect step, 4, and the review in 19 to 21, while the Verify step, 7, has its own verb so that
// the two map rows stay apart. Texts 46 to 48 are each split over two literals, and the space that
// ends the first half is part of the text: without it 46 would read "dieAusgabe".
const PassageDetailsCopy DE{{
    "Passage-Details", "Passage-Details schließen", "Passagekarte", "Vertrag", "Prüfen",
    "Leiten", "Handeln", "Verifizieren", "Versiegeln", "Aufgabenvertrag geprüft",
    "Richtlinien und Kontext werden geprüft", "Umgebung ausgewählt",
    "Begrenzte Aktionen laufen", "Aktionen aufgezeichnet",
    "Die erforderliche Verifizierung ist nicht gelaufen", "Kein Passage-Siegel ausgestellt",
    "Freigabe erforderlich", "Technische Details", "Keine Station-Aktionen aufgezeichnet",
    "Ergebnis prüfen", "Prüfung durch Anfragende", "Prüfung durch Station-Besitzer",
    "Zusammenfassung der Verifizierung",
    "Beschreiben Sie, was Sie geprüft und welche Belege Sie gesehen haben",
    "Ihre Entscheidung wird unveränderlicher Nachweis der Passage.",
    "Als fehlgeschlagen markieren", "Ergebnis bestätigen", "Wird aufgezeichnet…",
    "Warten, bis die anfragende Person diese Prüfung aufzeichnet.",
    "Warten, bis der Station-Besitzer diese Prüfung aufzeichnet.",
    "Fügen Sie eine Zusammenfassung hinzu, bevor Sie Ihre Entscheidung aufzeichnen.",
    "Ausgabe auf der Station zurückgehalten",
    "Die Aktion ist beendet. Ihre Ausgabe bleibt verschlüsselt auf genau dieser Station, bis "
    "ihr Besitzer die Freigabe erteilt.",
    "Kategorien", "Werte", "Ausgabegröße", "Artefakte", "Artefaktdetails", "Aktion",
    "Freigabe anfordern", "Anfrage wird gesendet…",
    "Anfrage aufgezeichnet. Warten auf die Station-Verbindung oder den Besitzer.",
    "An die Station zugestellt. Warten auf ihren Besitzer.",
    "Sicher eingereiht. Sie wird zugestellt, sobald die Station sich wieder verbindet.",
    "Freigabe erteilt. Die Passage wird fortgesetzt.", "Die Ausgabe wurde nicht freigegeben.",
    "Die Prüfung durch den Besitzer ist abgelaufen. Fordern Sie eine neue Freigabe an, wenn die "
    "Ausgabe noch verfügbar ist.",
    "Die Station konnte diese Freigabe nicht abschließen. Prüfen Sie ihren Status, bevor Sie es "
    "erneut versuchen.",
    "Die Station kann das Ergebnis der Freigabe nicht belegen. Versuchen Sie es nicht erneut, "
    "bevor ihr Status abgeglichen ist.",
    "Die Freigabeanfrage konnte nicht gesendet werden."}};

// Passage and Station are translated, as "Pasaje" and "Estación". Release is "entrega", and the
// same verb also tells of the request reaching the Station, so the subject carries the meaning: in
// 42, "Entregada a la Estación", and in 43 it is the request that is delivered, but in 45, "La
// salida no se entregó", it is the output. Keep that subject clear when rewording, or a delivered
// request may read as released output. The reader is addressed formally, as in "Describa" and "Su
// decisión".
const PassageDetailsCopy ES{{
    "Detalles del Pasaje", "Cerrar detalles del Pasaje", "Mapa del Pasaje", "Contrato",
    "Inspeccionar", "Enrutar", "Actuar", "Verificar", "Sellar", "Contrato de tarea revisado",
    "Comprobando política y contexto", "Entorno seleccionado", "Ejecutando acciones acotadas",
    "Acciones registradas", "La verificación requerida no se ha ejecutado",
    "Ningún sello de Pasaje emitido", "Aprobación necesaria", "Detalles técnicos",
    "Ninguna acción de Estación registrada", "Revisar el resultado", "Revisión del solicitante",
    "Revisión del propietario de la Estación", "Resumen de verificación",
    "Describa lo que comprobó y la evidencia que observó",
    "Su decisión se convierte en evidencia inmutable del Pasaje.", "Marcar como fallido",
    "Confirmar resultado", "Registrando…",
    "Esperando a que el solicitante registre esta revisión requerida.",
    "Esperando a que el propietario de la Estación registre esta revisión requerida.",
    "Añada un resumen de verificación antes de registrar su decisión.",
    "Salida retenida en la Estación",
    "La acción terminó. Su salida sigue cifrada en esa Estación hasta que su propietario "
    "apruebe la entrega.",
    "Categorías", "Valores", "Tamaño de salida", "Artefactos", "Detalles de artefactos",
    "Acción", "Solicitar entrega", "Enviando solicitud…",
    "Solicitud registrada. Esperando la conexión de la Estación o a su propietario.",
    "Entregada a la Estación. Esperando a su propietario.",
    "En cola de forma segura. Se entregará cuando la Estación se reconecte.",
    "Entrega autorizada. El Pasaje continúa.", "La salida no se entregó.",
    "La revisión del propietario caducó. Solicite una nueva entrega si la salida sigue "
    "disponible.",
    "La Estación no pudo completar esta entrega. Compruebe su estado antes de reintentar.",
    "La Estación no puede demostrar el resultado de la entrega. No reintente hasta conciliar "
    "su estado.",
    "No se pudo enviar la solicitud de entrega."}};

// The reader is addressed informally, as in "Descrivi" and "La tua decisione", and the step names
// 4 to 8 are commands in the same form, "Ispeziona" to "Sigilla", where the French, German,
// Spanish and Dutch lists use infinitives. A new text should follow that form. "Output" stays as a
// loan word and takes an elided article, "L’output" or "dell’output", so replacing it means
// changing the article and the agreeing words in 31, 32, 35, 45 and 46 together.
const PassageDetailsCopy IT{{
    "Dettagli del Passaggio", "Chiudi i dettagli del Passaggio", "Mappa del Passaggio",
    "Contratto", "Ispeziona", "Instrada", "Agisci", "Verifica", "Sigilla",
    "Contratto dell’attività rivisto", "Controllo di policy e contesto",
    "Ambiente selezionato", "Azioni delimitate in corso", "Azioni registrate",
    "La verifica richiesta non è stata eseguita", "Nessun sigillo del Passaggio emesso",
    "Approvazione necessaria", "Dettagli tecnici", "Nessuna azione della Stazione registrata",
    "Esamina il risultato", "Revisione del richiedente", "Revisione del proprietario della Stazione",
    "Riepilogo della verifica", "Descrivi cosa hai controllato e le prove osservate",
    "La tua decisione diventa una prova immutabile del Passaggio.", "Segna come non riuscito",
    "Conferma il risultato", "Registrazione…",
    "In attesa che il richiedente registri questa revisione richiesta.",
    "In attesa che il proprietario della Stazione registri questa revisione richiesta.",
    "Aggiungi un riepilogo della verifica prima di registrare la decisione.",
    "Output trattenuto sulla Stazione",
    "L’azione è terminata. Il suo output resta cifrato su quella Stazione finché il "
    "proprietario non ne approva il rilascio.",
    "Categorie", "Valori", "Dimensione dell’output", "Artefatti", "Dettagli degli artefatti",
    "Azione", "Richiedi rilascio", "Invio della richiesta…",
    "Richiesta registrata. In attesa della connessione della Stazione o del proprietario.",
    "Consegnata alla Stazione. In attesa del proprietario.",
    "In coda in sicurezza. Sarà consegnata quando la Stazione si riconnette.",
    "Rilascio approvato. Il Passaggio riprende.", "L’output non è stato rilasciato.",
    "La revisione del proprietario è scaduta. Richiedi un nuovo rilascio se l’output è ancora "
    "disponibile.",
    "La Stazione non ha potuto completare il rilascio. Controlla il suo stato prima di "
    "riprovare.",
    "La Stazione non può provare l’esito del rilascio. Non riprovare finché il suo stato non è "
    "riconciliato.",
    "Impossibile inviare la richiesta di rilascio."}};

// "Wynik" stands both for the outcome under review, in 19 and 26, and for the output held at the
// Station, in 31, 32, 35, 45 and 46, so a change of wording for one has to leave the other alone.
// In 48 it is a third thing, the result of the release itself. Nouns change their endings with the
// sentence, "Przejście" to "Przejścia" and "Stacja" to "Stacji", so a term can't be replaced by a
// plain search for its base form. As in Italian, the step names are informal commands.
const PassageDetailsCopy PL{{
    "Szczegóły Przejścia", "Zamknij szczegóły Przejścia", "Mapa Przejścia", "Kontrakt",
    "Sprawdź", "Wyznacz", "Działaj", "Weryfikuj", "Zapieczętuj", "Kontrakt zadania przejrzany",
    "Sprawdzanie zasad i kontekstu", "Środowisko wybrane", "Trwają ograniczone działania",
    "Działania zapisane", "Wymagana weryfikacja nie została wykonana",
    "Nie wydano pieczęci Przejścia", "Wymagana zgoda", "Szczegóły techniczne",
    "Brak zapisanych działań Stacji", "Oceń wynik", "Przegląd zlecającego",
    "Przegląd właściciela Stacji", "Podsumowanie weryfikacji",
    "Opisz, co sprawdzono i jakie dowody zaobserwowano",
    "Twoja decyzja staje się niezmiennym dowodem Przejścia.", "Oznacz jako nieudane",
    "Potwierdź wynik", "Zapisywanie…",
    "Oczekiwanie, aż zlecający zapisze wymagany przegląd.",
    "Oczekiwanie, aż właściciel Stacji zapisze wymagany przegląd.",
    "Dodaj podsumowanie weryfikacji przed zapisaniem decyzji.",
    "Wynik zatrzymany na Stacji",
    "Działanie zakończone. Jego wynik pozostaje zaszyfrowany na tej Stacji, dopóki właściciel "
    "nie zatwierdzi wydania.",
    "Kategorie", "Wartości", "Rozmiar wyniku", "Artefakty", "Szczegóły artefaktów", "Działanie",
    "Poproś o wydanie", "Wysyłanie prośby…",
    "Prośba zapisana. Oczekiwanie na połączenie Stacji lub właściciela.",
    "Dostarczono do Stacji. Oczekiwanie na właściciela.",
    "Bezpiecznie w kolejce. Zostanie dostarczona po ponownym połączeniu Stacji.",
    "Wydanie zatwierdzone. Przejście jest wznawiane.", "Wynik nie został wydany.",
    "Przegląd właściciela wygasł. Poproś ponownie, jeśli wynik jest nadal dostępny.",
    "Stacja nie mogła ukończyć tego wydania. Sprawdź jej stan przed ponowieniem.",
    "Stacja nie może potwierdzić wyniku wydania. Nie ponawiaj, dopóki jej stan nie zostanie "
    "uzgodniony.",
    "Nie udało się wysłać prośby o wydanie."}};

// Passage becomes "Doorvaart" and joins its noun in one word, as in "Doorvaartkaart" and
// "Doorvaartzegel", while Station stays as it is and takes a hyphen, as in "Station-eigenaar".
// Outcome is "uitkomst", in 19 and 26, and held output is "uitvoer", in 31, 32, 35, 45 and 46; the
// two look alike but aren't interchangeable. The reader is addressed formally with "u". Texts 42
// and 43 leave out their subject, which is the request named in 41.
const PassageDetailsCopy NL{{
    "Doorvaartdetails", "Doorvaartdetails sluiten", "Doorvaartkaart", "Contract",
    "Inspecteren", "Routeren", "Handelen", "Verifiëren", "Verzegelen",
    "Taakcontract beoordeeld", "Beleid en context worden gecontroleerd", "Omgeving gekozen",
    "Begrensde acties lopen", "Acties vastgelegd", "Vereiste verificatie is niet uitgevoerd",
    "Geen Doorvaartzegel uitgegeven", "Goedkeuring nodig", "Technische details",
    "Geen Station-acties vastgelegd", "Uitkomst beoordelen", "Beoordeling door aanvrager",
    "Beoordeling door Station-eigenaar", "Verificatiesamenvatting",
    "Beschrijf wat u hebt gecontroleerd en welk bewijs u zag",
    "Uw besluit wordt onveranderlijk bewijs van de Doorvaart.", "Markeren als mislukt",
    "Uitkomst bevestigen", "Vastleggen…",
    "Wachten tot de aanvrager deze vereiste beoordeling vastlegt.",
    "Wachten tot de Station-eigenaar deze vereiste beoordeling vastlegt.",
    "Voeg een verificatiesamenvatting toe voordat u uw besluit vastlegt.",
    "Uitvoer vastgehouden op de Station",
    "De actie is klaar. De uitvoer blijft versleuteld op precies deze Station tot de eigenaar "
    "de vrijgave goedkeurt.",
    "Categorieën", "Waarden", "Uitvoergrootte", "Artefacten", "Artefactdetails", "Actie",
    "Vrijgave aanvragen", "Aanvraag wordt verzonden…",
    "Aanvraag vastgelegd. Wachten op de Station-verbinding of de eigenaar.",
    "Afgeleverd bij de Station. Wachten op de eigenaar.",
    "Veilig in de wachtrij. Wordt afgeleverd zodra de Station opnieuw verbindt.",
    "Vrijgave goedgekeurd. De Doorvaart gaat verder.", "De uitvoer is niet vrijgegeven.",
    "De beoordeling door de eigenaar is verlopen. Vraag opnieuw vrijgave aan als de uitvoer "
    "nog beschikbaar is.",
    "De Station kon deze vrijgave niet voltooien. Controleer de status voordat u het opnieuw "
    "probeert.",
    "De Station kan het resultaat van de vrijgave niet aantonen. Probeer het niet opnieuw tot "
    "de status is afgestemd.",
    "De vrijgaveaanvraag kon niet worden verzonden."}};

// An entry has no label that tells its language, so the order of the addresses is what tells the
// seven apart, and swapping two of them would swap two languages throughout the drawer. A new
// language needs its record above, its extern declaration in the header and its entry here. The
// header has to be included for these definitions to be seen elsewhere: a const object at
// namespace scope is private to its source file unless an earlier declaration says extern.
const i18n::CopyTable<PassageDetailsCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::passage_details_copy
