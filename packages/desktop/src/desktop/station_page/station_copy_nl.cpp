/*
 * Holds the Dutch wording of the Station page in four constant records: the page itself, the
 * background service, the local model and the management of Kamers. There is no logic here; a text
 * reaches its field purely by its place in the list, so order alone ties wording to meaning.
 * Neighbouring string literals with no comma between them form one text, and a comma starts the
 * next field. The callbacks in station_operations.cpp show the use of such a record: copy_for
 * picks it by language, then the code reads a named field. No text contains a placeholder to be
 * filled in.
 */
#include "desktop/station_page/station_page_copy.hpp"

// Station page texts in one language, in the order of the records' fields.

namespace tarno::desktop::station_copy {

// A dropped comma still compiles as one longer literal and moves every later text up a field, so
// check commas after each edit. Split literals join without a separator, which is why the pieces
// end in a space: "Standaard " and "staat" would otherwise read "Standaardstaat". Equal texts are
// separate fields: "Delen" is a label on the active Station and again a setup step, so neither may
// be folded away. The seven step names, Naam to Controle, run in the same order as the step
// headings further down, from "Geef dit Station een naam" to "Lokale toegang controleren".
const StationCopy NL{
    "Lokale uitvoering",
    "Stations",
    "Een Station is een computer die je uitdrukkelijk beschikbaar maakt voor Tarno. Standaard "
    "staat hij uit, en Chat blijft werken zolang hij uit staat.",
    "Station kon niet van status veranderen",
    "Geef dit Station een naam voordat je verdergaat.",
    "Kies minstens één Kamermap.",
    "Kies minstens één mogelijkheid.",
    "Controle vereist",
    "Dit Station dateert van vóór afzonderlijke Kamergrenzen. Controleer hoe mappen zijn "
    "gegroepeerd en wat elke Kamer mag, voordat je het aanzet.",
    "Station staat uit",
    "De Kamer blijft ingesteld. Hier kan niets draaien totdat je het beschikbaar maakt.",
    "Instellingen bekijken",
    "Uit",
    "Start op",
    "Aan",
    "Stopt",
    "Aandacht vereist",
    "Koppelen vanuit de webapp",
    "Gebruik een kortlevende code die je op het web onder Stations hebt gemaakt.",
    "Aansluiten bij",
    "Controleer of deze gegevens overeenkomen met de webapp voordat je bevestigt.",
    "Koppel-ID",
    "Eenmalige code",
    "Station",
    "Platform",
    "Protocol",
    "Verloopt",
    "Elk",
    "Deze koppeling is gemaakt voor een ander besturingssysteem.",
    "Deze koppeling kan niet meer worden gebruikt",
    "Controleren…",
    "Koppeling bekijken",
    "Bevestigen…",
    "Deze computer bevestigen",
    "Actief Station",
    "De lokale dienst staat aan. Beschikbaarheid van de tunnel verschijnt in Chat.",
    "Deze computer",
    "Beschikbaarheid",
    "Zolang de desktopapp open is",
    "Delen",
    "Alleen ik",
    "Gegevensverwerking",
    "Standaardbescherming van de gateway",
    "Gevoelige acties",
    "Poort vereist",
    "Mogelijkheden",
    "Station pauzeren",
    "Kamers",
    "Werkruimte",
    "Alleen dit lokale account ziet de echte paden. De Tarno-cloud bewaart de Kamernaam en de "
    "goedgekeurde weergavehint, nooit gezaghebbende paden.",
    "Dit Station instellen",
    "Voortgang van de Stationsinstelling",
    "Naam",
    "Kamer",
    "Mogelijkheden",
    "Gegevensverwerking",
    "Delen",
    "Beschikbaarheid",
    "Controle",
    "Geef dit Station een naam",
    "Gebruik een naam die mensen herkennen als ze kiezen waar een Taak moet draaien.",
    "Naam van het Station",
    "Kies een Kamer",
    "Een Kamer is de werkruimte met de rechten die Tarno mag gebruiken. Paden blijven lokaal, en "
    "er wordt niet teruggevallen op de thuismap.",
    "Geen map geselecteerd",
    "Map kiezen",
    "Map toevoegen",
    "Verwijderen",
    "Map verwijderen",
    "Kies mogelijkheden",
    "Het Station dwingt deze keuze lokaal af. Cloudbeleid kan haar beperken, maar kan geen "
    "mogelijkheid weer aanzetten.",
    "Bestanden lezen",
    "Alleen lezen, opsommen en zoeken binnen geselecteerde Kamermappen.",
    "Lager risico",
    "Bestanden schrijven",
    "Bestanden maken of vervangen binnen geselecteerde Kamermappen. Cloudbeleid kan een Poort "
    "vereisen.",
    "Wijzigt bestanden",
    "Shellopdrachten op de host uitvoeren",
    "Hoog risico. De hostshell is niet afgeschermd: opdrachten starten in de Kamer maar kunnen "
    "andere bestanden of het netwerk bereiken. Ze blijft privé; een sandbox is vereist voordat je "
    "deelt.",
    "Shellopdrachten in een sandbox uitvoeren",
    "Draait in Docker of Podman met alleen deze Kamer gekoppeld en standaard zonder netwerk. "
    "Vereist voor gedeelde shelltoegang.",
    "Hoog risico",
    "Een geïsoleerde browser automatiseren",
    "Pilotinstelling: installeer de ondertekende Tarno Browser Boundary en native "
    "netwerkafscherming, en pin daarna geverifieerde digests van Node, de daemon en Chromium. "
    "Browservlaggen alleen zetten dit nooit aan. Eenmaal gereed bereikt hij alleen bevestigde "
    "HTTPS-origins in een profiel dat privé is voor de Doorgang; schermafbeeldingen vereisen een "
    "Poort.",
    "Toegestane HTTPS-origins",
    "Voer één exacte origin per regel in, bijvoorbeeld https://docs.example.com. Paden, "
    "inloggegevens, lokale adressen en omleidingen naar andere origins worden geblokkeerd.",
    "Origins controleren en bevestigen",
    "Lokale controles vernieuwen",
    "Eén appvenster observeren",
    "Legt alleen het benoemde venster van de goedgekeurde app vast, herkend aan de "
    "X11-vensterklasse en de titel. Vereist een X11-sessie; alleen Wayland wordt niet "
    "ondersteund.",
    "Eén appvenster besturen",
    "Pilotinstelling: installeer de ondertekende Tarno Accessibility Boundary en gebruik een "
    "X11-sessie. Invoer gaat alleen naar het benoemde venster van de goedgekeurde app, en de "
    "helper moet die ene vensteridentiteit behouden tijdens focus en invoer; een titelzoekopdracht "
    "alleen zet besturing nooit aan.",
    "Lokaal gereed",
    "Vereist een lokale toestemming of een installatiecorrectie",
    "Niet ingeschakeld voor dit account",
    "Kies gegevensverwerking",
    "Kies of uitvoer hier versleuteld blijft, wordt getokeniseerd voordat hij vertrekt, of de "
    "bescherming en het auditpad van de Tarno-gateway gebruikt.",
    "Standaard",
    "Stuur de uitvoer die de Taak nodig heeft via de DLP en het beleid van Tarno.",
    "Beschermd",
    "Tokeniseer beschermde waarden op dit Station voordat uitvoer het verlaat. Vereist de uitrol "
    "van de lokale gegevenscapsule.",
    "Eerst lokaal",
    "Uitvoer blijft versleuteld op deze computer. Een aanvrager kan om vrijgave vragen, en elke "
    "exacte uitvoer vereist je eigen goedkeuring.",
    "Kies wie werk mag aanvragen",
    "Deze versie is alleen privé. De hostshell is niet afgeschermd; een sandbox is vereist voordat "
    "delen kan worden ingeschakeld.",
    "Privé voor je aangemelde Tarno-account.",
    "Geselecteerde personen",
    "Kies precies welke actieve leden. Ze krijgen alleen Gebruik-toegang, en gevoelige acties "
    "stoppen nog steeds bij je Tarnodeur.",
    "Organisatie",
    "Elk actief lid van de organisatie krijgt Gebruik-toegang. De hostshell blijft privé en "
    "gevoelige acties stoppen nog steeds bij je Tarnodeur.",
    "Kies beschikbaarheid",
    "Het Station stopt wanneer de desktopapp sluit of wanneer je het pauzeert.",
    "Alleen hervatten na deze door de eigenaar goedgekeurde instelling.",
    "Volgens een schema",
    "Nieuwe Doorgangen alleen binnen deze vensters accepteren zolang de app open is.",
    "Altijd beschikbaar",
    "Vereist de beheerde achtergronddienst en sterkere lokale controles.",
    "Lokale toegang controleren",
    "Er wordt niets beschikbaar gemaakt totdat je precies deze instelling bevestigt.",
    "Kamermappen",
    "Gegevens",
    "Bevestiging door de eigenaar",
    "Bestandstools mogen alleen binnen de geselecteerde Kamer handelen, onder de mogelijkheden en "
    "het Poortbeleid hierboven.",
    "Bestandstools blijven binnen de geselecteerde Kamer. De hostshell is niet afgeschermd, alleen "
    "privé, en kan andere bestanden of het netwerk bereiken.",
    "Nog niet beschikbaar",
    "Terug",
    "Start op…",
    "Stopt…",
    "Station beschikbaar maken",
    "Doorgaan",
    "Status van de lokale Stationsdienst",
    "Kies een Tarno-Kamermap",
    "De instellingen van dit account konden niet worden geladen. Open deze pagina opnieuw om het "
    "nog eens te proberen.",
};

// After the title and explanation come six state texts, from "Status niet gecontroleerd" to
// "Dienst vraagt aandacht", then the note on the Windows helper, and only then the four actions:
// install, refresh, repair and remove. States and actions look alike when skimmed, for example
// "Geïnstalleerd" beside "Achtergronddienst installeren", and swapping two of them compiles
// without complaint. The explanation tells the user to choose Installeren, a word the install
// action also carries, so reword the two together. The failure text promises that Chat still works
// and that no wider access was granted; keep both halves, since they tell the user what did not
// change.
const ManagedServiceCopy MANAGED_NL{
    "Beschikbaarheid op de achtergrond",
    "Houd dit Station beschikbaar nadat Tarno is gesloten. De installatie is per gebruiker, "
    "gebruikt de al gecontroleerde rechten en gebeurt alleen wanneer je Installeren kiest.",
    "Status niet gecontroleerd",
    "Niet geïnstalleerd",
    "Geïnstalleerd",
    "Beschikbaar op de achtergrond",
    "Definitie gewijzigd. Herstel vereist",
    "Dienst vraagt aandacht",
    "Een ondertekende Windows-helper is vereist voordat dit kan worden ingeschakeld.",
    "Achtergronddienst installeren",
    "Status vernieuwen",
    "Dienst herstellen",
    "Dienst verwijderen",
    "Bezig…",
    "De actie van de achtergronddienst is mislukt. Chat blijft beschikbaar; er is geen bredere "
    "toegang tot de computer verleend.",
    "Verwijderen bevestigen",
    "Dit stopt de beschikbaarheid op de achtergrond en zet het Station terug naar de modus zolang "
    "de app open is.",
    "Annuleren",
};

// Labels and their help texts alternate unevenly here: the endpoint has a label followed by help,
// the model ID has a label alone, the digest again has both, and the two token limits are bare
// labels. Inserting help for one of them therefore needs a matching field in the record, not just
// another line. The 64 characters in the digest help follow from SHA-256 itself: 256 bits at four
// bits per hexadecimal digit give 64 digits. "Exact model geverifieerd" reports success, while the
// text after it asks for verification before going on, so these two must not trade places.
const LocalModelCopy LOCAL_MODEL_NL{
    "Beheerd lokaal model",
    "Pin één Ollama-model op deze computer. Tarno controleert de exacte digest vóór elke aanroep "
    "en stuurt alleen een bindende toezegging naar de cloud.",
    "Lokaal model",
    "Voer begrensde tekstinferentie uit via een letterlijk loopback-eindpunt. Het kan geen tools "
    "toevoegen en het Taakcontract niet verruimen.",
    "Loopback-eindpunt",
    "Gebruik een letterlijke loopback-HTTP-origin, bijvoorbeeld http://127.0.0.1:11434/.",
    "Exacte model-ID",
    "SHA-256-modeldigest",
    "Kopieer de digest van 64 tekens van het geïnstalleerde Ollama-model. Veranderlijke aliassen "
    "worden vóór elke aanroep opnieuw gecontroleerd.",
    "Tokenlimiet voor context",
    "Tokenlimiet voor uitvoer",
    "Model verifiëren en pinnen",
    "Exact model geverifieerd",
    "Verifieer het eindpunt, de model-ID, de digest en de tokenlimieten voordat je verdergaat.",
    "Beheerde lokale modellen zijn niet ingeschakeld voor dit account.",
};

// The closing text states a rule that code enforces: use_station_operations refuses a pause or
// removal that would leave no active Kamer and shows the field chamber_last_active instead. Keep
// that wording true for both cases, since the same text answers both. Pausing has three texts in a
// row, the action "Kamer pauzeren", the state "Gepauzeerd" and the action "Kamer hervatten", and
// mixing them up would label a button with a state. Removal likewise has a question, a
// consequence, the action and its confirmation. "Annuleren" and "Verwijderen bevestigen" also
// occur in MANAGED_NL, but each record keeps its own copy and is edited separately.
const ChamberManagementCopy CHAMBER_MANAGEMENT_NL{
    "Naam van de Kamer",
    "Benoem de exacte werkruimte en beleidsgrens.",
    "Kies een unieke Kamernaam.",
    "Deze map overlapt een andere Kamer. Bewerk die Kamer of kies een aparte map.",
    "Meerdere mappen in deze Kamer groeperen",
    "Standaard uit. Zet dit alleen aan als de mappen één beleid voor mogelijkheden en gegevens "
    "moeten delen.",
    "Ingestelde Kamers",
    "Kamer opslaan en nog een toevoegen",
    "Kamer toevoegen",
    "Kamer bewerken",
    "Kamer pauzeren",
    "Gepauzeerd",
    "Kamer hervatten",
    "Annuleren",
    "Gecontroleerde wijzigingen toepassen",
    "Toegestane app-ID's",
    "Eén exacte bundel-ID per regel, bijvoorbeeld com.microsoft.VSCode. Vereist voor scherm- of "
    "invoertools.",
    "Deze Kamer verwijderen?",
    "De ondoorzichtige identiteit wordt in de cloud ingetrokken. Lokale paden blijven privé en "
    "worden van dit Station verwijderd.",
    "Kamer verwijderen",
    "Verwijderen bevestigen",
    "Een Station moet minstens één actieve Kamer houden.",
};

}  // namespace tarno::desktop::station_copy
