/*
 * Holds the fixed wording of the Task Contract review dialog as one constant object per language,
 * seven in all, gathered at the end into a single lookup table. There is no logic here: the
 * objects fill the same fields in the same order, so a reader of the table can swap one language
 * for another without changing how it uses a field. The strings contain no placeholders, so
 * counts, durations, hashes and other live values have to be joined to them by the code that shows
 * them. A new field therefore needs seven entries, and a new language needs both an object and a
 * place in the table.
 */
#include "ui/chat/composer/task_review_copy.hpp"

namespace tarno::ui::chat::task_review_copy {

// Designated initializers must follow the declaration order of the struct's members, so a new
// entry goes at the matching position and not at the end. A field left out still compiles and
// falls back to its default, which is why a forgotten entry shows up as missing text and not as a
// build error. Long texts are adjacent literals that the compiler joins with nothing between them,
// so the space before each closing quote matters: "No Task action " and "starts before" become "No
// Task action starts before", and without that space they would read "actionstarts". The intro
// promises two confirmations: accept_and_prepare is the first, start or schedule the second.
const TaskReviewCopy EN{
    .title = "Review Task Contract",
    .intro =
        "Accept the exact Contract, then review its policy-checked plan. No Task action "
        "starts before your second confirmation.",
    .intended_outcome = "Intended outcome",
    .environment = "Environment",
    .cloud_only = "Cloud only",
    .unavailable = "Unavailable",
    .skills = "Skills",
    .no_skills = "No Skills selected",
    .sources = "Sources",
    .sources_selected = "selected",
    .no_sources = "No Sources selected",
    .capabilities = "Capabilities",
    .no_capabilities = "No Skill capabilities requested",
    .data_leaving = "Data leaving the environment",
    .local_inference =
        "Station-local inference. The Contract pins the exact binding and returns "
        "only the result through this Tarno Passage; the endpoint remains private.",
    .model_output = "Only output needed by the selected model, through Tarno protection",
    .budget = "Budget",
    .timing = "Timing",
    .verification = "Verification",
    .owner_reviews = "The Station owner reviews the final response and tool results",
    .requester_reviews = "The requester reviews the final response and tool results",
    .approvals = "Approvals",
    .shared_approvals =
        "On a shared Station, requester and Station owner each decide their own exact Gate.",
    .gate_stops = "Sensitive actions stop for an applicable Gate",
    .rollback = "Rollback",
    .start_after_review = "Start after review",
    .start_within = "Start within",
    .priority = "Priority",
    .normal = "Normal",
    .background = "Background",
    .urgent = "Urgent",
    .if_missed = "If the start window is missed",
    .expire = "Expire without acting",
    .require_review = "Pause for my review",
    .wait_for_next_window = "Wait for the next exact Station window",
    .hash = "Hash",
    .risk = "Risk",
    .attempts = "Attempts",
    .policy_preflight = "Policy preflight",
    .preflight_intro = "The exact Contract is accepted. No Task action has started yet.",
    .eligible = "Eligible to start",
    .blocked = "Blocked",
    .authorized_tools = "Authorized tools",
    .acceptance_statement = "Acceptance statement",
    .must_resolve = "Must be resolved",
    .warnings = "Warnings",
    .passage_plan = "Passage plan",
    .plan_intro = "Review the bounded steps Tarno will execute and verify.",
    .planned_by = "Planned by",
    .keep_editing = "Keep Editing",
    .accept_and_prepare = "Accept Contract & Prepare Plan",
    .preparing = "Preparing plan…",
    .start = "Start Passage",
    .starting = "Starting Passage…",
    .schedule = "Schedule Passage",
    .scheduling = "Scheduling Passage…",
    .prepare_eligible_plan = "Prepare and review an eligible plan before starting this Passage.",
    .policy_changed = "Task policy changed. Review the updated preflight before starting.",
};

// Addresses the user as "vous", so instructions use forms such as "Acceptez" and "Vérifiez", while
// button labels are infinitives such as "Démarrer le Passage". The word in sources_selected
// carries "(s)" because the string cannot know the count it stands beside, and so it suits one
// Source as well as several. Gate and Station stay in English and both are treated as feminine
// ("leur propre Gate exacte", "une Station partagée"), so new sentences need feminine articles and
// adjectives. Skills are translated here, as "Compétences", and no_skills and no_capabilities have
// to keep using that same noun.
const TaskReviewCopy FR{
    .title = "Vérifier le Contrat de la Tâche",
    .intro =
        "Acceptez le Contrat exact, puis vérifiez son plan contrôlé par la politique. Aucune "
        "action de la Tâche ne démarre avant votre seconde confirmation.",
    .intended_outcome = "Résultat attendu",
    .environment = "Environnement",
    .cloud_only = "Cloud uniquement",
    .unavailable = "Indisponible",
    .skills = "Compétences",
    .no_skills = "Aucune Compétence sélectionnée",
    .sources = "Sources",
    .sources_selected = "sélectionnée(s)",
    .no_sources = "Aucune Source sélectionnée",
    .capabilities = "Capacités",
    .no_capabilities = "Aucune capacité de Compétence demandée",
    .data_leaving = "Données quittant l'environnement",
    .local_inference =
        "Inférence locale à la Station. Le Contrat fixe la liaison exacte et ne "
        "renvoie que le résultat via ce Passage Tarno ; le point d'accès reste "
        "privé.",
    .model_output = "Uniquement la sortie nécessaire au modèle choisi, sous la protection de Tarno",
    .budget = "Budget",
    .timing = "Calendrier",
    .verification = "Vérification",
    .owner_reviews =
        "Le propriétaire de la Station vérifie la réponse finale et les résultats "
        "des outils",
    .requester_reviews = "Le demandeur vérifie la réponse finale et les résultats des outils",
    .approvals = "Approbations",
    .shared_approvals =
        "Sur une Station partagée, le demandeur et le propriétaire de la Station "
        "décident chacun de leur propre Gate exacte.",
    .gate_stops = "Les actions sensibles s'arrêtent à une Gate applicable",
    .rollback = "Annulation",
    .start_after_review = "Démarrer après vérification",
    .start_within = "Démarrer dans",
    .priority = "Priorité",
    .normal = "Normale",
    .background = "Arrière-plan",
    .urgent = "Urgente",
    .if_missed = "Si la fenêtre de démarrage est manquée",
    .expire = "Expirer sans agir",
    .require_review = "Attendre ma vérification",
    .wait_for_next_window = "Attendre la prochaine fenêtre exacte de la Station",
    .hash = "Empreinte",
    .risk = "Risque",
    .attempts = "Tentatives",
    .policy_preflight = "Contrôle préalable de la politique",
    .preflight_intro =
        "Le Contrat exact est accepté. Aucune action de la Tâche n'a encore démarré.",
    .eligible = "Prêt à démarrer",
    .blocked = "Bloqué",
    .authorized_tools = "Outils autorisés",
    .acceptance_statement = "Critère d'acceptation",
    .must_resolve = "À résoudre",
    .warnings = "Avertissements",
    .passage_plan = "Plan du Passage",
    .plan_intro = "Vérifiez les étapes bornées que Tarno exécutera et vérifiera.",
    .planned_by = "Planifié par",
    .keep_editing = "Continuer à modifier",
    .accept_and_prepare = "Accepter le Contrat et préparer le plan",
    .preparing = "Préparation du plan…",
    .start = "Démarrer le Passage",
    .starting = "Démarrage du Passage…",
    .schedule = "Planifier le Passage",
    .scheduling = "Planification du Passage…",
    .prepare_eligible_plan =
        "Préparez et vérifiez un plan admissible avant de démarrer ce Passage.",
    .policy_changed =
        "La politique de la Tâche a changé. Vérifiez le contrôle préalable mis à "
        "jour avant de démarrer.",
};

// Uses the formal "Sie" throughout, and infinitives for buttons ("Passage starten"). Station is
// feminine and Gate is neuter ("einer geteilten Station", "ihr eigenes genaues Gate"), which
// decides the endings around them. The label in start_within ends in "von", so it reads as the
// front half of a phrase and a duration placed after it has to be in the dative. "planen" serves
// two meanings: planned_by names who drew up the plan, while schedule offers to run the Passage
// later. Skills stays in English, and compounds with it take a hyphen, as in "Skill-Fähigkeiten".
const TaskReviewCopy DE{
    .title = "Aufgabenvertrag prüfen",
    .intro =
        "Akzeptieren Sie den genauen Vertrag und prüfen Sie dann seinen von der Richtlinie "
        "geprüften Plan. Keine Aktion der Aufgabe beginnt vor Ihrer zweiten Bestätigung.",
    .intended_outcome = "Gewünschtes Ergebnis",
    .environment = "Umgebung",
    .cloud_only = "Nur Cloud",
    .unavailable = "Nicht verfügbar",
    .skills = "Skills",
    .no_skills = "Keine Skills ausgewählt",
    .sources = "Quellen",
    .sources_selected = "ausgewählt",
    .no_sources = "Keine Quellen ausgewählt",
    .capabilities = "Fähigkeiten",
    .no_capabilities = "Keine Skill-Fähigkeiten angefordert",
    .data_leaving = "Daten, die die Umgebung verlassen",
    .local_inference =
        "Inferenz auf der Station. Der Vertrag legt die genaue Bindung fest und "
        "gibt nur das Ergebnis über diese Tarno-Passage zurück; der Endpunkt "
        "bleibt privat.",
    .model_output = "Nur die vom gewählten Modell benötigte Ausgabe, unter dem Schutz von Tarno",
    .budget = "Budget",
    .timing = "Zeitpunkt",
    .verification = "Prüfung",
    .owner_reviews =
        "Der Eigentümer der Station prüft die endgültige Antwort und die Werkzeugergebnisse",
    .requester_reviews = "Der Anfragende prüft die endgültige Antwort und die Werkzeugergebnisse",
    .approvals = "Freigaben",
    .shared_approvals =
        "Auf einer geteilten Station entscheiden Anfragender und Eigentümer der "
        "Station jeweils über ihr eigenes genaues Gate.",
    .gate_stops = "Sensible Aktionen halten an einem zutreffenden Gate an",
    .rollback = "Rücknahme",
    .start_after_review = "Nach der Prüfung starten",
    .start_within = "Starten innerhalb von",
    .priority = "Priorität",
    .normal = "Normal",
    .background = "Hintergrund",
    .urgent = "Dringend",
    .if_missed = "Wenn das Startfenster verpasst wird",
    .expire = "Ohne Aktion verfallen",
    .require_review = "Für meine Prüfung anhalten",
    .wait_for_next_window = "Auf das nächste genaue Fenster der Station warten",
    .hash = "Hash",
    .risk = "Risiko",
    .attempts = "Versuche",
    .policy_preflight = "Richtlinien-Vorprüfung",
    .preflight_intro =
        "Der genaue Vertrag ist akzeptiert. Noch hat keine Aktion der Aufgabe begonnen.",
    .eligible = "Startbereit",
    .blocked = "Blockiert",
    .authorized_tools = "Freigegebene Werkzeuge",
    .acceptance_statement = "Abnahmebedingung",
    .must_resolve = "Muss behoben werden",
    .warnings = "Warnungen",
    .passage_plan = "Plan der Passage",
    .plan_intro = "Prüfen Sie die begrenzten Schritte, die Tarno ausführt und überprüft.",
    .planned_by = "Geplant von",
    .keep_editing = "Weiter bearbeiten",
    .accept_and_prepare = "Vertrag akzeptieren und Plan vorbereiten",
    .preparing = "Plan wird vorbereitet…",
    .start = "Passage starten",
    .starting = "Passage wird gestartet…",
    .schedule = "Passage planen",
    .scheduling = "Passage wird geplant…",
    .prepare_eligible_plan =
        "Bereiten Sie einen zulässigen Plan vor und prüfen Sie ihn, bevor Sie diese Passage "
        "starten.",
    .policy_changed =
        "Die Richtlinie der Aufgabe hat sich geändert. Prüfen Sie die aktualisierte "
        "Vorprüfung vor dem Start.",
};

// Addresses the user as "usted" ("Acepte", "Revise"), with infinitives on the buttons. Skill,
// Station and Gate keep their English form and are feminine, hence "Ninguna Skill seleccionada"
// and "una Gate aplicable". The word in sources_selected is feminine plural to agree with
// "Fuentes", so changing that noun means checking this word too. Scheduling is "Programar" while
// planned_by is "Planificado por"; keeping the verbs apart lets the user tell a Passage set for
// later from a plan that has been drawn up. "Pasaje" is the fixed term for a Passage and recurs in
// the plan heading, the buttons and the longer sentences.
const TaskReviewCopy ES{
    .title = "Revisar el Contrato de la Tarea",
    .intro =
        "Acepte el Contrato exacto y luego revise su plan comprobado por la política. "
        "Ninguna acción de la Tarea empieza antes de su segunda confirmación.",
    .intended_outcome = "Resultado previsto",
    .environment = "Entorno",
    .cloud_only = "Solo nube",
    .unavailable = "No disponible",
    .skills = "Skills",
    .no_skills = "Ninguna Skill seleccionada",
    .sources = "Fuentes",
    .sources_selected = "seleccionadas",
    .no_sources = "Ninguna Fuente seleccionada",
    .capabilities = "Capacidades",
    .no_capabilities = "No se solicitan capacidades de Skill",
    .data_leaving = "Datos que salen del entorno",
    .local_inference =
        "Inferencia local en la Station. El Contrato fija el enlace exacto y solo "
        "devuelve el resultado a través de este Pasaje de Tarno; el punto de "
        "acceso sigue siendo privado.",
    .model_output = "Solo la salida que necesita el modelo elegido, bajo la protección de Tarno",
    .budget = "Presupuesto",
    .timing = "Momento",
    .verification = "Verificación",
    .owner_reviews =
        "El propietario de la Station revisa la respuesta final y los resultados de "
        "las herramientas",
    .requester_reviews =
        "El solicitante revisa la respuesta final y los resultados de las herramientas",
    .approvals = "Aprobaciones",
    .shared_approvals =
        "En una Station compartida, el solicitante y el propietario de la Station "
        "deciden cada uno su propia Gate exacta.",
    .gate_stops = "Las acciones sensibles se detienen ante una Gate aplicable",
    .rollback = "Reversión",
    .start_after_review = "Empezar tras la revisión",
    .start_within = "Empezar dentro de",
    .priority = "Prioridad",
    .normal = "Normal",
    .background = "Segundo plano",
    .urgent = "Urgente",
    .if_missed = "Si se pierde la ventana de inicio",
    .expire = "Caducar sin actuar",
    .require_review = "Pausar para mi revisión",
    .wait_for_next_window = "Esperar a la siguiente ventana exacta de la Station",
    .hash = "Hash",
    .risk = "Riesgo",
    .attempts = "Intentos",
    .policy_preflight = "Comprobación previa de la política",
    .preflight_intro =
        "El Contrato exacto está aceptado. Todavía no ha empezado ninguna acción de la Tarea.",
    .eligible = "Listo para empezar",
    .blocked = "Bloqueado",
    .authorized_tools = "Herramientas autorizadas",
    .acceptance_statement = "Criterio de aceptación",
    .must_resolve = "Debe resolverse",
    .warnings = "Advertencias",
    .passage_plan = "Plan del Pasaje",
    .plan_intro = "Revise los pasos acotados que Tarno ejecutará y verificará.",
    .planned_by = "Planificado por",
    .keep_editing = "Seguir editando",
    .accept_and_prepare = "Aceptar el Contrato y preparar el plan",
    .preparing = "Preparando el plan…",
    .start = "Iniciar Pasaje",
    .starting = "Iniciando el Pasaje…",
    .schedule = "Programar Pasaje",
    .scheduling = "Programando el Pasaje…",
    .prepare_eligible_plan = "Prepare y revise un plan admisible antes de iniciar este Pasaje.",
    .policy_changed =
        "La política de la Tarea ha cambiado. Revise la comprobación previa "
        "actualizada antes de empezar.",
};

// Speaks to the user as "tu", and its buttons are imperatives ("Avvia Passaggio") where French,
// German, Spanish and Dutch use infinitives; "Accetta" in the intro and on the button is the same
// form. Gate is masculine here ("un Gate applicabile") but feminine in the French and Spanish
// texts, so endings cannot be carried over from those. Skill is feminine and does not change in
// the plural, which is why the heading is "Skill" and the empty case "Nessuna Skill selezionata".
// The word "policy" is left in English, and policy_changed points back to the section by repeating
// "verifica preliminare" from its heading.
const TaskReviewCopy IT{
    .title = "Rivedi il Contratto dell'Attività",
    .intro =
        "Accetta il Contratto esatto, poi rivedi il suo piano verificato dalla policy. "
        "Nessuna azione dell'Attività parte prima della tua seconda conferma.",
    .intended_outcome = "Risultato atteso",
    .environment = "Ambiente",
    .cloud_only = "Solo cloud",
    .unavailable = "Non disponibile",
    .skills = "Skill",
    .no_skills = "Nessuna Skill selezionata",
    .sources = "Fonti",
    .sources_selected = "selezionate",
    .no_sources = "Nessuna Fonte selezionata",
    .capabilities = "Capacità",
    .no_capabilities = "Nessuna capacità di Skill richiesta",
    .data_leaving = "Dati che lasciano l'ambiente",
    .local_inference =
        "Inferenza locale sulla Station. Il Contratto fissa il collegamento esatto "
        "e restituisce solo il risultato tramite questo Passaggio Tarno; l'endpoint "
        "resta privato.",
    .model_output = "Solo l'output necessario al modello scelto, con la protezione di Tarno",
    .budget = "Budget",
    .timing = "Tempistica",
    .verification = "Verifica",
    .owner_reviews =
        "Il proprietario della Station rivede la risposta finale e i risultati degli "
        "strumenti",
    .requester_reviews = "Il richiedente rivede la risposta finale e i risultati degli strumenti",
    .approvals = "Approvazioni",
    .shared_approvals =
        "Su una Station condivisa, richiedente e proprietario della Station "
        "decidono ciascuno il proprio Gate esatto.",
    .gate_stops = "Le azioni sensibili si fermano a un Gate applicabile",
    .rollback = "Ripristino",
    .start_after_review = "Avvia dopo la revisione",
    .start_within = "Avvia entro",
    .priority = "Priorità",
    .normal = "Normale",
    .background = "In background",
    .urgent = "Urgente",
    .if_missed = "Se la finestra di avvio viene persa",
    .expire = "Scadi senza agire",
    .require_review = "Metti in pausa per la mia revisione",
    .wait_for_next_window = "Attendi la prossima finestra esatta della Station",
    .hash = "Hash",
    .risk = "Rischio",
    .attempts = "Tentativi",
    .policy_preflight = "Verifica preliminare della policy",
    .preflight_intro =
        "Il Contratto esatto è accettato. Nessuna azione dell'Attività è ancora partita.",
    .eligible = "Pronto per l'avvio",
    .blocked = "Bloccato",
    .authorized_tools = "Strumenti autorizzati",
    .acceptance_statement = "Criterio di accettazione",
    .must_resolve = "Da risolvere",
    .warnings = "Avvisi",
    .passage_plan = "Piano del Passaggio",
    .plan_intro = "Rivedi i passi delimitati che Tarno eseguirà e verificherà.",
    .planned_by = "Pianificato da",
    .keep_editing = "Continua a modificare",
    .accept_and_prepare = "Accetta il Contratto e prepara il piano",
    .preparing = "Preparazione del piano…",
    .start = "Avvia Passaggio",
    .starting = "Avvio del Passaggio…",
    .schedule = "Pianifica Passaggio",
    .scheduling = "Pianificazione del Passaggio…",
    .prepare_eligible_plan = "Prepara e rivedi un piano idoneo prima di avviare questo Passaggio.",
    .policy_changed =
        "La policy dell'Attività è cambiata. Rivedi la verifica preliminare "
        "aggiornata prima di avviare.",
};

// Uses informal singular imperatives for instructions and buttons alike ("Zaakceptuj", "Uruchom").
// Nouns change with case, so a term cannot be swapped by plain search and replace: a Passage is
// "Przejście" on the start button but "Przejścia" in the plan heading and in the starting label,
// and Skills appear as "Skille" and "Skilli". Station and Gate are left uninflected, and the
// adjective beside them carries the case instead, as in "na współdzielonej Station" and
// "odpowiednim Gate". Capabilities are worded as "Uprawnienia", meaning permissions, and
// no_capabilities has to keep the same noun so that heading and empty text match.
const TaskReviewCopy PL{
    .title = "Przejrzyj Kontrakt Zadania",
    .intro =
        "Zaakceptuj dokładny Kontrakt, a potem przejrzyj jego plan sprawdzony przez "
        "zasady. Żadna akcja Zadania nie rusza przed drugim potwierdzeniem.",
    .intended_outcome = "Zamierzony wynik",
    .environment = "Środowisko",
    .cloud_only = "Tylko chmura",
    .unavailable = "Niedostępne",
    .skills = "Skille",
    .no_skills = "Nie wybrano Skilli",
    .sources = "Źródła",
    .sources_selected = "wybrane",
    .no_sources = "Nie wybrano Źródeł",
    .capabilities = "Uprawnienia",
    .no_capabilities = "Nie zażądano uprawnień Skilli",
    .data_leaving = "Dane opuszczające środowisko",
    .local_inference =
        "Wnioskowanie lokalne na Station. Kontrakt przypina dokładne powiązanie i "
        "zwraca tylko wynik przez to Przejście Tarno; punkt końcowy pozostaje "
        "prywatny.",
    .model_output = "Tylko dane potrzebne wybranemu modelowi, pod ochroną Tarno",
    .budget = "Budżet",
    .timing = "Termin",
    .verification = "Weryfikacja",
    .owner_reviews = "Właściciel Station sprawdza końcową odpowiedź i wyniki narzędzi",
    .requester_reviews = "Zlecający sprawdza końcową odpowiedź i wyniki narzędzi",
    .approvals = "Zatwierdzenia",
    .shared_approvals =
        "Na współdzielonej Station zlecający i właściciel Station decydują każdy o "
        "własnym dokładnym Gate.",
    .gate_stops = "Wrażliwe akcje zatrzymują się na odpowiednim Gate",
    .rollback = "Wycofanie",
    .start_after_review = "Uruchom po przeglądzie",
    .start_within = "Uruchom w ciągu",
    .priority = "Priorytet",
    .normal = "Normalny",
    .background = "W tle",
    .urgent = "Pilny",
    .if_missed = "Jeśli okno startu zostanie pominięte",
    .expire = "Wygaś bez działania",
    .require_review = "Wstrzymaj do mojego przeglądu",
    .wait_for_next_window = "Czekaj na następne dokładne okno Station",
    .hash = "Skrót",
    .risk = "Ryzyko",
    .attempts = "Próby",
    .policy_preflight = "Wstępna kontrola zasad",
    .preflight_intro =
        "Dokładny Kontrakt jest zaakceptowany. Żadna akcja Zadania jeszcze się nie zaczęła.",
    .eligible = "Gotowe do startu",
    .blocked = "Zablokowane",
    .authorized_tools = "Dozwolone narzędzia",
    .acceptance_statement = "Kryterium akceptacji",
    .must_resolve = "Do rozwiązania",
    .warnings = "Ostrzeżenia",
    .passage_plan = "Plan Przejścia",
    .plan_intro = "Przejrzyj ograniczone kroki, które Tarno wykona i sprawdzi.",
    .planned_by = "Zaplanowane przez",
    .keep_editing = "Kontynuuj edycję",
    .accept_and_prepare = "Zaakceptuj Kontrakt i przygotuj plan",
    .preparing = "Przygotowywanie planu…",
    .start = "Uruchom Przejście",
    .starting = "Uruchamianie Przejścia…",
    .schedule = "Zaplanuj Przejście",
    .scheduling = "Planowanie Przejścia…",
    .prepare_eligible_plan =
        "Przygotuj i przejrzyj dopuszczalny plan przed uruchomieniem tego Przejścia.",
    .policy_changed =
        "Zasady Zadania się zmieniły. Przejrzyj zaktualizowaną kontrolę wstępną "
        "przed startem.",
};

// Addresses the user with the informal "je". Station is neuter ("het Station"), which gives "een
// gedeeld Station" without the usual "-e" on the adjective. A Passage is "Doorvaart" in the
// buttons, the plan heading and the longer sentences, so a change of term has to reach them
// together. policy_changed sends the reader to the "controle vooraf", the wording of the
// policy_preflight heading "Beleidscontrole vooraf"; if the heading is renamed, that sentence must
// follow or it will point to a section the user cannot find. The accents in "vóór" stress that
// nothing starts before the second confirmation.
const TaskReviewCopy NL{
    .title = "Taakcontract beoordelen",
    .intro =
        "Accepteer het exacte Contract en beoordeel daarna het door het beleid gecontroleerde "
        "plan. Geen enkele actie van de Taak start vóór je tweede bevestiging.",
    .intended_outcome = "Beoogd resultaat",
    .environment = "Omgeving",
    .cloud_only = "Alleen cloud",
    .unavailable = "Niet beschikbaar",
    .skills = "Skills",
    .no_skills = "Geen Skills gekozen",
    .sources = "Bronnen",
    .sources_selected = "gekozen",
    .no_sources = "Geen Bronnen gekozen",
    .capabilities = "Bevoegdheden",
    .no_capabilities = "Geen Skill-bevoegdheden gevraagd",
    .data_leaving = "Gegevens die de omgeving verlaten",
    .local_inference =
        "Inferentie op het Station. Het Contract legt de exacte koppeling vast en "
        "geeft alleen het resultaat terug via deze Tarno-Doorvaart; het eindpunt "
        "blijft privé.",
    .model_output = "Alleen uitvoer die het gekozen model nodig heeft, onder bescherming van Tarno",
    .budget = "Budget",
    .timing = "Tijdstip",
    .verification = "Controle",
    .owner_reviews =
        "De eigenaar van het Station controleert het eindantwoord en de resultaten "
        "van de hulpmiddelen",
    .requester_reviews =
        "De aanvrager controleert het eindantwoord en de resultaten van de hulpmiddelen",
    .approvals = "Goedkeuringen",
    .shared_approvals =
        "Op een gedeeld Station beslissen aanvrager en eigenaar van het Station "
        "elk over hun eigen exacte Gate.",
    .gate_stops = "Gevoelige acties stoppen bij een toepasselijke Gate",
    .rollback = "Terugdraaien",
    .start_after_review = "Starten na beoordeling",
    .start_within = "Starten binnen",
    .priority = "Prioriteit",
    .normal = "Normaal",
    .background = "Achtergrond",
    .urgent = "Dringend",
    .if_missed = "Als het startvenster wordt gemist",
    .expire = "Verlopen zonder actie",
    .require_review = "Pauzeren voor mijn beoordeling",
    .wait_for_next_window = "Wachten op het volgende exacte venster van het Station",
    .hash = "Hash",
    .risk = "Risico",
    .attempts = "Pogingen",
    .policy_preflight = "Beleidscontrole vooraf",
    .preflight_intro =
        "Het exacte Contract is geaccepteerd. Er is nog geen actie van de Taak gestart.",
    .eligible = "Klaar om te starten",
    .blocked = "Geblokkeerd",
    .authorized_tools = "Toegestane hulpmiddelen",
    .acceptance_statement = "Acceptatiecriterium",
    .must_resolve = "Moet worden opgelost",
    .warnings = "Waarschuwingen",
    .passage_plan = "Plan van de Doorvaart",
    .plan_intro = "Beoordeel de begrensde stappen die Tarno uitvoert en controleert.",
    .planned_by = "Gepland door",
    .keep_editing = "Verder bewerken",
    .accept_and_prepare = "Contract accepteren en plan voorbereiden",
    .preparing = "Plan wordt voorbereid…",
    .start = "Doorvaart starten",
    .starting = "Doorvaart wordt gestart…",
    .schedule = "Doorvaart plannen",
    .scheduling = "Doorvaart wordt gepland…",
    .prepare_eligible_plan =
        "Bereid een toegestaan plan voor en beoordeel het voordat je deze Doorvaart start.",
    .policy_changed =
        "Het beleid van de Taak is gewijzigd. Beoordeel de bijgewerkte controle "
        "vooraf voordat je start.",
};

// The order is positional: English, French, German, Spanish, Italian, Polish, Dutch. The entries
// have the same pointer type, so the compiler cannot notice two of them being swapped; exchanging
// the second and third, for example, would build cleanly and put German text in the French slot. A
// language added to the program must go at the position the table type gives it, not simply
// wherever it fits. The table stores addresses and copies no text, which is sound because the
// objects are defined at namespace scope and live until the program ends. An edit to one of them
// therefore needs no change here.
const i18n::CopyTable<TaskReviewCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::task_review_copy
