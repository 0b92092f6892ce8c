/*
 * Holds the German wording of the Station page as four constant records: the page with its setup
 * wizard, the background service, the pinned local model and the management of Chambers. There is
 * no logic here, and a text reaches its field by position alone, so the record types in
 * station_page_copy.hpp dictate the order. The English records in station_copy_en.cpp list the
 * same entries in the same order, so a field that is added, removed or moved means an edit in both
 * languages. Literals hold umlauts, typographic quotes and ellipses, so the source must be read in
 * the encoding it was saved in.
 */
#include "desktop/station_page/station_page_copy.hpp"

// Station page texts in one language, in the order of the records' fields.

namespace tarno::desktop::station_copy {

// A comma ends an entry, while literals with no comma between them join into one. Dropping the
// comma after "Aus" would make the off state read "AusStartet", the starting state "Ein", and
// shift every later text by one field, which may still compile. Equal texts are separate entries:
// "Fähigkeiten", "Datenverarbeitung", "Freigabe" and "Verfügbarkeit" each label the active
// Station's details and, further down, a wizard step. The seven step names from "Name" to
// "Prüfung" follow the order of SetupStep. "Freigabe" means sharing in those labels but the
// release of an output in the "Lokal zuerst" text, so it can't be replaced blindly.
const StationCopy DE{
    "Lokale Ausführung",
    "Stationen",
    "Eine Station ist ein Computer, den Sie Tarno ausdrücklich zur Verfügung stellen. Sie ist "
    "standardmäßig aus, und Chat funktioniert weiter, solange sie aus ist.",
    "Station konnte ihren Zustand nicht ändern",
    "Benennen Sie diese Station, bevor Sie fortfahren.",
    "Wählen Sie mindestens einen Kammer-Ordner.",
    "Wählen Sie mindestens eine Fähigkeit.",
    "Überprüfung erforderlich",
    "Diese Station stammt aus der Zeit vor getrennten Kammer-Grenzen. Prüfen Sie, wie Ordner "
    "gruppiert sind und worauf jede Kammer zugreift, bevor Sie sie einschalten.",
    "Station ist aus",
    "Ihre Kammer bleibt eingerichtet. Hier kann nichts laufen, bis Sie sie verfügbar machen.",
    "Einrichtung prüfen",
    "Aus",
    "Startet",
    "Ein",
    "Wird gestoppt",
    "Eingriff erforderlich",
    "Über die Web-App koppeln",
    "Verwenden Sie einen kurzlebigen Code, den Sie im Web unter Stationen erstellt haben.",
    "Beitritt zu",
    "Prüfen Sie vor dem Bestätigen, ob diese Angaben mit der Web-App übereinstimmen.",
    "Kopplungs-ID",
    "Einmalcode",
    "Station",
    "Plattform",
    "Protokoll",
    "Läuft ab",
    "Beliebig",
    "Diese Kopplung wurde für ein anderes Betriebssystem erstellt.",
    "Diese Kopplung kann nicht mehr verwendet werden",
    "Wird geprüft…",
    "Kopplung prüfen",
    "Wird bestätigt…",
    "Diesen Computer bestätigen",
    "Aktive Station",
    "Der lokale Dienst ist an. Die Tunnel-Verfügbarkeit erscheint in Chat.",
    "Dieser Computer",
    "Verfügbarkeit",
    "Solange die Desktop-App geöffnet ist",
    "Freigabe",
    "Nur ich",
    "Datenverarbeitung",
    "Standardschutz des Gateways",
    "Sensible Aktionen",
    "Tor erforderlich",
    "Fähigkeiten",
    "Station pausieren",
    "Kammern",
    "Arbeitsbereich",
    "Nur dieses lokale Konto sieht die echten Pfade. Die Tarno-Cloud speichert den Kammernamen und "
    "den freigegebenen Anzeigehinweis, nie maßgebliche Pfade.",
    "Diese Station einrichten",
    "Fortschritt der Stationseinrichtung",
    "Name",
    "Kammer",
    "Fähigkeiten",
    "Datenverarbeitung",
    "Freigabe",
    "Verfügbarkeit",
    "Prüfung",
    "Diese Station benennen",
    "Verwenden Sie einen Namen, den man bei der Wahl des Ausführungsorts einer Aufgabe "
    "wiedererkennt.",
    "Name der Station",
    "Kammer wählen",
    "Eine Kammer ist der Arbeitsbereich samt Berechtigungen, die Tarno nutzen darf. Pfade bleiben "
    "lokal, und es gibt keinen Rückgriff auf den Home-Ordner.",
    "Kein Ordner ausgewählt",
    "Ordner wählen",
    "Ordner hinzufügen",
    "Entfernen",
    "Ordner entfernen",
    "Fähigkeiten wählen",
    "Die Station setzt diese Auswahl lokal durch. Cloud-Richtlinien können sie einschränken, aber "
    "keine Fähigkeit wieder einschalten.",
    "Dateien lesen",
    "Nur in ausgewählten Kammer-Ordnern lesen, auflisten und suchen.",
    "Geringeres Risiko",
    "Dateien schreiben",
    "Dateien in ausgewählten Kammer-Ordnern erstellen oder ersetzen. Cloud-Richtlinien können ein "
    "Tor verlangen.",
    "Ändert Dateien",
    "Host-Shell-Befehle ausführen",
    "Hohes Risiko. Die Host-Shell ist nicht eingeschränkt: Befehle starten in der Kammer, können "
    "aber andere Dateien oder das Netzwerk erreichen. Sie bleibt privat; vor einer Freigabe ist "
    "eine Sandbox erforderlich.",
    "Shell-Befehle in der Sandbox ausführen",
    "Läuft in Docker oder Podman, nur mit dieser Kammer eingebunden und standardmäßig ohne "
    "Netzwerk. Für gemeinsamen Shell-Zugriff erforderlich.",
    "Hohes Risiko",
    "Einen isolierten Browser automatisieren",
    "Pilot-Einrichtung: Installieren Sie die signierte Tarno Browser Boundary und die native "
    "Netzwerkabschottung, dann pinnen Sie geprüfte Digests von Node, Daemon und Chromium. "
    "Browser-Flags allein schalten dies nie ein. Danach erreicht er nur bestätigte HTTPS-Ursprünge "
    "in einem Passage-eigenen Profil; Bildschirmfotos erfordern ein Tor.",
    "Erlaubte HTTPS-Ursprünge",
    "Geben Sie einen exakten Ursprung pro Zeile ein, zum Beispiel https://docs.example.com. Pfade, "
    "Zugangsdaten, lokale Adressen und Weiterleitungen zu anderen Ursprüngen werden blockiert.",
    "Ursprünge prüfen und bestätigen",
    "Lokale Prüfungen aktualisieren",
    "Ein App-Fenster beobachten",
    "Erfasst nur das benannte Fenster der freigegebenen App, erkannt an seiner X11-Fensterklasse "
    "und seinem Titel. Erfordert eine X11-Sitzung; Wayland allein wird nicht unterstützt.",
    "Ein App-Fenster steuern",
    "Pilot-Einrichtung: Installieren Sie die signierte Tarno Accessibility Boundary und verwenden "
    "Sie eine X11-Sitzung. Eingaben gehen nur an das benannte Fenster der freigegebenen App, und "
    "der Helfer muss diese eine Fensteridentität über Fokus und Eingabe halten; eine Titelsuche "
    "allein schaltet die Steuerung nie ein.",
    "Lokal bereit",
    "Benötigt eine lokale Berechtigung oder eine Installationskorrektur",
    "Für dieses Konto nicht aktiviert",
    "Datenverarbeitung wählen",
    "Wählen Sie, ob die Ausgabe hier verschlüsselt bleibt, vor dem Verlassen tokenisiert wird oder "
    "den Schutz- und Prüfpfad des Tarno-Gateways nutzt.",
    "Standard",
    "Die für die Aufgabe nötige Ausgabe über Tarno-DLP und Richtlinien senden.",
    "Geschützt",
    "Geschützte Werte auf dieser Station tokenisieren, bevor die Ausgabe sie verlässt. Erfordert "
    "den Rollout der lokalen Datenkapsel.",
    "Lokal zuerst",
    "Die Ausgabe bleibt auf diesem Computer verschlüsselt. Anfragende können eine Freigabe "
    "erbitten, und jede exakte Ausgabe braucht Ihre native Zustimmung.",
    "Wählen, wer Arbeit anfragen darf",
    "Diese Version ist nur privat. Die Host-Shell ist nicht eingeschränkt; vor einer Freigabe ist "
    "eine Sandbox erforderlich.",
    "Privat für Ihr angemeldetes Tarno-Konto.",
    "Ausgewählte Personen",
    "Wählen Sie genau bestimmte aktive Mitglieder. Sie erhalten nur Nutzungszugriff, und sensible "
    "Aktionen halten weiterhin an Ihrem Tor.",
    "Organisation",
    "Jedes aktive Mitglied der Organisation erhält Nutzungszugriff. Die Host-Shell bleibt privat, "
    "und sensible Aktionen halten weiterhin an Ihrem Tor.",
    "Verfügbarkeit wählen",
    "Die Station stoppt, wenn die Desktop-App geschlossen wird oder Sie sie pausieren.",
    "Nur nach dieser vom Eigentümer freigegebenen Einrichtung fortsetzen.",
    "Nach Zeitplan",
    "Neue Passagen nur innerhalb dieser Zeitfenster annehmen, solange die App geöffnet ist.",
    "Immer verfügbar",
    "Erfordert den verwalteten Hintergrunddienst und stärkere lokale Kontrollen.",
    "Lokalen Zugriff prüfen",
    "Nichts wird verfügbar, bevor Sie genau diese Einrichtung bestätigen.",
    "Kammer-Ordner",
    "Daten",
    "Bestätigung des Eigentümers",
    "Datei-Werkzeuge dürfen nur innerhalb der ausgewählten Kammer unter den oben gezeigten "
    "Fähigkeiten und Tor-Richtlinien handeln.",
    "Datei-Werkzeuge bleiben in der ausgewählten Kammer. Die Host-Shell ist nicht eingeschränkt, "
    "nur privat und kann andere Dateien oder das Netzwerk erreichen.",
    "Noch nicht verfügbar",
    "Zurück",
    "Startet…",
    "Wird gestoppt…",
    "Station verfügbar machen",
    "Weiter",
    "Zustand des lokalen Stationsdienstes",
    "Tarno-Kammer-Ordner wählen",
    "Die Einstellungen dieses Kontos konnten nicht geladen werden. Öffnen Sie diese Seite erneut, "
    "um es noch einmal zu versuchen.",
};

// Eighteen entries, matching MANAGED_EN one for one. The quotation marks around the mode's name in
// the removal text are the typographic German pair; a plain double quote there would end the
// literal unless escaped. That phrase echoes the availability label "Solange die Desktop-App
// geöffnet ist" in DE, so rewording one calls for a look at the other. "Installiert" is a state
// and "Hintergrunddienst installieren" an action, and the description refers to that action simply
// as "Installieren". Pieces of a long text carry their own trailing space: without the one after
// "gilt", the text would read "giltpro Benutzer".
const ManagedServiceCopy MANAGED_DE{
    "Hintergrundverfügbarkeit",
    "Halten Sie diese Station verfügbar, nachdem Tarno geschlossen wurde. Die Installation gilt "
    "pro Benutzer, nutzt die bereits geprüften Berechtigungen und erfolgt nur, wenn Sie "
    "Installieren wählen.",
    "Status nicht geprüft",
    "Nicht installiert",
    "Installiert",
    "Im Hintergrund verfügbar",
    "Definition geändert. Reparatur erforderlich",
    "Dienst benötigt Aufmerksamkeit",
    "Ein signierter Windows-Helfer ist erforderlich, bevor dies aktiviert werden kann.",
    "Hintergrunddienst installieren",
    "Status aktualisieren",
    "Dienst reparieren",
    "Dienst entfernen",
    "Wird ausgeführt…",
    "Die Aktion des Hintergrunddienstes ist fehlgeschlagen. Chat bleibt verfügbar; es wurde kein "
    "weitergehender Zugriff auf den Computer gewährt.",
    "Entfernen bestätigen",
    "Dies beendet die Hintergrundverfügbarkeit und stellt die Station wieder auf den Modus "
    "„solange die App geöffnet ist“.",
    "Abbrechen",
};

// Fifteen entries, matching LOCAL_MODEL_EN one for one. "Prüfen" stands here for both "verify" and
// "check", and in CHAMBER_MANAGEMENT_DE "geprüft" also stands for "reviewed", so the English
// record shows which sense is meant. The example endpoint in the hint is the same text as
// kDefaultModelEndpoint in setup_form.hpp, with the sentence's full stop added after its final
// slash; it is typed out rather than derived, so a new default means editing both. These texts
// aren't the whole German output of the form: local_model_config_from_form reports its errors in
// English, so a German label can stand beside an English message.
const LocalModelCopy LOCAL_MODEL_DE{
    "Kontrolliertes lokales Modell",
    "Pinnen Sie ein Ollama-Modell auf diesem Computer. Tarno prüft vor jedem Aufruf seinen exakten "
    "Digest und sendet nur eine bindende Zusage in die Cloud.",
    "Lokales Modell",
    "Begrenzte Textinferenz über einen wörtlichen Loopback-Endpunkt ausführen. Es kann keine "
    "Werkzeuge hinzufügen und den Aufgabenvertrag nicht erweitern.",
    "Loopback-Endpunkt",
    "Verwenden Sie einen wörtlichen Loopback-HTTP-Ursprung, zum Beispiel http://127.0.0.1:11434/.",
    "Exakte Modell-ID",
    "SHA-256-Modell-Digest",
    "Kopieren Sie den 64-stelligen Digest des installierten Ollama-Modells. Veränderliche Aliasse "
    "werden vor jedem Aufruf erneut geprüft.",
    "Token-Limit für den Kontext",
    "Token-Limit für die Ausgabe",
    "Modell prüfen und pinnen",
    "Exaktes Modell geprüft",
    "Prüfen Sie Endpunkt, Modell-ID, Digest und Token-Limits, bevor Sie fortfahren.",
    "Kontrollierte lokale Modelle sind für dieses Konto nicht aktiviert.",
};

// Twenty-two entries, matching CHAMBER_MANAGEMENT_EN one for one. "Kammer pausieren" and "Kammer
// fortsetzen" are actions, whereas "Pausiert" between them is a state. review_row prints the
// paused tag alone in place of a folder count, so that text has to make sense without a noun. The
// request for a unique name relates to chamber_name_unique, which is declared to ignore case for
// ASCII letters only: "Archiv" clashes with "archiv", but "Büro" and "BÜRO" count as different
// because of the umlaut. The two removal labels differ on purpose in wording: "Kammer entfernen"
// names the action and "Entfernen bestätigen" its confirmation.
const ChamberManagementCopy CHAMBER_MANAGEMENT_DE{
    "Name der Kammer",
    "Benennen Sie den exakten Arbeitsbereich und seine Richtliniengrenze.",
    "Wählen Sie einen eindeutigen Kammernamen.",
    "Dieser Ordner überschneidet sich mit einer anderen Kammer. Bearbeiten Sie diese Kammer oder "
    "wählen Sie einen separaten Ordner.",
    "Mehrere Ordner in dieser Kammer gruppieren",
    "Standardmäßig aus. Schalten Sie dies nur ein, wenn die Ordner dieselbe Fähigkeits- und "
    "Datenrichtlinie teilen müssen.",
    "Eingerichtete Kammern",
    "Kammer speichern und weitere hinzufügen",
    "Kammer hinzufügen",
    "Kammer bearbeiten",
    "Kammer pausieren",
    "Pausiert",
    "Kammer fortsetzen",
    "Abbrechen",
    "Geprüfte Änderungen anwenden",
    "Erlaubte Anwendungs-IDs",
    "Eine exakte Bundle-ID pro Zeile, zum Beispiel com.microsoft.VSCode. Erforderlich für "
    "Bildschirm- oder Eingabewerkzeuge.",
    "Diese Kammer entfernen?",
    "Ihre undurchsichtige Identität wird in der Cloud widerrufen. Lokale Pfade bleiben privat und "
    "werden von dieser Station entfernt.",
    "Kammer entfernen",
    "Entfernen bestätigen",
    "Eine Station muss mindestens eine aktive Kammer behalten.",
};

}  // namespace tarno::desktop::station_copy
