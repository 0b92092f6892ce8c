/*
 * Supplies the seven language versions of the Task panel's texts as constant records, then gathers
 * their addresses in one table. Each record fills the same struct with views over string literals,
 * so nothing is allocated or owned and the text stays valid for the whole run of the program. Code
 * that needs a text picks a record through TABLE and reads the field it wants. The header has to
 * come first: its extern declarations give these const objects external linkage, which a
 * namespace-scope const does not have by default. A new field in the struct needs a value in each
 * of the seven records.
 */
#include "ui/chat/composer/task_panel_copy.hpp"

namespace tarno::ui::chat::task_panel_copy {

const TaskPanelCopy EN{
    .environment = "Environment",
    .environment_help =
        "A Station is the computer that runs the Task. Its Chamber limits the "
        "folders and tools Tarno may use.",
    .cloud_only = "Cloud only",
    .no_local_files = "No local files or computer control",
    .skills = "Skills",
    .no_skills = "No Skills selected",
    .select_skills = "Select exact Skills",
    .skills_selected = "selected",
    .sources = "Sources",
    .no_sources = "No Sources selected",
    .sources_selected = "selected",
    .budget = "Budget",
    .skills_no_common_environment =
        "The selected Skills have no common eligible Station and Chamber.",
    .skills_load_failed = "Skills could not be loaded",
    .task_limits = "Task limits",
    .limits_note = "Set the exact ceilings that become part of this immutable Task Contract.",
    .optional = "optional",
    .cost_note = "One billing unit equals 1,000,000 provider-independent micro-units.",
    .acceptance = "Acceptance statement",
    .acceptance_note =
        "Describe one observable condition that proves the intended outcome is complete.",
    .acceptance_placeholder =
        "For example: The exported report contains every requested "
        "account and reconciles to the source total.",
    .hash = "Hash",
    .risk = "Risk",
    .data_flow = "Data flow",
    .compatible_here = "Compatible here",
    .not_compatible_here = "Not compatible here",
    .reason_platform = "platform",
    .reason_capability = "capability",
    .reason_data_flow = "data policy",
    .reason_network = "network policy",
    .reason_secret = "required secret",
    .reason_binding = "binding or version policy",
};

// French addresses the reader formally ("Fixez", "Décrivez") and translates the product terms too:
// Skills become Compétences and a Chamber a Chambre, both capitalized like Tâche. The selected
// labels use "(s)" because the record has one string for any count and no separate plural field.
// Number groups are split by spaces, and a colon takes a space before it. Accented letters take
// more than one byte in UTF-8, so the size of a view is not its letter count: "Tâche" has five
// letters and six bytes. Cutting a text by size could split a letter.
const TaskPanelCopy FR{
    .environment = "Environnement",
    .environment_help =
        "Une Station est l'ordinateur qui exécute la Tâche. Sa Chambre limite "
        "les dossiers et les outils que Tarno peut utiliser.",
    .cloud_only = "Cloud uniquement",
    .no_local_files = "Aucun fichier local ni contrôle de l'ordinateur",
    .skills = "Compétences",
    .no_skills = "Aucune Compétence sélectionnée",
    .select_skills = "Sélectionner des Compétences exactes",
    .skills_selected = "sélectionnée(s)",
    .sources = "Sources",
    .no_sources = "Aucune Source sélectionnée",
    .sources_selected = "sélectionnée(s)",
    .budget = "Budget",
    .skills_no_common_environment =
        "Les Compétences sélectionnées n'ont aucune Station ni Chambre éligible en commun.",
    .skills_load_failed = "Impossible de charger les Compétences",
    .task_limits = "Limites de la Tâche",
    .limits_note = "Fixez les plafonds exacts qui feront partie de ce Contrat de Tâche immuable.",
    .optional = "facultatif",
    .cost_note =
        "Une unité de facturation vaut 1 000 000 de micro-unités indépendantes du "
        "fournisseur.",
    .acceptance = "Critère d'acceptation",
    .acceptance_note =
        "Décrivez une condition observable qui prouve que le résultat attendu est "
        "atteint.",
    .acceptance_placeholder =
        "Par exemple : le rapport exporté contient chaque compte demandé et "
        "concorde avec le total de la source.",
    .hash = "Empreinte",
    .risk = "Risque",
    .data_flow = "Flux de données",
    .compatible_here = "Compatible ici",
    .not_compatible_here = "Incompatible ici",
    .reason_platform = "plateforme",
    .reason_capability = "capacité",
    .reason_data_flow = "politique de données",
    .reason_network = "politique réseau",
    .reason_secret = "secret requis",
    .reason_binding = "liaison ou politique de version",
};

// German uses the formal "Sie" in its instructions, so a new text should not switch to "du".
// Skills keeps its English name while Station, Kammer, Aufgabe and Quellen are the terms for the
// rest, and the compound Aufgabenvertrag stands for the Task Contract. Several values equal the
// English ones, such as "Skills", "Budget", "optional" and "Hash". They are still written out
// here, because a record holds its own copy of each text and an omitted field would be empty
// rather than English. Thousands are grouped with dots, as in 1.000.000.
const TaskPanelCopy DE{
    .environment = "Umgebung",
    .environment_help =
        "Eine Station ist der Computer, der die Aufgabe ausführt. Ihre Kammer "
        "begrenzt die Ordner und Werkzeuge, die Tarno nutzen darf.",
    .cloud_only = "Nur Cloud",
    .no_local_files = "Keine lokalen Dateien und keine Computersteuerung",
    .skills = "Skills",
    .no_skills = "Keine Skills ausgewählt",
    .select_skills = "Exakte Skills auswählen",
    .skills_selected = "ausgewählt",
    .sources = "Quellen",
    .no_sources = "Keine Quellen ausgewählt",
    .sources_selected = "ausgewählt",
    .budget = "Budget",
    .skills_no_common_environment =
        "Die ausgewählten Skills haben keine gemeinsame zulässige Station und Kammer.",
    .skills_load_failed = "Skills konnten nicht geladen werden",
    .task_limits = "Aufgabenlimits",
    .limits_note =
        "Legen Sie die exakten Obergrenzen fest, die Teil dieses unveränderlichen "
        "Aufgabenvertrags werden.",
    .optional = "optional",
    .cost_note =
        "Eine Abrechnungseinheit entspricht 1.000.000 anbieterunabhängigen "
        "Mikroeinheiten.",
    .acceptance = "Abnahmebedingung",
    .acceptance_note =
        "Beschreiben Sie eine beobachtbare Bedingung, die belegt, dass das "
        "gewünschte Ergebnis erreicht ist.",
    .acceptance_placeholder =
        "Zum Beispiel: Der exportierte Bericht enthält jedes angeforderte "
        "Konto und stimmt mit der Quellsumme überein.",
    .hash = "Hash",
    .risk = "Risiko",
    .data_flow = "Datenfluss",
    .compatible_here = "Hier kompatibel",
    .not_compatible_here = "Hier nicht kompatibel",
    .reason_platform = "Plattform",
    .reason_capability = "Fähigkeit",
    .reason_data_flow = "Datenrichtlinie",
    .reason_network = "Netzwerkrichtlinie",
    .reason_secret = "erforderliches Geheimnis",
    .reason_binding = "Bindung oder Versionsrichtlinie",
};

// Spanish speaks to the reader informally ("Fija", "Describe"). Skill stays an English word but is
// treated as feminine, and so is Fuente, which is why both selected labels read "seleccionadas"
// and both empty states begin with "Ninguna". Replacing either noun means checking the gender of
// the words around it, here and in the sentence about a common Station and Chamber. The two
// selected labels are separate fields even though they match, so one can change without the other.
const TaskPanelCopy ES{
    .environment = "Entorno",
    .environment_help =
        "Una Estación es el ordenador que ejecuta la Tarea. Su Cámara limita las "
        "carpetas y herramientas que Tarno puede usar.",
    .cloud_only = "Solo nube",
    .no_local_files = "Sin archivos locales ni control del ordenador",
    .skills = "Skills",
    .no_skills = "Ninguna Skill seleccionada",
    .select_skills = "Seleccionar Skills exactas",
    .skills_selected = "seleccionadas",
    .sources = "Fuentes",
    .no_sources = "Ninguna Fuente seleccionada",
    .sources_selected = "seleccionadas",
    .budget = "Presupuesto",
    .skills_no_common_environment =
        "Las Skills seleccionadas no tienen ninguna Estación ni Cámara apta en común.",
    .skills_load_failed = "No se pudieron cargar las Skills",
    .task_limits = "Límites de la Tarea",
    .limits_note =
        "Fija los límites exactos que formarán parte de este Contrato de Tarea "
        "inmutable.",
    .optional = "opcional",
    .cost_note =
        "Una unidad de facturación equivale a 1.000.000 de microunidades independientes "
        "del proveedor.",
    .acceptance = "Criterio de aceptación",
    .acceptance_note =
        "Describe una condición observable que demuestre que el resultado previsto "
        "está completo.",
    .acceptance_placeholder =
        "Por ejemplo: el informe exportado contiene todas las cuentas "
        "solicitadas y cuadra con el total de origen.",
    .hash = "Hash",
    .risk = "Riesgo",
    .data_flow = "Flujo de datos",
    .compatible_here = "Compatible aquí",
    .not_compatible_here = "No compatible aquí",
    .reason_platform = "plataforma",
    .reason_capability = "capacidad",
    .reason_data_flow = "política de datos",
    .reason_network = "política de red",
    .reason_secret = "secreto necesario",
    .reason_binding = "vinculación o política de versiones",
};

// Italian is informal as well ("Imposta", "Descrivi"). The borrowed word Skill does not change in
// the plural, so "Le Skill selezionate" shows the number only in the article and the participle,
// and Attività is likewise the same in both numbers. Policies are called "criterio" in the data,
// network and version reasons, a wording to keep the same across the three. The reason texts are
// lower-case fragments with no full stop, unlike the complete sentences used for the notes.
const TaskPanelCopy IT{
    .environment = "Ambiente",
    .environment_help =
        "Una Stazione è il computer che esegue l'Attività. La sua Camera limita "
        "le cartelle e gli strumenti che Tarno può usare.",
    .cloud_only = "Solo cloud",
    .no_local_files = "Nessun file locale né controllo del computer",
    .skills = "Skill",
    .no_skills = "Nessuna Skill selezionata",
    .select_skills = "Seleziona Skill esatte",
    .skills_selected = "selezionate",
    .sources = "Fonti",
    .no_sources = "Nessuna Fonte selezionata",
    .sources_selected = "selezionate",
    .budget = "Budget",
    .skills_no_common_environment =
        "Le Skill selezionate non hanno alcuna Stazione e Camera idonea in comune.",
    .skills_load_failed = "Impossibile caricare le Skill",
    .task_limits = "Limiti dell'Attività",
    .limits_note =
        "Imposta i limiti esatti che entrano in questo Contratto dell'Attività "
        "immutabile.",
    .optional = "facoltativo",
    .cost_note =
        "Un'unità di fatturazione equivale a 1.000.000 di microunità indipendenti dal "
        "fornitore.",
    .acceptance = "Criterio di accettazione",
    .acceptance_note =
        "Descrivi una condizione osservabile che dimostri che il risultato atteso "
        "è completo.",
    .acceptance_placeholder =
        "Ad esempio: il report esportato contiene ogni conto richiesto e "
        "corrisponde al totale della fonte.",
    .hash = "Hash",
    .risk = "Rischio",
    .data_flow = "Flusso di dati",
    .compatible_here = "Compatibile qui",
    .not_compatible_here = "Non compatibile qui",
    .reason_platform = "piattaforma",
    .reason_capability = "capacità",
    .reason_data_flow = "criterio sui dati",
    .reason_network = "criterio di rete",
    .reason_secret = "segreto richiesto",
    .reason_binding = "associazione o criterio di versione",
};

// Polish inflects the product terms, so one term appears in several forms: Stacja and Stacji,
// Komora and Komory, Skille and Skilli. A search and replace on the base form would therefore miss
// some uses. "wybrane" is a single fixed form for any count, as the struct has no field per
// number. Groups of digits are split by spaces, as in French. Most of the special letters take two
// bytes in UTF-8: "Źródła" has six letters but nine bytes.
const TaskPanelCopy PL{
    .environment = "Środowisko",
    .environment_help =
        "Stacja to komputer, który wykonuje Zadanie. Jej Komora ogranicza foldery "
        "i narzędzia, których Tarno może używać.",
    .cloud_only = "Tylko chmura",
    .no_local_files = "Bez plików lokalnych i sterowania komputerem",
    .skills = "Skille",
    .no_skills = "Nie wybrano Skilli",
    .select_skills = "Wybierz dokładne Skille",
    .skills_selected = "wybrane",
    .sources = "Źródła",
    .no_sources = "Nie wybrano Źródeł",
    .sources_selected = "wybrane",
    .budget = "Budżet",
    .skills_no_common_environment = "Wybrane Skille nie mają wspólnej dozwolonej Stacji i Komory.",
    .skills_load_failed = "Nie udało się wczytać Skilli",
    .task_limits = "Limity Zadania",
    .limits_note =
        "Ustal dokładne limity, które staną się częścią tego niezmiennego Kontraktu "
        "Zadania.",
    .optional = "opcjonalnie",
    .cost_note =
        "Jedna jednostka rozliczeniowa to 1 000 000 mikrojednostek niezależnych od "
        "dostawcy.",
    .acceptance = "Kryterium akceptacji",
    .acceptance_note =
        "Opisz jeden obserwowalny warunek, który dowodzi, że zamierzony wynik "
        "został osiągnięty.",
    .acceptance_placeholder =
        "Na przykład: wyeksportowany raport zawiera każde żądane konto i "
        "zgadza się z sumą źródłową.",
    .hash = "Skrót",
    .risk = "Ryzyko",
    .data_flow = "Przepływ danych",
    .compatible_here = "Zgodny tutaj",
    .not_compatible_here = "Niezgodny tutaj",
    .reason_platform = "platforma",
    .reason_capability = "uprawnienie",
    .reason_data_flow = "zasady danych",
    .reason_network = "zasady sieci",
    .reason_secret = "wymagany sekret",
    .reason_binding = "powiązanie lub zasady wersji",
};

// Dutch writes "één" with accents where the number one is meant, in the cost note and in the
// acceptance note. Without them the word reads as the article "een", and the request for exactly
// one observable condition would be weaker. Skills and Station keep their English spelling, while
// Chamber, Task and Source become Kamer, Taak and Bron, and the Task Contract is the compound
// Taakcontract.
const TaskPanelCopy NL{
    .environment = "Omgeving",
    .environment_help =
        "Een Station is de computer die de Taak uitvoert. Zijn Kamer beperkt de "
        "mappen en hulpmiddelen die Tarno mag gebruiken.",
    .cloud_only = "Alleen cloud",
    .no_local_files = "Geen lokale bestanden of computerbediening",
    .skills = "Skills",
    .no_skills = "Geen Skills geselecteerd",
    .select_skills = "Exacte Skills selecteren",
    .skills_selected = "geselecteerd",
    .sources = "Bronnen",
    .no_sources = "Geen Bronnen geselecteerd",
    .sources_selected = "geselecteerd",
    .budget = "Budget",
    .skills_no_common_environment =
        "De geselecteerde Skills hebben geen gemeenschappelijk geschikt Station en Kamer.",
    .skills_load_failed = "Skills konden niet worden geladen",
    .task_limits = "Taaklimieten",
    .limits_note =
        "Stel de exacte plafonds in die deel worden van dit onveranderlijke "
        "Taakcontract.",
    .optional = "optioneel",
    .cost_note =
        "Eén factuureenheid is gelijk aan 1.000.000 leveranciersonafhankelijke "
        "micro-eenheden.",
    .acceptance = "Acceptatiecriterium",
    .acceptance_note =
        "Beschrijf één waarneembare voorwaarde die bewijst dat het beoogde "
        "resultaat bereikt is.",
    .acceptance_placeholder =
        "Bijvoorbeeld: het geëxporteerde rapport bevat elke gevraagde "
        "rekening en sluit aan op het brontotaal.",
    .hash = "Hash",
    .risk = "Risico",
    .data_flow = "Gegevensstroom",
    .compatible_here = "Hier compatibel",
    .not_compatible_here = "Hier niet compatibel",
    .reason_platform = "platform",
    .reason_capability = "capaciteit",
    .reason_data_flow = "gegevensbeleid",
    .reason_network = "netwerkbeleid",
    .reason_secret = "vereist geheim",
    .reason_binding = "binding of versiebeleid",
};

// The entries are bare pointers of one type with no language tag, so a record is identified by its
// position alone. Swapping two of them still compiles and shows one language in place of another.
// The table points at the records above and copies no text, so an edit to a record needs no change
// here. A new language needs a record, its extern declaration in the header and an entry at the
// right position.
const i18n::CopyTable<TaskPanelCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::task_panel_copy
