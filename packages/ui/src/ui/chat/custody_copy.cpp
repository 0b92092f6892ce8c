/*
 * Holds the wording of the custody screens in seven languages, one constant CustodyCopy per
 * language, and picks one of them by language. Every table fills the same fields from string
 * literals, so the views stay valid for the whole run and nothing here has to be freed or copied.
 * Callers either hand TABLE to i18n::use_copy, as the handoff sheet and the seal evidence do, or
 * call get with a language. A new field therefore means one line in the struct and one in each of
 * the seven tables, at the same place in the order.
 */
#include "ui/chat/custody_copy.hpp"

namespace tarno::ui::chat::custody_copy {

// Designated initializers must follow the order in which the struct declares its fields, or the
// code does not compile. Leaving a field out is allowed by the language and gives an empty view,
// so a forgotten text turns into a blank on the page. Long texts are split into adjacent literals
// that are joined with nothing in between, which is why the first part ends in a space: without
// it, remaining_hint would read "rejects astale or partial set". The {} in refresh_failed marks
// where the cause goes, so each translation has to keep it.
const CustodyCopy EN{
    .status_offered = "Prepare",
    .status_source_released = "Source released",
    .status_target_accepted = "Target accepted",
    .status_committed = "Committed",
    .status_failed = "Failed",
    .reason_station_maintenance = "Source Station maintenance",
    .reason_capacity_rebalance = "Move available capacity",
    .reason_owner_request = "Station owner request",
    .reason_policy_change = "Policy or Chamber change",
    .reason_incident_isolation = "Isolate an incident",
    .sheet_title = "Move Passage custody",
    .sheet_intro =
        "Transfer the paused Passage and its exact remaining work to another Station and Chamber.",
    .target_heading = "Target Station and Chamber",
    .target_hint = "Only active protocol v2 environments you may use are shown.",
    .remaining_heading = "Remaining work",
    .remaining_hint =
        "Review and explicitly include every remaining plan step. Tarno rejects a "
        "stale or partial set.",
    .include_all = "Include all remaining steps",
    .reason_heading = "Reason",
    .reason_hint = "Why must custody move?",
    .step_prepare = "Prepare",
    .step_review = "Review handoff",
    .review_heading = "Confirm the exact handoff",
    .back = "Back",
    .acknowledgement =
        "I understand that after source release there is no fallback to the source Station.",
    .irreversible_note =
        "Source release is irreversible. New work stays blocked until the target "
        "Station accepts and Tarno commits the next custody epoch.",
    .start = "Start handoff",
    .starting = "Starting handoff...",
    .close = "Close",
    .custody_epoch = "Custody epoch",
    .checkpoint = "Checkpoint",
    .error_target = "Choose a target Station and Chamber.",
    .error_steps = "Include every remaining plan step before continuing.",
    .error_reason = "Add a reason for this custody handoff.",
    .error_plan_changed =
        "The Passage plan changed. Close this panel and review the current remaining work.",
    .timeline_heading = "Custody timeline",
    .no_handoffs = "No custody handoffs for this Passage.",
    .source_station = "Source Station",
    .offer = "Offer",
    .commit = "Commit",
    .pending = "Pending",
    .expires = "Expires",
    .source_signature = "Source signature",
    .target_signature = "Target signature",
    .verified = "Verified",
    .owner_decision = "Station owner decision",
    .waiting_source = "Waiting for the source owner release on the Station.",
    .waiting_target =
        "The source cannot resume. Waiting for the target owner acceptance on the Station.",
    .cancel_note = "Cancellation is available only before the source Station releases custody.",
    .cancel_handoff = "Cancel handoff",
    .confirm_cancellation = "Confirm cancellation",
    .not_verified = "Not verified",
    .move_custody = "Move custody",
    .pause_before_moving = "Pause this Passage before moving custody.",
    .refresh_failed = "The handoff details could not be refreshed: {}. What is shown may be out of date.",
    .no_longer_movable =
        "This Passage can no longer move custody as shown here. Close this panel and review its current state.",
};

// Accented letters take more than one byte in UTF-8, so size() on these views counts bytes, not
// letters: "Échec" has five letters and six bytes, and cutting a text at a fixed size could split
// a letter. verified and not_verified carry the feminine ending because they describe a signature,
// so they do not fit beside a masculine noun. status_committed, commit and irreversible_note all
// build on "valider", which lets the reader see one event in three places; change them together.
// Station, Passage and Tarno stay untranslated, as in the other tables, while Chamber becomes
// Chambre.
const CustodyCopy FR{
    .status_offered = "Préparer",
    .status_source_released = "Source libérée",
    .status_target_accepted = "Cible acceptée",
    .status_committed = "Validé",
    .status_failed = "Échec",
    .reason_station_maintenance = "Maintenance de la Station source",
    .reason_capacity_rebalance = "Déplacer la capacité disponible",
    .reason_owner_request = "Demande du propriétaire de la Station",
    .reason_policy_change = "Changement de politique ou de Chambre",
    .reason_incident_isolation = "Isoler un incident",
    .sheet_title = "Transférer la garde du Passage",
    .sheet_intro =
        "Transférez le Passage en pause et son travail restant exact vers une autre "
        "Station et Chambre.",
    .target_heading = "Station et Chambre cibles",
    .target_hint =
        "Seuls les environnements actifs du protocole v2 que vous pouvez utiliser sont affichés.",
    .remaining_heading = "Travail restant",
    .remaining_hint =
        "Vérifiez et incluez explicitement chaque étape restante du plan. Tarno "
        "refuse un ensemble périmé ou partiel.",
    .include_all = "Inclure toutes les étapes restantes",
    .reason_heading = "Motif",
    .reason_hint = "Pourquoi la garde doit-elle changer ?",
    .step_prepare = "Préparer",
    .step_review = "Vérifier le transfert",
    .review_heading = "Confirmer le transfert exact",
    .back = "Retour",
    .acknowledgement =
        "Je comprends qu’après la libération par la source, aucun retour vers la "
        "Station source n’est possible.",
    .irreversible_note =
        "La libération par la source est irréversible. Tout nouveau travail reste "
        "bloqué jusqu’à ce que la Station cible accepte et que Tarno valide "
        "l’époque de garde suivante.",
    .start = "Démarrer le transfert",
    .starting = "Démarrage du transfert...",
    .close = "Fermer",
    .custody_epoch = "Époque de garde",
    .checkpoint = "Point de contrôle",
    .error_target = "Choisissez une Station et une Chambre cibles.",
    .error_steps = "Incluez chaque étape restante du plan avant de continuer.",
    .error_reason = "Indiquez un motif pour ce transfert de garde.",
    .error_plan_changed =
        "Le plan du Passage a changé. Fermez ce panneau et vérifiez le travail "
        "restant actuel.",
    .timeline_heading = "Chronologie de garde",
    .no_handoffs = "Aucun transfert de garde pour ce Passage.",
    .source_station = "Station source",
    .offer = "Offre",
    .commit = "Validation",
    .pending = "En attente",
    .expires = "Expire",
    .source_signature = "Signature de la source",
    .target_signature = "Signature de la cible",
    .verified = "Vérifiée",
    .owner_decision = "Décision du propriétaire de la Station",
    .waiting_source = "En attente de la libération par le propriétaire source sur la Station.",
    .waiting_target =
        "La source ne peut pas reprendre. En attente de l’acceptation par le "
        "propriétaire cible sur la Station.",
    .cancel_note = "L’annulation n’est possible qu’avant que la Station source libère la garde.",
    .cancel_handoff = "Annuler le transfert",
    .confirm_cancellation = "Confirmer l’annulation",
    .not_verified = "Non vérifiée",
    .move_custody = "Transférer la garde",
    .pause_before_moving = "Mettez ce Passage en pause avant de transférer la garde.",
    .refresh_failed = "Les détails du transfert n'ont pas pu être actualisés : {}. Les informations affichées peuvent être périmées.",
    .no_longer_movable =
        "Ce Passage ne peut plus transférer sa garde comme indiqué ici. Fermez ce panneau et vérifiez son état actuel.",
};

// status_offered and step_prepare hold the same word here, as they do in the other six tables, yet
// they are separate fields. step_prepare labels the first entry of the sheet's step list, while
// status_offered belongs with the status labels, so changing one leaves the other as it is. Where
// the user is addressed, the form is the formal Sie, so a new text needs Sie and its verb form;
// the Spanish and Dutch tables are informal. In "Ziel-Station und -Kammer" both nouns share the
// first part, so "-Kammer" cannot be lifted out and used alone.
const CustodyCopy DE{
    .status_offered = "Vorbereiten",
    .status_source_released = "Quelle freigegeben",
    .status_target_accepted = "Ziel angenommen",
    .status_committed = "Festgeschrieben",
    .status_failed = "Fehlgeschlagen",
    .reason_station_maintenance = "Wartung der Quell-Station",
    .reason_capacity_rebalance = "Verfügbare Kapazität verlagern",
    .reason_owner_request = "Anfrage des Station-Eigentümers",
    .reason_policy_change = "Richtlinien- oder Kammeränderung",
    .reason_incident_isolation = "Einen Vorfall isolieren",
    .sheet_title = "Passage-Obhut übertragen",
    .sheet_intro =
        "Übertragen Sie die pausierte Passage mit ihrer genauen verbleibenden Arbeit "
        "auf eine andere Station und Kammer.",
    .target_heading = "Ziel-Station und -Kammer",
    .target_hint =
        "Nur aktive Umgebungen mit Protokoll v2, die Sie nutzen dürfen, werden angezeigt.",
    .remaining_heading = "Verbleibende Arbeit",
    .remaining_hint =
        "Prüfen Sie jeden verbleibenden Planschritt und nehmen Sie ihn ausdrücklich "
        "auf. Tarno lehnt eine veraltete oder unvollständige Auswahl ab.",
    .include_all = "Alle verbleibenden Schritte aufnehmen",
    .reason_heading = "Grund",
    .reason_hint = "Warum muss die Obhut wechseln?",
    .step_prepare = "Vorbereiten",
    .step_review = "Übergabe prüfen",
    .review_heading = "Genaue Übergabe bestätigen",
    .back = "Zurück",
    .acknowledgement =
        "Mir ist bewusst, dass es nach der Freigabe durch die Quelle keinen Weg "
        "zurück zur Quell-Station gibt.",
    .irreversible_note =
        "Die Freigabe durch die Quelle ist unumkehrbar. Neue Arbeit bleibt "
        "gesperrt, bis die Ziel-Station annimmt und Tarno die nächste "
        "Obhutsepoche festschreibt.",
    .start = "Übergabe starten",
    .starting = "Übergabe wird gestartet...",
    .close = "Schließen",
    .custody_epoch = "Obhutsepoche",
    .checkpoint = "Prüfpunkt",
    .error_target = "Wählen Sie eine Ziel-Station und -Kammer.",
    .error_steps = "Nehmen Sie jeden verbleibenden Planschritt auf, bevor Sie fortfahren.",
    .error_reason = "Geben Sie einen Grund für diese Obhutsübergabe an.",
    .error_plan_changed =
        "Der Passage-Plan hat sich geändert. Schließen Sie dieses Fenster und "
        "prüfen Sie die aktuelle verbleibende Arbeit.",
    .timeline_heading = "Obhutsverlauf",
    .no_handoffs = "Keine Obhutsübergaben für diese Passage.",
    .source_station = "Quell-Station",
    .offer = "Angebot",
    .commit = "Festschreibung",
    .pending = "Ausstehend",
    .expires = "Läuft ab",
    .source_signature = "Signatur der Quelle",
    .target_signature = "Signatur des Ziels",
    .verified = "Verifiziert",
    .owner_decision = "Entscheidung des Station-Eigentümers",
    .waiting_source = "Warten auf die Freigabe durch den Quell-Eigentümer auf der Station.",
    .waiting_target =
        "Die Quelle kann nicht fortfahren. Warten auf die Annahme durch den "
        "Ziel-Eigentümer auf der Station.",
    .cancel_note = "Ein Abbruch ist nur möglich, bevor die Quell-Station die Obhut freigibt.",
    .cancel_handoff = "Übergabe abbrechen",
    .confirm_cancellation = "Abbruch bestätigen",
    .not_verified = "Nicht verifiziert",
    .move_custody = "Obhut übertragen",
    .pause_before_moving = "Pausieren Sie diesen Passage, bevor Sie die Obhut übertragen.",
    .refresh_failed = "Die Details der Übergabe konnten nicht aktualisiert werden: {}. Die Anzeige ist womöglich veraltet.",
    .no_longer_movable =
        "Dieser Passage kann die Obhut nicht mehr wie hier gezeigt übertragen. Schließen Sie dieses Fenster und prüfen Sie seinen aktuellen Stand.",
};

// target_hint names protocol v2 in words, while the list it describes is filtered by
// custody_target_offered, which asks for protocol_version >= 2. A Station on version 1 is left out
// and one on version 3 can be shown. The text does not follow when that limit moves, so the check
// and the hint need changing together, in all seven tables. "Confirmar" does double duty here:
// status_committed and commit use it for the final commit, review_heading and confirm_cancellation
// for what the user confirms. Take care to pick the field by its role and not by its wording.
// Questions need the opening mark too, as in reason_hint.
const CustodyCopy ES{
    .status_offered = "Preparar",
    .status_source_released = "Origen liberado",
    .status_target_accepted = "Destino aceptado",
    .status_committed = "Confirmado",
    .status_failed = "Fallido",
    .reason_station_maintenance = "Mantenimiento de la Station de origen",
    .reason_capacity_rebalance = "Mover capacidad disponible",
    .reason_owner_request = "Solicitud del propietario de la Station",
    .reason_policy_change = "Cambio de política o de Cámara",
    .reason_incident_isolation = "Aislar un incidente",
    .sheet_title = "Transferir la custodia del Passage",
    .sheet_intro =
        "Transfiere el Passage en pausa y su trabajo restante exacto a otra Station "
        "y Cámara.",
    .target_heading = "Station y Cámara de destino",
    .target_hint = "Solo se muestran los entornos activos del protocolo v2 que puedes usar.",
    .remaining_heading = "Trabajo restante",
    .remaining_hint =
        "Revisa e incluye explícitamente cada paso restante del plan. Tarno "
        "rechaza un conjunto obsoleto o parcial.",
    .include_all = "Incluir todos los pasos restantes",
    .reason_heading = "Motivo",
    .reason_hint = "¿Por qué debe cambiar la custodia?",
    .step_prepare = "Preparar",
    .step_review = "Revisar el traspaso",
    .review_heading = "Confirmar el traspaso exacto",
    .back = "Atrás",
    .acknowledgement =
        "Entiendo que, tras la liberación del origen, no es posible volver a la "
        "Station de origen.",
    .irreversible_note =
        "La liberación del origen es irreversible. El trabajo nuevo queda "
        "bloqueado hasta que la Station de destino acepte y Tarno confirme la "
        "siguiente época de custodia.",
    .start = "Iniciar traspaso",
    .starting = "Iniciando traspaso...",
    .close = "Cerrar",
    .custody_epoch = "Época de custodia",
    .checkpoint = "Punto de control",
    .error_target = "Elige una Station y una Cámara de destino.",
    .error_steps = "Incluye cada paso restante del plan antes de continuar.",
    .error_reason = "Añade un motivo para este traspaso de custodia.",
    .error_plan_changed =
        "El plan del Passage cambió. Cierra este panel y revisa el trabajo "
        "restante actual.",
    .timeline_heading = "Cronología de custodia",
    .no_handoffs = "No hay traspasos de custodia para este Passage.",
    .source_station = "Station de origen",
    .offer = "Oferta",
    .commit = "Confirmación",
    .pending = "Pendiente",
    .expires = "Caduca",
    .source_signature = "Firma del origen",
    .target_signature = "Firma del destino",
    .verified = "Verificada",
    .owner_decision = "Decisión del propietario de la Station",
    .waiting_source = "Esperando la liberación del propietario de origen en la Station.",
    .waiting_target =
        "El origen no puede reanudar. Esperando la aceptación del propietario de "
        "destino en la Station.",
    .cancel_note =
        "La cancelación solo está disponible antes de que la Station de origen libere la custodia.",
    .cancel_handoff = "Cancelar traspaso",
    .confirm_cancellation = "Confirmar cancelación",
    .not_verified = "No verificada",
    .move_custody = "Mover la custodia",
    .pause_before_moving = "Pausa este Passage antes de mover la custodia.",
    .refresh_failed = "No se pudieron actualizar los detalles del traspaso: {}. Lo que se muestra puede estar desactualizado.",
    .no_longer_movable =
        "Este Passage ya no puede mover la custodia como se muestra aquí. Cierra este panel y revisa su estado actual.",
};

// review_heading is used twice in the sheet: as the heading of the review step and as the
// accessible name of the step list, which is present on the first step as well. close is likewise
// both the text of a footer button and the accessible name of the × button. A new wording has to
// suit both places. "passaggio" is the translated word for a handoff, while "Passage" is the
// untranslated noun for the thing being moved, so the two must not be merged. In irreversible_note
// the "non" after "finché" is part of "until"; dropping it would turn the sense into "as long as".
const CustodyCopy IT{
    .status_offered = "Prepara",
    .status_source_released = "Origine rilasciata",
    .status_target_accepted = "Destinazione accettata",
    .status_committed = "Confermato",
    .status_failed = "Non riuscito",
    .reason_station_maintenance = "Manutenzione della Station di origine",
    .reason_capacity_rebalance = "Sposta capacità disponibile",
    .reason_owner_request = "Richiesta del proprietario della Station",
    .reason_policy_change = "Modifica di policy o Camera",
    .reason_incident_isolation = "Isolare un incidente",
    .sheet_title = "Trasferisci la custodia del Passage",
    .sheet_intro =
        "Trasferisci il Passage in pausa e il suo esatto lavoro rimanente a un'altra "
        "Station e Camera.",
    .target_heading = "Station e Camera di destinazione",
    .target_hint = "Sono mostrati solo gli ambienti attivi con protocollo v2 che puoi usare.",
    .remaining_heading = "Lavoro rimanente",
    .remaining_hint =
        "Controlla e includi esplicitamente ogni passo rimanente del piano. Tarno "
        "rifiuta un insieme obsoleto o parziale.",
    .include_all = "Includi tutti i passi rimanenti",
    .reason_heading = "Motivo",
    .reason_hint = "Perché la custodia deve cambiare?",
    .step_prepare = "Prepara",
    .step_review = "Controlla il passaggio",
    .review_heading = "Conferma il passaggio esatto",
    .back = "Indietro",
    .acknowledgement =
        "Comprendo che dopo il rilascio dell'origine non è possibile tornare alla "
        "Station di origine.",
    .irreversible_note =
        "Il rilascio dell'origine è irreversibile. Il nuovo lavoro resta bloccato "
        "finché la Station di destinazione non accetta e Tarno non conferma la "
        "successiva epoca di custodia.",
    .start = "Avvia passaggio",
    .starting = "Avvio del passaggio...",
    .close = "Chiudi",
    .custody_epoch = "Epoca di custodia",
    .checkpoint = "Checkpoint",
    .error_target = "Scegli una Station e una Camera di destinazione.",
    .error_steps = "Includi ogni passo rimanente del piano prima di continuare.",
    .error_reason = "Aggiungi un motivo per questo passaggio di custodia.",
    .error_plan_changed =
        "Il piano del Passage è cambiato. Chiudi questo pannello e controlla il "
        "lavoro rimanente attuale.",
    .timeline_heading = "Cronologia della custodia",
    .no_handoffs = "Nessun passaggio di custodia per questo Passage.",
    .source_station = "Station di origine",
    .offer = "Offerta",
    .commit = "Conferma",
    .pending = "In attesa",
    .expires = "Scade",
    .source_signature = "Firma dell'origine",
    .target_signature = "Firma della destinazione",
    .verified = "Verificata",
    .owner_decision = "Decisione del proprietario della Station",
    .waiting_source = "In attesa del rilascio da parte del proprietario di origine sulla Station.",
    .waiting_target =
        "L'origine non può riprendere. In attesa dell'accettazione del proprietario "
        "di destinazione sulla Station.",
    .cancel_note =
        "L'annullamento è possibile solo prima che la Station di origine rilasci la "
        "custodia.",
    .cancel_handoff = "Annulla passaggio",
    .confirm_cancellation = "Conferma annullamento",
    .not_verified = "Non verificata",
    .move_custody = "Sposta la custodia",
    .pause_before_moving = "Metti in pausa questo Passage prima di spostare la custodia.",
    .refresh_failed = "Non è stato possibile aggiornare i dettagli del passaggio: {}. Quanto mostrato potrebbe non essere aggiornato.",
    .no_longer_movable =
        "Questo Passage non può più spostare la custodia come mostrato qui. Chiudi questo pannello e verificane lo stato attuale.",
};

// The sheet shows error_plan_changed when the error text of a failed call contains the English
// words "Passage plan changed". That match looks at the error and not at this copy, so the
// translation can be reworded without touching it. Station and Passage are not declined; the words
// around them carry the case, as in "Station źródłowej" against "Station źródłowa". A changed
// sentence may therefore need new endings on the adjectives alone. verified and not_verified are
// impersonal forms without gender, unlike their French, Spanish and Italian counterparts. The
// "nie" after "dopóki" belongs to "until" and has to stay.
const CustodyCopy PL{
    .status_offered = "Przygotuj",
    .status_source_released = "Źródło zwolnione",
    .status_target_accepted = "Cel zaakceptowany",
    .status_committed = "Zatwierdzono",
    .status_failed = "Niepowodzenie",
    .reason_station_maintenance = "Konserwacja Station źródłowej",
    .reason_capacity_rebalance = "Przenieś dostępną pojemność",
    .reason_owner_request = "Prośba właściciela Station",
    .reason_policy_change = "Zmiana zasad lub Komory",
    .reason_incident_isolation = "Odizoluj incydent",
    .sheet_title = "Przenieś pieczę nad Passage",
    .sheet_intro =
        "Przenieś wstrzymany Passage wraz z dokładną pozostałą pracą do innej Station "
        "i Komory.",
    .target_heading = "Docelowa Station i Komora",
    .target_hint =
        "Pokazywane są tylko aktywne środowiska protokołu v2, z których możesz "
        "korzystać.",
    .remaining_heading = "Pozostała praca",
    .remaining_hint =
        "Sprawdź i jawnie uwzględnij każdy pozostały krok planu. Tarno odrzuca "
        "nieaktualny lub niepełny zestaw.",
    .include_all = "Uwzględnij wszystkie pozostałe kroki",
    .reason_heading = "Powód",
    .reason_hint = "Dlaczego piecza musi się zmienić?",
    .step_prepare = "Przygotuj",
    .step_review = "Sprawdź przekazanie",
    .review_heading = "Potwierdź dokładne przekazanie",
    .back = "Wstecz",
    .acknowledgement =
        "Rozumiem, że po zwolnieniu przez źródło nie ma powrotu do Station "
        "źródłowej.",
    .irreversible_note =
        "Zwolnienie przez źródło jest nieodwracalne. Nowa praca pozostaje "
        "zablokowana, dopóki docelowa Station nie zaakceptuje, a Tarno nie "
        "zatwierdzi kolejnej epoki pieczy.",
    .start = "Rozpocznij przekazanie",
    .starting = "Rozpoczynanie przekazania...",
    .close = "Zamknij",
    .custody_epoch = "Epoka pieczy",
    .checkpoint = "Punkt kontrolny",
    .error_target = "Wybierz docelową Station i Komorę.",
    .error_steps = "Uwzględnij każdy pozostały krok planu, zanim przejdziesz dalej.",
    .error_reason = "Podaj powód tego przekazania pieczy.",
    .error_plan_changed =
        "Plan Passage się zmienił. Zamknij ten panel i sprawdź aktualną "
        "pozostałą pracę.",
    .timeline_heading = "Oś czasu pieczy",
    .no_handoffs = "Brak przekazań pieczy dla tego Passage.",
    .source_station = "Station źródłowa",
    .offer = "Oferta",
    .commit = "Zatwierdzenie",
    .pending = "Oczekuje",
    .expires = "Wygasa",
    .source_signature = "Podpis źródła",
    .target_signature = "Podpis celu",
    .verified = "Zweryfikowano",
    .owner_decision = "Decyzja właściciela Station",
    .waiting_source = "Oczekiwanie na zwolnienie przez właściciela źródła na Station.",
    .waiting_target =
        "Źródło nie może wznowić pracy. Oczekiwanie na akceptację przez "
        "właściciela celu na Station.",
    .cancel_note =
        "Anulowanie jest możliwe tylko przed zwolnieniem pieczy przez Station "
        "źródłową.",
    .cancel_handoff = "Anuluj przekazanie",
    .confirm_cancellation = "Potwierdź anulowanie",
    .not_verified = "Niezweryfikowano",
    .move_custody = "Przenieś pieczę",
    .pause_before_moving = "Wstrzymaj ten Passage przed przeniesieniem pieczy.",
    .refresh_failed = "Nie udało się odświeżyć szczegółów przekazania: {}. Pokazane dane mogą być nieaktualne.",
    .no_longer_movable =
        "Ten Passage nie może już przenieść pieczy tak, jak pokazano tutaj. Zamknij ten panel i sprawdź jego bieżący stan.",
};

// target_heading does four jobs in the sheet: section heading, placeholder of the select, its
// accessible name and a row label in the review. reason_heading serves as heading, accessible name
// and row label, and reason_hint as both the line under that heading and a placeholder, so each
// text must read well in all its places. cancel_note and waiting_target describe two sides of one
// boundary: cancelling is possible until the source releases custody, and after that the source
// cannot resume. Keep them consistent when either changes. "Bron-Station" has its capital B only
// as a label; inside a sentence it is "bron-Station".
const CustodyCopy NL{
    .status_offered = "Voorbereiden",
    .status_source_released = "Bron vrijgegeven",
    .status_target_accepted = "Doel geaccepteerd",
    .status_committed = "Vastgelegd",
    .status_failed = "Mislukt",
    .reason_station_maintenance = "Onderhoud van bron-Station",
    .reason_capacity_rebalance = "Beschikbare capaciteit verplaatsen",
    .reason_owner_request = "Verzoek van Station-eigenaar",
    .reason_policy_change = "Beleids- of Kamerwijziging",
    .reason_incident_isolation = "Een incident isoleren",
    .sheet_title = "Passage-bewaring overdragen",
    .sheet_intro =
        "Draag de gepauzeerde Passage en het exacte resterende werk over aan een "
        "andere Station en Kamer.",
    .target_heading = "Doel-Station en -Kamer",
    .target_hint =
        "Alleen actieve omgevingen met protocol v2 die je mag gebruiken worden "
        "getoond.",
    .remaining_heading = "Resterend werk",
    .remaining_hint =
        "Controleer elke resterende planstap en neem die uitdrukkelijk op. Tarno "
        "weigert een verouderde of onvolledige set.",
    .include_all = "Alle resterende stappen opnemen",
    .reason_heading = "Reden",
    .reason_hint = "Waarom moet de bewaring wisselen?",
    .step_prepare = "Voorbereiden",
    .step_review = "Overdracht controleren",
    .review_heading = "Bevestig de exacte overdracht",
    .back = "Terug",
    .acknowledgement =
        "Ik begrijp dat er na vrijgave door de bron geen terugweg naar de "
        "bron-Station is.",
    .irreversible_note =
        "Vrijgave door de bron is onomkeerbaar. Nieuw werk blijft geblokkeerd "
        "tot de doel-Station accepteert en Tarno het volgende bewaringstijdperk "
        "vastlegt.",
    .start = "Overdracht starten",
    .starting = "Overdracht wordt gestart...",
    .close = "Sluiten",
    .custody_epoch = "Bewaringstijdperk",
    .checkpoint = "Controlepunt",
    .error_target = "Kies een doel-Station en -Kamer.",
    .error_steps = "Neem elke resterende planstap op voordat je verdergaat.",
    .error_reason = "Geef een reden voor deze bewaringsoverdracht.",
    .error_plan_changed =
        "Het Passage-plan is gewijzigd. Sluit dit paneel en controleer het "
        "huidige resterende werk.",
    .timeline_heading = "Bewaringstijdlijn",
    .no_handoffs = "Geen bewaringsoverdrachten voor deze Passage.",
    .source_station = "Bron-Station",
    .offer = "Aanbod",
    .commit = "Vastlegging",
    .pending = "In afwachting",
    .expires = "Verloopt",
    .source_signature = "Handtekening van de bron",
    .target_signature = "Handtekening van het doel",
    .verified = "Geverifieerd",
    .owner_decision = "Beslissing van de Station-eigenaar",
    .waiting_source = "Wachten op vrijgave door de broneigenaar op de Station.",
    .waiting_target =
        "De bron kan niet hervatten. Wachten op acceptatie door de doeleigenaar op "
        "de Station.",
    .cancel_note = "Annuleren kan alleen voordat de bron-Station de bewaring vrijgeeft.",
    .cancel_handoff = "Overdracht annuleren",
    .confirm_cancellation = "Annulering bevestigen",
    .not_verified = "Niet geverifieerd",
    .move_custody = "Bewaring verplaatsen",
    .pause_before_moving = "Pauzeer deze Passage voordat je de bewaring verplaatst.",
    .refresh_failed = "De details van de overdracht konden niet worden vernieuwd: {}. Wat je ziet is mogelijk verouderd.",
    .no_longer_movable =
        "Deze Passage kan de bewaring niet meer verplaatsen zoals hier getoond. Sluit dit paneel en bekijk de huidige status.",
};

// The entries are plain pointers and a CustodyCopy has no field that names its language, so only
// the place in this list ties a table to a language. All entries have the same type: swapping &ES
// and &IT would still compile and would give Spanish readers the Italian texts. A new language
// needs its own constant, an extern declaration in the header and an entry here at the matching
// place. The extern declarations matter for linking too, because a const object at namespace scope
// is otherwise private to its source file and other code could not refer to TABLE.
const i18n::CopyTable<CustodyCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

// Serves code that has a Lang at hand but no Scope; the components get their texts through
// i18n::use_copy instead. It returns a reference, so no table is copied, and the caller must not
// expect to change the texts through it. The choice is left entirely to copy_for, with no fallback
// added here, so a language without an entry is handled by whatever rule copy_for applies. Both
// ways of access start from TABLE, which keeps them on the same set of texts.
const CustodyCopy& get(i18n::Lang lang) {
  return i18n::copy_for(lang, TABLE);
}

}  // namespace tarno::ui::chat::custody_copy
