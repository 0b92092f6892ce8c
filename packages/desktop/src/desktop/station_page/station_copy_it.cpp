/*
 * Holds the Italian side of the station page in four constant records, from the main page and
 * setup steps to the background service, the local model and the handling of several Camere. Data
 * moves one way, from a literal to the field at the same position and on to the code that reads
 * it; being const, the records cannot be adjusted at run time to suit a situation. The sibling
 * languages list their texts in the same order, so a change can be checked against them entry by
 * entry. Source lines do not correspond, since wrapping differs: the fifteen local-model entries
 * take eighteen literals here and nineteen in Spanish and French.
 */
#include "desktop/station_page/station_page_copy.hpp"

// Station page texts in one language, in the order of the records' fields.

namespace tarno::desktop::station_copy {

// The capability entries do not repeat in a fixed step. "Leggere file" has a description and the
// tag "Rischio basso", and "Scrivere file" a description and "Modifica file", but the host shell
// has two entries, with "Rischio alto" opening its description. The sandboxed shell again has
// three. Assuming groups of three would therefore misplace the texts from the sandboxed shell
// onwards. The sharing and availability steps are uneven too: "Privato per il tuo account" and "La
// Stazione si ferma" come without an option label just before them. The sample HTTPS origin has a
// scheme and host but no path, because the same text says that paths are blocked.
const StationCopy IT{
    "Esecuzione locale",
    "Stazioni",
    "Una Stazione è un computer che metti esplicitamente a disposizione di Tarno. È spenta per "
    "impostazione predefinita, e Chat continua a funzionare mentre è spenta.",
    "La Stazione non ha potuto cambiare stato",
    "Dai un nome a questa Stazione prima di continuare.",
    "Scegli almeno una cartella della Camera.",
    "Scegli almeno una capacità.",
    "Revisione necessaria",
    "Questa Stazione precede i confini separati delle Camere. Controlla come sono raggruppate le "
    "cartelle e l'accesso di ogni Camera prima di accenderla.",
    "La Stazione è spenta",
    "La sua Camera resta configurata. Qui non può essere eseguito nulla finché non la rendi "
    "disponibile.",
    "Rivedi la configurazione",
    "Spenta",
    "Avvio",
    "Attiva",
    "Arresto",
    "Richiede attenzione",
    "Associa dall'app web",
    "Usa un codice a breve durata che hai creato in Stazioni sul web.",
    "Accesso a",
    "Verifica che questi dettagli corrispondano all'app web prima di confermare.",
    "ID associazione",
    "Codice monouso",
    "Stazione",
    "Piattaforma",
    "Protocollo",
    "Scade",
    "Qualsiasi",
    "Questa associazione è stata creata per un altro sistema operativo.",
    "Questa associazione non può più essere usata",
    "Verifica…",
    "Esamina associazione",
    "Conferma…",
    "Conferma questo computer",
    "Stazione attiva",
    "Il servizio locale è attivo. La disponibilità del tunnel compare in Chat.",
    "Questo computer",
    "Disponibilità",
    "Mentre l'app desktop è aperta",
    "Condivisione",
    "Solo io",
    "Gestione dei dati",
    "Protezione standard del gateway",
    "Azioni sensibili",
    "Paratoia obbligatoria",
    "Capacità",
    "Metti in pausa la Stazione",
    "Camere",
    "Area di lavoro",
    "Solo questo account locale vede i percorsi reali. Il cloud di Tarno conserva il nome della "
    "Camera e l'indicazione visibile approvata, mai i percorsi di riferimento.",
    "Configura questa Stazione",
    "Avanzamento della configurazione della Stazione",
    "Nome",
    "Camera",
    "Capacità",
    "Gestione dei dati",
    "Condivisione",
    "Disponibilità",
    "Revisione",
    "Dai un nome a questa Stazione",
    "Usa un nome che le persone riconoscano quando scelgono dove eseguire un'Attività.",
    "Nome della Stazione",
    "Scegli una Camera",
    "Una Camera è l'area di lavoro con i permessi che Tarno può usare. I percorsi restano locali e "
    "non si ricade sulla cartella home.",
    "Nessuna cartella selezionata",
    "Scegli cartella",
    "Aggiungi cartella",
    "Rimuovi",
    "Rimuovi cartella",
    "Scegli le capacità",
    "La Stazione applica questa selezione localmente. La policy cloud può restringerla, ma non può "
    "riattivare una capacità.",
    "Leggere file",
    "Leggere, elencare e cercare solo nelle cartelle della Camera selezionate.",
    "Rischio basso",
    "Scrivere file",
    "Creare o sostituire file nelle cartelle della Camera selezionate. La policy cloud può "
    "richiedere una Paratoia.",
    "Modifica file",
    "Eseguire comandi shell sull'host",
    "Rischio alto. La shell dell'host non è confinata: i comandi partono nella Camera ma possono "
    "raggiungere altri file o la rete. È solo privata; prima di condividere serve una sandbox.",
    "Eseguire comandi shell in sandbox",
    "Viene eseguita in Docker o Podman con solo questa Camera montata e la rete disattivata per "
    "impostazione predefinita. Necessaria per l'accesso shell condiviso.",
    "Rischio alto",
    "Automatizzare un browser isolato",
    "Configurazione pilota: installa la Tarno Browser Boundary firmata e il contenimento di rete "
    "nativo, poi fissa i digest verificati di Node, del daemon e di Chromium. I flag del browser "
    "da soli non la attivano mai. Una volta pronta, raggiunge solo origini HTTPS confermate in un "
    "profilo privato del Passaggio; le schermate richiedono una Paratoia.",
    "Origini HTTPS consentite",
    "Inserisci un'origine esatta per riga, ad esempio https://docs.example.com. Percorsi, "
    "credenziali, indirizzi locali e reindirizzamenti ad altre origini sono bloccati.",
    "Verifica e conferma le origini",
    "Aggiorna i controlli locali",
    "Osservare una finestra di app",
    "Acquisisce solo la finestra con nome dell'applicazione approvata, riconosciuta dalla sua "
    "classe di finestra X11 e dal titolo. Richiede una sessione X11; Wayland da solo non è "
    "supportato.",
    "Controllare una finestra di app",
    "Configurazione pilota: installa la Tarno Accessibility Boundary firmata e usa una sessione "
    "X11. L'input va solo alla finestra con nome dell'applicazione approvata, e l'assistente deve "
    "mantenere quell'identità di finestra durante focus e input; una ricerca per titolo da sola "
    "non attiva mai il controllo.",
    "Pronto localmente",
    "Richiede un permesso locale o una correzione dell'installazione",
    "Non abilitato per questo account",
    "Scegli la gestione dei dati",
    "Scegli se l'output resta cifrato qui, viene tokenizzato prima di uscire o usa la protezione e "
    "il percorso di audit del gateway Tarno.",
    "Standard",
    "Invia l'output necessario per l'Attività tramite la DLP e le policy di Tarno.",
    "Protetto",
    "Tokenizza i valori protetti su questa Stazione prima che l'output la lasci. Richiede il "
    "rilascio della capsula dati locale.",
    "Prima locale",
    "L'output resta cifrato su questo computer. Un richiedente può chiederne il rilascio, e ogni "
    "output esatto richiede la tua approvazione nativa.",
    "Scegli chi può richiedere lavoro",
    "Questa versione è solo privata. La shell dell'host non è confinata; serve una sandbox prima "
    "di abilitare la condivisione.",
    "Privato per il tuo account Tarno connesso.",
    "Persone selezionate",
    "Scegli membri attivi precisi. Ricevono solo l'accesso Uso, e le azioni sensibili si fermano "
    "comunque alla tua Paratoia.",
    "Organizzazione",
    "Ogni membro attivo dell'organizzazione riceve l'accesso Uso. La shell dell'host resta privata "
    "e le azioni sensibili si fermano comunque alla tua Paratoia.",
    "Scegli la disponibilità",
    "La Stazione si ferma quando l'app desktop si chiude o quando la metti in pausa.",
    "Riprendi solo dopo questa configurazione approvata dal proprietario.",
    "Secondo un orario",
    "Accetta nuovi Passaggi solo in queste fasce mentre l'app è aperta.",
    "Sempre disponibile",
    "Richiede il servizio in background gestito e controlli locali più rigorosi.",
    "Rivedi l'accesso locale",
    "Nulla viene reso disponibile finché non confermi esattamente questa configurazione.",
    "Cartelle della Camera",
    "Dati",
    "Conferma del proprietario",
    "Gli strumenti sui file possono agire solo nella Camera selezionata, con le capacità e la "
    "policy della Paratoia indicate sopra.",
    "Gli strumenti sui file restano nella Camera selezionata. La shell dell'host non è confinata, "
    "è solo privata e può raggiungere altri file o la rete.",
    "Non ancora disponibile",
    "Indietro",
    "Avvio…",
    "Arresto…",
    "Rendi disponibile la Stazione",
    "Continua",
    "Stato del servizio locale della Stazione",
    "Scegli una cartella della Camera di Tarno",
    "Non è stato possibile caricare le impostazioni di questo account. Riapri questa pagina per "
    "riprovare.",
};

// By position, entries three to eight are conditions, the ninth explains the Windows helper
// requirement and ten to thirteen are actions. A new condition added after the eighth would move
// the helper text from nine to ten and the install label from ten to eleven, so the type needs its
// new field at that same place. "Riparazione necessaria" and "Ripara il servizio" belong together,
// as the condition names the remedy the action offers. The failure text makes two statements
// besides the failure itself, that Chat stays available and that no wider access was granted, so
// it suits only failures for which both are true.
const ManagedServiceCopy MANAGED_IT{
    "Disponibilità in background",
    "Mantieni questa Station disponibile dopo la chiusura di Tarno. L'installazione è per utente, "
    "usa i permessi già rivisti e avviene solo quando scegli Installa.",
    "Stato non verificato",
    "Non installato",
    "Installato",
    "Disponibile in background",
    "Definizione modificata. Riparazione necessaria",
    "Il servizio richiede attenzione",
    "È necessario un assistente Windows firmato prima di poterlo abilitare.",
    "Installa il servizio in background",
    "Aggiorna stato",
    "Ripara il servizio",
    "Rimuovi il servizio",
    "In corso…",
    "L'azione del servizio in background non è riuscita. Chat resta disponibile; non è stato "
    "concesso alcun accesso più ampio al computer.",
    "Conferma rimozione",
    "Questo interrompe la disponibilità in background e riporta la Station alla modalità mentre "
    "l'app è aperta.",
    "Annulla",
};

// The introduction makes a promise about data: the digest is checked before a call and the cloud
// receives only a binding commitment. Such wording has to change together with the behaviour it
// describes, since users decide on the strength of it. In the endpoint hint the slash belongs to
// the sample origin, while the full stop after it ends the sentence; moving or dropping the slash
// changes what a user would copy. "Digest", "endpoint" and "loopback" stay in English, and the
// main record also says "digest", so translating the word in one place would give a single idea
// two names. The verification prompt lists four things to check: endpoint, model ID, digest and
// token limits.
const LocalModelCopy LOCAL_MODEL_IT{
    "Modello locale governato",
    "Fissa un modello Ollama su questo computer. Tarno controlla il suo digest esatto prima di "
    "ogni chiamata e invia al cloud solo un impegno vincolante.",
    "Modello locale",
    "Esegue inferenza testuale limitata tramite un endpoint di loopback letterale. Non può "
    "aggiungere strumenti né ampliare il Contratto dell'Attività.",
    "Endpoint di loopback",
    "Usa un'origine HTTP di loopback letterale, ad esempio http://127.0.0.1:11434/.",
    "ID esatto del modello",
    "Digest SHA-256 del modello",
    "Copia il digest di 64 caratteri del modello Ollama installato. Gli alias modificabili vengono "
    "ricontrollati prima di ogni chiamata.",
    "Limite di token di contesto",
    "Limite di token di output",
    "Verifica e fissa il modello",
    "Modello esatto verificato",
    "Verifica endpoint, ID del modello, digest e limiti di token prima di continuare.",
    "I modelli locali governati non sono abilitati per questo account.",
};

// "Annulla" and "Conferma rimozione" also occur in the service record. They fill separate fields
// there, so rewording one leaves the other as it was, and both need the edit if the dialogs are to
// match. The application hint asks for one exact package ID per line, so two applications take two
// lines. Its sample is an identifier and stays untranslated with its capitals, and the full stop
// after it belongs to the sentence, not to the ID. "Una Stazione deve mantenere almeno una Camera
// attiva" says "attiva", in contrast to "In pausa" above; dropping that word would make a paused
// Camera seem enough to meet the minimum of one.
const ChamberManagementCopy CHAMBER_MANAGEMENT_IT{
    "Nome della Camera",
    "Indica l'area di lavoro esatta e il suo confine di policy.",
    "Scegli un nome di Camera univoco.",
    "Questa cartella si sovrappone a un'altra Camera. Modifica quella Camera o scegli una cartella "
    "separata.",
    "Raggruppa più cartelle in questa Camera",
    "Disattivato per impostazione predefinita. Attivalo solo se le cartelle devono condividere una "
    "stessa policy di capacità e dati.",
    "Camere configurate",
    "Salva la Camera e aggiungine un'altra",
    "Aggiungi Camera",
    "Modifica Camera",
    "Metti in pausa la Camera",
    "In pausa",
    "Riprendi la Camera",
    "Annulla",
    "Applica le modifiche riviste",
    "ID applicazione consentiti",
    "Un ID pacchetto esatto per riga, ad esempio com.microsoft.VSCode. Necessario per gli "
    "strumenti di schermo o di input.",
    "Rimuovere questa Camera?",
    "La sua identità opaca viene revocata nel cloud. I percorsi locali restano privati e vengono "
    "rimossi da questa Stazione.",
    "Rimuovi Camera",
    "Conferma rimozione",
    "Una Stazione deve mantenere almeno una Camera attiva.",
};

}  // namespace tarno::desktop::station_copy
