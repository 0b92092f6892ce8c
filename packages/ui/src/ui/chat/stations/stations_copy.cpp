/*
 * Holds the wording of the Stations pages in seven languages, one constant record for each, and
 * the table through which the pages reach them. A text has no name here: its place in the
 * initialiser is its identity, and the index constants in the header say which place means what.
 * The records therefore have to agree entry by entry, so that the text at 7 is the label for
 * connecting a Station in all seven. Adding, removing or moving an entry means the same change in
 * each record, in the header's constants and in the count given to PositionalCopy.
 */
#include "ui/chat/stations/stations_copy.hpp"

namespace tarno::ui::chat::stations_copy {

// The entries follow the index constants from 0 to 51. Only a comma ends an entry: neighbouring
// quoted pieces are joined into one text, so the first two pieces together are entry 0 and "No
// Stations yet" is entry 1. A comma lost between "Activate" and "Pause" would put "ActivatePause"
// at 38 and move each later text one place down, so that `stop` (41) would show the host-shell
// notice. Where a sentence is wrapped, the space between the words has to stay inside one of the
// two pieces.
const StationsCopy EN{{
    "Stations are computers you choose to let Tarno use for Tasks. You control their folders, "
    "tools, users, and availability.",
    "No Stations yet",
    "Use the Tarno desktop app to review folders and capabilities before switching this computer "
    "on.",
    "Owner controlled", "Shared with you", "Last seen", "Never", "Connect a Station", "Unknown",
    "Search…", "All",
    "Create a short-lived pairing request, then confirm the same Station in the desktop app. "
    "Nothing runs until its owner switches it on.",
    "Station name", "Create pairing request",
    "Open Stations in the Tarno desktop app and enter this Pairing ID and one-time code. Check "
    "the Station name and platform before confirming.",
    "One-time code", "Pairing ID", "Request expires", "Open in the desktop app",
    "Waiting for confirmation in the desktop app…",
    "Confirmed on the desktop. Finishing the secure exchange…",
    "Station connected. It remains off until its owner makes it available.", "Close",
    "See when this computer can run Tasks, which folders and tools it may use, and who can "
    "request work.",
    "Overview", "Availability", "Credential", "Device key", "Configuration", "Data mode",
    "Managed on this computer",
    "Local folders, application access, operating-system permissions, and Chamber path mappings "
    "stay in the desktop app.",
    "Open desktop controls", "Sharing",
    "Grant a member access to this Station and one exact Chamber. Sharing never exposes other "
    "local folders or the owner’s account.",
    "Chambers", "No Chambers",
    "The Station owner creates a Chamber in the desktop app so local paths never become cloud "
    "authority.",
    "Activate", "Pause", "Drain", "Stop",
    "Chambers with host-shell access stay private. To share an execution Chamber, enable "
    "sandboxed execution first.",
    "Member", "Permission", "Use", "Approve", "Manage", "Share access", "Shared access",
    "Only the owner can use this Station.", "Security"}};

// Addresses the user as "vous" and keeps Station and Chamber as untranslated terms, while Tasks
// become "Tâches". Entry 26, the credential, is "Identifiant" and entry 16, the pairing ID, is
// "Identifiant d’appairage", so check the index before changing either. Entry 14 tells the user to
// enter the pairing ID and the one-time code in the words of labels 16 and 15; a new wording for a
// label belongs in that sentence too. The accents and curved apostrophes lie beyond ASCII, so the
// file has to stay in the encoding the compiler reads it in.
const StationsCopy FR{{
    "Les Stations sont des ordinateurs que vous laissez Tarno utiliser pour les Tâches. Vous "
    "contrôlez leurs dossiers, outils, utilisateurs et disponibilité.",
    "Aucune Station pour l’instant",
    "Utilisez l’application de bureau Tarno pour vérifier les dossiers et les capacités avant "
    "d’activer cet ordinateur.",
    "Contrôlée par le propriétaire", "Partagée avec vous", "Vue pour la dernière fois", "Jamais",
    "Connecter une Station", "Inconnu", "Rechercher…", "Tout",
    "Créez une demande d’appairage de courte durée, puis confirmez la même Station dans "
    "l’application de bureau. Rien ne s’exécute tant que son propriétaire ne l’a pas activée.",
    "Nom de la Station", "Créer la demande d’appairage",
    "Ouvrez Stations dans l’application de bureau Tarno et saisissez cet identifiant "
    "d’appairage et ce code à usage unique. Vérifiez le nom de la Station et la plateforme avant "
    "de confirmer.",
    "Code à usage unique", "Identifiant d’appairage", "Expiration de la demande",
    "Ouvrir dans l’application de bureau",
    "En attente de confirmation dans l’application de bureau…",
    "Confirmée sur le bureau. Finalisation de l’échange sécurisé…",
    "Station connectée. Elle reste éteinte jusqu’à ce que son propriétaire la rende disponible.",
    "Fermer",
    "Voyez quand cet ordinateur peut exécuter des Tâches, quels dossiers et outils il peut "
    "utiliser et qui peut demander du travail.",
    "Vue d’ensemble", "Disponibilité", "Identifiant", "Clé de l’appareil", "Configuration",
    "Mode de données", "Géré sur cet ordinateur",
    "Les dossiers locaux, l’accès aux applications, les autorisations du système "
    "d’exploitation et les correspondances de chemins des Chambers restent dans l’application "
    "de bureau.",
    "Ouvrir les contrôles du bureau", "Partage",
    "Donnez à un membre l’accès à cette Station et à une Chamber précise. Le partage n’expose "
    "jamais d’autres dossiers locaux ni le compte du propriétaire.",
    "Chambers", "Aucune Chamber",
    "Le propriétaire de la Station crée une Chamber dans l’application de bureau pour que les "
    "chemins locaux ne deviennent jamais une autorité dans le cloud.",
    "Activer", "Mettre en pause", "Vider", "Arrêter",
    "Les Chambers avec accès au shell de l’hôte restent privées. Pour partager une Chamber "
    "d’exécution, activez d’abord l’exécution en bac à sable.",
    "Membre", "Autorisation", "Utiliser", "Approuver", "Gérer", "Partager l’accès",
    "Accès partagé", "Seul le propriétaire peut utiliser cette Station.", "Sécurité"}};

// Addresses the user formally as "Sie". This is the one record that translates Chamber: "Kammer"
// appears in the labels 35 and 36 and inside the sentences at 31, 34, 37 and 42, so another term
// has to be changed in all six places. The plural "Stationen" is also what entry 14 tells the user
// to open in the desktop app. Entries 33, 48 and 49 are built on one word, "Freigabe", "Zugriff
// freigeben" and "Freigegebener Zugriff": the sharing title, the action and the access already
// shared, in that order.
const StationsCopy DE{{
    "Stationen sind Computer, die Tarno nach Ihrer Wahl für Aufgaben nutzen darf. Sie bestimmen "
    "ihre Ordner, Werkzeuge, Benutzer und Verfügbarkeit.",
    "Noch keine Stationen",
    "Prüfen Sie Ordner und Fähigkeiten in der Tarno-Desktop-App, bevor Sie diesen Computer "
    "einschalten.",
    "Vom Eigentümer gesteuert", "Mit Ihnen geteilt", "Zuletzt gesehen", "Nie",
    "Station verbinden", "Unbekannt", "Suchen…", "Alle",
    "Erstellen Sie eine kurzlebige Kopplungsanfrage und bestätigen Sie dieselbe Station in der "
    "Desktop-App. Nichts läuft, bevor ihr Eigentümer sie einschaltet.",
    "Name der Station", "Kopplungsanfrage erstellen",
    "Öffnen Sie Stationen in der Tarno-Desktop-App und geben Sie diese Kopplungs-ID und den "
    "Einmalcode ein. Prüfen Sie vor dem Bestätigen Namen und Plattform der Station.",
    "Einmalcode", "Kopplungs-ID", "Anfrage läuft ab", "In der Desktop-App öffnen",
    "Warten auf Bestätigung in der Desktop-App…",
    "Auf dem Desktop bestätigt. Sicherer Austausch wird abgeschlossen…",
    "Station verbunden. Sie bleibt aus, bis ihr Eigentümer sie verfügbar macht.", "Schließen",
    "Sehen Sie, wann dieser Computer Aufgaben ausführen kann, welche Ordner und Werkzeuge er "
    "nutzen darf und wer Arbeit anfordern kann.",
    "Übersicht", "Verfügbarkeit", "Zugangsdaten", "Geräteschlüssel", "Konfiguration",
    "Datenmodus", "Auf diesem Computer verwaltet",
    "Lokale Ordner, Anwendungszugriff, Betriebssystemberechtigungen und Pfadzuordnungen der "
    "Kammern bleiben in der Desktop-App.",
    "Desktop-Steuerung öffnen", "Freigabe",
    "Geben Sie einem Mitglied Zugriff auf diese Station und genau eine Kammer. Eine Freigabe "
    "legt nie andere lokale Ordner oder das Konto des Eigentümers offen.",
    "Kammern", "Keine Kammern",
    "Der Eigentümer der Station legt Kammern in der Desktop-App an, damit lokale Pfade nie zur "
    "Befugnis in der Cloud werden.",
    "Aktivieren", "Pausieren", "Leeren", "Stoppen",
    "Kammern mit Zugriff auf die Host-Shell bleiben privat. Um eine Ausführungskammer zu teilen, "
    "aktivieren Sie zuerst die Ausführung in der Sandbox.",
    "Mitglied", "Berechtigung", "Nutzen", "Genehmigen", "Verwalten", "Zugriff freigeben",
    "Freigegebener Zugriff", "Nur der Eigentümer kann diese Station nutzen.", "Sicherheit"}};

// Addresses the user as "tú", unlike the formal French and German records. Entry 14 is wrapped
// over three pieces and still counts as one text, which matters when positions are counted by eye.
// Entries 48 and 49, "Compartir acceso" and "Acceso compartido", are nearly the same words turned
// round; both are plain strings, so swapping them would compile and only show up on the page.
// Entry 17, "La solicitud caduca", is a short clause with a verb, where the French record has the
// noun "Expiration de la demande" for the same position.
const StationsCopy ES{{
    "Las Stations son ordenadores que eliges para que Tarno los use en Tareas. Tú controlas sus "
    "carpetas, herramientas, usuarios y disponibilidad.",
    "Aún no hay Stations",
    "Usa la aplicación de escritorio de Tarno para revisar carpetas y capacidades antes de "
    "encender este ordenador.",
    "Controlada por el propietario", "Compartida contigo", "Visto por última vez", "Nunca",
    "Conectar una Station", "Desconocido", "Buscar…", "Todo",
    "Crea una solicitud de emparejamiento de corta duración y confirma la misma Station en la "
    "aplicación de escritorio. Nada se ejecuta hasta que su propietario la enciende.",
    "Nombre de la Station", "Crear solicitud de emparejamiento",
    "Abre Stations en la aplicación de escritorio de Tarno e introduce este ID de "
    "emparejamiento y el código de un solo uso. Comprueba el nombre de la Station y la "
    "plataforma antes de confirmar.",
    "Código de un solo uso", "ID de emparejamiento", "La solicitud caduca",
    "Abrir en la aplicación de escritorio",
    "Esperando la confirmación en la aplicación de escritorio…",
    "Confirmado en el escritorio. Finalizando el intercambio seguro…",
    "Station conectada. Permanece apagada hasta que su propietario la ponga disponible.",
    "Cerrar",
    "Consulta cuándo puede este ordenador ejecutar Tareas, qué carpetas y herramientas puede "
    "usar y quién puede solicitar trabajo.",
    "Resumen", "Disponibilidad", "Credencial", "Clave del dispositivo", "Configuración",
    "Modo de datos", "Gestionado en este ordenador",
    "Las carpetas locales, el acceso a aplicaciones, los permisos del sistema operativo y las "
    "asignaciones de rutas de las Chambers permanecen en la aplicación de escritorio.",
    "Abrir controles de escritorio", "Compartir",
    "Concede a un miembro acceso a esta Station y a una Chamber exacta. Compartir nunca expone "
    "otras carpetas locales ni la cuenta del propietario.",
    "Chambers", "No hay Chambers",
    "El propietario de la Station crea una Chamber en la aplicación de escritorio para que las "
    "rutas locales nunca se conviertan en autoridad en la nube.",
    "Activar", "Pausar", "Vaciar", "Detener",
    "Las Chambers con acceso al shell del host siguen siendo privadas. Para compartir una "
    "Chamber de ejecución, activa primero la ejecución aislada.",
    "Miembro", "Permiso", "Usar", "Aprobar", "Gestionar", "Compartir acceso", "Acceso compartido",
    "Solo el propietario puede usar esta Station.", "Seguridad"}};

// Addresses the user as "tu". Station is treated as a feminine noun, so the texts about it agree
// with it: "Controllata" at 3, "Condivisa" at 4, "collegata" and "spenta" at 21. A new text about
// a Station has to follow the same gender, while entry 30, "Gestito su questo computer", does not
// speak of the Station and stays masculine. The commands at 38 to 41 and the permissions at 45 to
// 47 are both in the imperative, for example "Attiva" and "Usa", so the form of a word does not
// tell which group it belongs to.
const StationsCopy IT{{
    "Le Stations sono computer che scegli di far usare a Tarno per le Attività. Controlli le "
    "loro cartelle, strumenti, utenti e disponibilità.",
    "Ancora nessuna Station",
    "Usa l’app desktop di Tarno per controllare cartelle e capacità prima di accendere questo "
    "computer.",
    "Controllata dal proprietario", "Condivisa con te", "Ultimo accesso", "Mai",
    "Collega una Station", "Sconosciuto", "Cerca…", "Tutti",
    "Crea una richiesta di abbinamento di breve durata, poi conferma la stessa Station nell’app "
    "desktop. Nulla viene eseguito finché il proprietario non la accende.",
    "Nome della Station", "Crea richiesta di abbinamento",
    "Apri Stations nell’app desktop di Tarno e inserisci questo ID di abbinamento e il codice "
    "monouso. Controlla il nome della Station e la piattaforma prima di confermare.",
    "Codice monouso", "ID di abbinamento", "Scadenza della richiesta", "Apri nell’app desktop",
    "In attesa di conferma nell’app desktop…",
    "Confermato sul desktop. Completamento dello scambio sicuro…",
    "Station collegata. Resta spenta finché il proprietario non la rende disponibile.",
    "Chiudi",
    "Vedi quando questo computer può eseguire Attività, quali cartelle e strumenti può usare e "
    "chi può richiedere lavoro.",
    "Panoramica", "Disponibilità", "Credenziale", "Chiave del dispositivo", "Configurazione",
    "Modalità dati", "Gestito su questo computer",
    "Cartelle locali, accesso alle applicazioni, autorizzazioni del sistema operativo e "
    "mappature dei percorsi delle Chambers restano nell’app desktop.",
    "Apri i controlli desktop", "Condivisione",
    "Concedi a un membro l’accesso a questa Station e a una Chamber precisa. La condivisione "
    "non espone mai altre cartelle locali né l’account del proprietario.",
    "Chambers", "Nessuna Chamber",
    "Il proprietario della Station crea una Chamber nell’app desktop perché i percorsi locali "
    "non diventino mai autorità nel cloud.",
    "Attiva", "Metti in pausa", "Svuota", "Arresta",
    "Le Chambers con accesso alla shell dell’host restano private. Per condividere una Chamber "
    "di esecuzione, abilita prima l’esecuzione in sandbox.",
    "Membro", "Autorizzazione", "Usa", "Approva", "Gestisci", "Condividi accesso",
    "Accesso condiviso", "Solo il proprietario può usare questa Station.", "Sicurezza"}};

// Addresses the user informally and leaves Station and Chamber uninflected, so the case shows only
// in the words around them, as in "tę samą Station" and "tej Station". The permissions at 45 to 47
// are nouns, "Używanie", "Zatwierdzanie" and "Zarządzanie", whereas the commands at 38 to 41 are
// imperatives such as "Aktywuj". The Spanish and Italian records use one verb form for both
// groups; here the two forms differ, so a text copied from one group to the other would read
// wrongly.
const StationsCopy PL{{
    "Stations to komputery, których Tarno może używać do Zadań za Twoją zgodą. Ty decydujesz o "
    "ich folderach, narzędziach, użytkownikach i dostępności.",
    "Nie ma jeszcze Stations",
    "Użyj aplikacji Tarno na komputer, aby sprawdzić foldery i możliwości, zanim włączysz ten "
    "komputer.",
    "Kontrolowana przez właściciela", "Udostępniona Tobie", "Ostatnio widziana", "Nigdy",
    "Połącz Station", "Nieznane", "Szukaj…", "Wszystkie",
    "Utwórz krótkotrwałe żądanie parowania, a następnie potwierdź tę samą Station w aplikacji "
    "na komputer. Nic nie działa, dopóki właściciel jej nie włączy.",
    "Nazwa Station", "Utwórz żądanie parowania",
    "Otwórz Stations w aplikacji Tarno na komputer i wpisz ten identyfikator parowania oraz kod "
    "jednorazowy. Przed potwierdzeniem sprawdź nazwę Station i platformę.",
    "Kod jednorazowy", "Identyfikator parowania", "Żądanie wygasa",
    "Otwórz w aplikacji na komputer", "Oczekiwanie na potwierdzenie w aplikacji na komputer…",
    "Potwierdzono na komputerze. Kończenie bezpiecznej wymiany…",
    "Station połączona. Pozostaje wyłączona, dopóki właściciel jej nie udostępni.", "Zamknij",
    "Zobacz, kiedy ten komputer może wykonywać Zadania, z jakich folderów i narzędzi może "
    "korzystać i kto może zlecać pracę.",
    "Przegląd", "Dostępność", "Poświadczenie", "Klucz urządzenia", "Konfiguracja",
    "Tryb danych", "Zarządzane na tym komputerze",
    "Foldery lokalne, dostęp do aplikacji, uprawnienia systemu operacyjnego i mapowania ścieżek "
    "Chambers pozostają w aplikacji na komputer.",
    "Otwórz ustawienia na komputerze", "Udostępnianie",
    "Przyznaj członkowi dostęp do tej Station i jednej konkretnej Chamber. Udostępnianie nigdy "
    "nie ujawnia innych folderów lokalnych ani konta właściciela.",
    "Chambers", "Brak Chambers",
    "Właściciel Station tworzy Chamber w aplikacji na komputer, aby ścieżki lokalne nigdy nie "
    "stały się uprawnieniem w chmurze.",
    "Aktywuj", "Wstrzymaj", "Opróżnij", "Zatrzymaj",
    "Chambers z dostępem do powłoki hosta pozostają prywatne. Aby udostępnić Chamber "
    "wykonawczą, najpierw włącz wykonywanie w piaskownicy.",
    "Członek", "Uprawnienie", "Używanie", "Zatwierdzanie", "Zarządzanie", "Udostępnij dostęp",
    "Udostępniony dostęp", "Tylko właściciel może używać tej Station.", "Bezpieczeństwo"}};

// Addresses the user as "je" and refers to a Station as "hij" and "hem", as in entries 11 and 21.
// Station and Chamber stay untranslated, and compounds take a hyphen, as in "uitvoerings-Chamber"
// at 42. Commands and permissions are infinitives, "Activeren" to "Stoppen" at 38 to 41 and
// "Gebruiken" to "Beheren" at 45 to 47. The record ends like the others with the owner-only text
// at 50 and the security label at 51, although the header lists the latter among the detail page's
// constants.
const StationsCopy NL{{
    "Stations zijn computers die Tarno van jou mag gebruiken voor Taken. Jij bepaalt hun mappen, "
    "hulpmiddelen, gebruikers en beschikbaarheid.",
    "Nog geen Stations",
    "Gebruik de Tarno-desktopapp om mappen en mogelijkheden te controleren voordat je deze "
    "computer inschakelt.",
    "Beheerd door eigenaar", "Met jou gedeeld", "Laatst gezien", "Nooit", "Station verbinden",
    "Onbekend", "Zoeken…", "Alle",
    "Maak een kortlopend koppelverzoek en bevestig dezelfde Station in de desktopapp. Er draait "
    "niets totdat de eigenaar hem inschakelt.",
    "Naam van de Station", "Koppelverzoek maken",
    "Open Stations in de Tarno-desktopapp en voer deze koppel-ID en eenmalige code in. "
    "Controleer de naam van de Station en het platform voordat je bevestigt.",
    "Eenmalige code", "Koppel-ID", "Verzoek verloopt", "Openen in de desktopapp",
    "Wachten op bevestiging in de desktopapp…",
    "Bevestigd op de desktop. De beveiligde uitwisseling wordt afgerond…",
    "Station verbonden. Hij blijft uit totdat de eigenaar hem beschikbaar maakt.", "Sluiten",
    "Zie wanneer deze computer Taken kan uitvoeren, welke mappen en hulpmiddelen hij mag "
    "gebruiken en wie werk kan aanvragen.",
    "Overzicht", "Beschikbaarheid", "Referentie", "Apparaatsleutel", "Configuratie",
    "Gegevensmodus", "Beheerd op deze computer",
    "Lokale mappen, toegang tot toepassingen, besturingssysteemrechten en padkoppelingen van "
    "Chambers blijven in de desktopapp.",
    "Desktopbediening openen", "Delen",
    "Geef een lid toegang tot deze Station en precies één Chamber. Delen geeft nooit andere "
    "lokale mappen of het account van de eigenaar vrij.",
    "Chambers", "Geen Chambers",
    "De eigenaar van de Station maakt een Chamber in de desktopapp, zodat lokale paden nooit "
    "zeggenschap in de cloud worden.",
    "Activeren", "Pauzeren", "Leegmaken", "Stoppen",
    "Chambers met toegang tot de host-shell blijven privé. Schakel eerst uitvoering in een "
    "sandbox in om een uitvoerings-Chamber te delen.",
    "Lid", "Recht", "Gebruiken", "Goedkeuren", "Beheren", "Toegang delen", "Gedeelde toegang",
    "Alleen de eigenaar kan deze Station gebruiken.", "Beveiliging"}};

// Built from the addresses of the seven records, in the order EN, FR, DE, ES, IT, PL, NL. That
// order is all that ties a record to its language here: the pointers have one type, so exchanging
// &ES and &IT would compile and give Spanish readers the Italian texts. The records have to live
// as long as the table that points at them, which these namespace-scope constants do. A further
// language needs a record, its declaration in the header and a place for it in the table type.
const i18n::CopyTable<StationsCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::chat::stations_copy
