/*
 * Supplies the wording for creating an account and for signing in, in seven languages. It is data
 * alone: each record fills the same SignInCopy fields and TABLE gathers the addresses of the
 * records, so a reader goes from the table to one record and from there to a field. The views
 * point into string literals, which live as long as the program, so nothing is allocated or freed.
 * Being built from literals, the records are ready before any dynamic initialisation runs. The
 * languages match in meaning field by field, so a changed fact in one has to be carried into the
 * other six.
 */
#include "ui/console/sign_in_copy.hpp"

namespace tarno::ui::console::sign_in_copy {

// Fields are named in the order the struct declares them, as C++ requires of designated
// initializers. A field left out still compiles and becomes an empty text, so a new one has to be
// added to each record by hand. The strength entries are indexed by score: the first slot must
// stay so that score 1 reads "weak" and score 4 "strong". Long texts are neighbouring literals
// that the compiler joins with nothing between them, which is why each piece but the last ends in
// a space; without it sub_create would read "policy andsealed audit ledger".
const SignInCopy EN{
    .title_create = "Open your own gateway.",
    .title_sign_in = "Back to the control room.",
    .sub_create =
        "One account provisions an isolated organisation: its own keys, residency policy and "
        "sealed audit ledger. Frontier models ready out of the box, every prompt processed "
        "inside the EU.",
    .sub_sign_in = "Sign in to your organisation's gateway.",
    .mismatch = "Passwords don't match.",
    .email_label = "Work email",
    .email_invalid = "Enter a valid email address.",
    .email_placeholder = "you@company.eu",
    .password_label = "Password",
    .strength = {"", "weak", "fair", "good", "strong"},
    .confirm_label = "Confirm password",
    .password_placeholder_create = "At least 8 characters",
    .password_placeholder_sign_in = "Your password",
    .confirm_placeholder = "Re-enter your password",
    .show_password = "Show password",
    .hide_password = "Hide password",
    .busy_create = "Provisioning your gateway…",
    .busy_sign_in = "Signing in…",
    .submit_create = "Create my gateway",
    .submit_sign_in = "Sign in",
    .divider = "or",
    .browser_button = "Sign in with your browser",
    .browser_hint =
        "Google, passkeys and two-factor all work in your browser, then you return here.",
    .second_factor =
        "This account uses two-factor sign-in. Use \"Sign in with your browser\" above to "
        "continue on desktop.",
    .create_hint =
        "No card required. Your org starts on the managed EU catalog; connect your own provider "
        "keys any time.",
    .have_account = "Already have an account? ",
    .switch_to_sign_in = "Sign in",
    .new_here = "New to Tarno? ",
    .switch_to_create = "Create an account",
    .claim = "Any model. Provably compliant. ",
    .claim_em = "Nothing personal ever leaks.",
    .trace_title = "gate trace · live",
    .stages = {{"Pseudonymize", "scan PII · swap every name & secret for «EMAIL_1»"},
               {"Route by policy", "jurisdiction, fallback chain, budget check"},
               {"Restore & seal", "real values restored on egress · hash-chained ledger"}},
    .points = {"Drop-in: change one base_url",
               "Reversible pseudonymization: nothing personal ever leaves",
               "GDPR-compliant, EU-sovereign by default", "Tamper-evident audit on every call"},
};

// second_factor quotes the caption of browser_button word for word, here « Se connecter avec votre
// navigateur », so the two must change together or the message names a button the reader can't
// find. The quotation is split over two literals, so a text search for the whole caption finds
// browser_button and misses this one. The message also places the button above itself (« ci-dessus
// »), which ties the wording to the page's layout. Both links hold in the other six records too.
// The strength words are masculine to agree with « mot de passe »: score 2 gives « moyen », score
// 3 « bon ».
const SignInCopy FR{
    .title_create = "Ouvrez votre propre passerelle.",
    .title_sign_in = "Retour à la salle de contrôle.",
    .sub_create =
        "Un compte crée une organisation isolée : ses propres clés, sa politique de résidence et "
        "son registre d'audit scellé. Les modèles de pointe sont prêts à l'emploi, chaque prompt "
        "est traité dans l'UE.",
    .sub_sign_in = "Connectez-vous à la passerelle de votre organisation.",
    .mismatch = "Les mots de passe ne correspondent pas.",
    .email_label = "E-mail professionnel",
    .email_invalid = "Saisissez une adresse e-mail valide.",
    .email_placeholder = "vous@entreprise.eu",
    .password_label = "Mot de passe",
    .strength = {"", "faible", "moyen", "bon", "fort"},
    .confirm_label = "Confirmer le mot de passe",
    .password_placeholder_create = "Au moins 8 caractères",
    .password_placeholder_sign_in = "Votre mot de passe",
    .confirm_placeholder = "Saisissez à nouveau votre mot de passe",
    .show_password = "Afficher le mot de passe",
    .hide_password = "Masquer le mot de passe",
    .busy_create = "Création de votre passerelle…",
    .busy_sign_in = "Connexion…",
    .submit_create = "Créer ma passerelle",
    .submit_sign_in = "Se connecter",
    .divider = "ou",
    .browser_button = "Se connecter avec votre navigateur",
    .browser_hint =
        "Google, les clés d'accès et la double authentification fonctionnent dans votre "
        "navigateur, puis vous revenez ici.",
    .second_factor =
        "Ce compte utilise la connexion à deux facteurs. Utilisez « Se connecter avec votre "
        "navigateur » ci-dessus pour continuer sur l'ordinateur.",
    .create_hint =
        "Aucune carte requise. Votre organisation démarre sur le catalogue UE géré ; connectez "
        "vos propres clés de fournisseur quand vous le souhaitez.",
    .have_account = "Vous avez déjà un compte ? ",
    .switch_to_sign_in = "Se connecter",
    .new_here = "Nouveau sur Tarno ? ",
    .switch_to_create = "Créer un compte",
    .claim = "N'importe quel modèle. Une conformité prouvable. ",
    .claim_em = "Rien de personnel ne fuit jamais.",
    .trace_title = "trace du gate · en direct",
    .stages = {{"Pseudonymiser",
                "détection des données personnelles · chaque nom et secret remplacé par "
                "«EMAIL_1»"},
               {"Router selon la politique", "juridiction, chaîne de repli, contrôle du budget"},
               {"Restaurer et sceller",
                "valeurs réelles restaurées en sortie · registre chaîné par hachage"}},
    .points = {"Prêt à l'emploi : changez une seule base_url",
               "Pseudonymisation réversible : rien de personnel ne sort jamais",
               "Conforme au RGPD, souverain UE par défaut", "Audit infalsifiable à chaque appel"},
};

// A comma is all that separates two entries of stages or points, since neighbouring literals are
// joined. The first stage's description is itself two literals that form the one text
// stages[0][1]. Without the comma after "Pseudonymisieren", name and description would merge in
// stages[0][0] and leave stages[0][1] empty, and the code would still compile. In the same way
// points with one comma fewer fills three of its four slots. One entry too many, by contrast, is a
// compile error. The marks „ and “ in second_factor are not the ASCII quote, so they need no
// backslash. The reader is addressed as Sie.
const SignInCopy DE{
    .title_create = "Eröffnen Sie Ihr eigenes Gateway.",
    .title_sign_in = "Zurück in den Kontrollraum.",
    .sub_create =
        "Ein Konto richtet eine isolierte Organisation ein: eigene Schlüssel, eine Richtlinie "
        "zum Datenstandort und ein versiegeltes Prüfprotokoll. Spitzenmodelle sofort "
        "einsatzbereit, jeder Prompt wird in der EU verarbeitet.",
    .sub_sign_in = "Melden Sie sich beim Gateway Ihrer Organisation an.",
    .mismatch = "Die Passwörter stimmen nicht überein.",
    .email_label = "Geschäftliche E-Mail",
    .email_invalid = "Geben Sie eine gültige E-Mail-Adresse ein.",
    .email_placeholder = "sie@firma.eu",
    .password_label = "Passwort",
    .strength = {"", "schwach", "mittel", "gut", "stark"},
    .confirm_label = "Passwort bestätigen",
    .password_placeholder_create = "Mindestens 8 Zeichen",
    .password_placeholder_sign_in = "Ihr Passwort",
    .confirm_placeholder = "Passwort erneut eingeben",
    .show_password = "Passwort anzeigen",
    .hide_password = "Passwort verbergen",
    .busy_create = "Ihr Gateway wird eingerichtet…",
    .busy_sign_in = "Anmeldung läuft…",
    .submit_create = "Mein Gateway erstellen",
    .submit_sign_in = "Anmelden",
    .divider = "oder",
    .browser_button = "Mit Ihrem Browser anmelden",
    .browser_hint =
        "Google, Passkeys und Zwei-Faktor-Anmeldung funktionieren in Ihrem Browser, danach "
        "kehren Sie hierher zurück.",
    .second_factor =
        "Dieses Konto verwendet die Zwei-Faktor-Anmeldung. Verwenden Sie oben „Mit Ihrem "
        "Browser anmelden“, um auf dem Desktop fortzufahren.",
    .create_hint =
        "Keine Karte nötig. Ihre Organisation startet mit dem verwalteten EU-Katalog; verbinden "
        "Sie jederzeit Ihre eigenen Anbieterschlüssel.",
    .have_account = "Sie haben schon ein Konto? ",
    .switch_to_sign_in = "Anmelden",
    .new_here = "Neu bei Tarno? ",
    .switch_to_create = "Konto erstellen",
    .claim = "Jedes Modell. Nachweislich konform. ",
    .claim_em = "Nichts Persönliches gelangt je nach außen.",
    .trace_title = "Gate-Trace · live",
    .stages = {{"Pseudonymisieren",
                "personenbezogene Daten erkennen · jeden Namen und jedes Geheimnis durch "
                "«EMAIL_1» ersetzen"},
               {"Nach Richtlinie routen", "Rechtsraum, Fallback-Kette, Budgetprüfung"},
               {"Wiederherstellen & versiegeln",
                "echte Werte beim Ausgang wiederhergestellt · hashverkettetes Protokoll"}},
    .points = {"Drop-in: eine base_url ändern",
               "Umkehrbare Pseudonymisierung: nichts Persönliches verlässt je das Haus",
               "DSGVO-konform, standardmäßig EU-souverän",
               "Manipulationssicheres Audit bei jedem Aufruf"},
};

// Accented letters, ¿, « and … stand unescaped in narrow literals, so the source has to be saved
// and compiled as UTF-8 for them to come out right. The size of a view then counts bytes, not
// characters: "débil" has five letters but six bytes, and "Iniciando sesión…" has 17 characters
// but 20 bytes, since ó takes two and … three. Code that measures or shortens these texts must not
// cut at an arbitrary byte. The strength words are feminine where the form shows it ("buena"), to
// agree with "contraseña", and the reader is addressed as usted.
const SignInCopy ES{
    .title_create = "Abra su propia pasarela.",
    .title_sign_in = "De vuelta a la sala de control.",
    .sub_create =
        "Una cuenta crea una organización aislada: sus propias claves, su política de residencia "
        "y su registro de auditoría sellado. Modelos de vanguardia listos desde el primer "
        "momento, cada prompt procesado dentro de la UE.",
    .sub_sign_in = "Inicie sesión en la pasarela de su organización.",
    .mismatch = "Las contraseñas no coinciden.",
    .email_label = "Correo electrónico de trabajo",
    .email_invalid = "Introduzca una dirección de correo electrónico válida.",
    .email_placeholder = "usted@empresa.eu",
    .password_label = "Contraseña",
    .strength = {"", "débil", "aceptable", "buena", "fuerte"},
    .confirm_label = "Confirmar contraseña",
    .password_placeholder_create = "Al menos 8 caracteres",
    .password_placeholder_sign_in = "Su contraseña",
    .confirm_placeholder = "Vuelva a introducir su contraseña",
    .show_password = "Mostrar contraseña",
    .hide_password = "Ocultar contraseña",
    .busy_create = "Creando su pasarela…",
    .busy_sign_in = "Iniciando sesión…",
    .submit_create = "Crear mi pasarela",
    .submit_sign_in = "Iniciar sesión",
    .divider = "o",
    .browser_button = "Iniciar sesión con su navegador",
    .browser_hint =
        "Google, las llaves de acceso y la verificación en dos pasos funcionan en su navegador; "
        "después vuelve aquí.",
    .second_factor =
        "Esta cuenta usa el inicio de sesión en dos pasos. Use «Iniciar sesión con su "
        "navegador» arriba para continuar en el escritorio.",
    .create_hint =
        "No se necesita tarjeta. Su organización empieza con el catálogo gestionado de la UE; "
        "conecte sus propias claves de proveedor cuando quiera.",
    .have_account = "¿Ya tiene una cuenta? ",
    .switch_to_sign_in = "Iniciar sesión",
    .new_here = "¿Nuevo en Tarno? ",
    .switch_to_create = "Crear una cuenta",
    .claim = "Cualquier modelo. Cumplimiento demostrable. ",
    .claim_em = "Nada personal se filtra jamás.",
    .trace_title = "traza del gate · en vivo",
    .stages = {{"Seudonimizar",
                "detectar datos personales · cambiar cada nombre y secreto por «EMAIL_1»"},
               {"Enrutar según la política",
                "jurisdicción, cadena de respaldo, control de presupuesto"},
               {"Restaurar y sellar",
                "valores reales restaurados a la salida · registro encadenado por hash"}},
    .points = {"Integración directa: cambie una sola base_url",
               "Seudonimización reversible: nada personal sale nunca",
               "Conforme al RGPD, soberano en la UE por defecto",
               "Auditoría a prueba de manipulaciones en cada llamada"},
};

// The reader is addressed as tu ("La tua password"), unlike the polite form of the French, German,
// Spanish and Dutch records, so new Italian text should keep to it. have_account, new_here and
// claim end in a space, as they do in each language: a text drawn straight after them would
// otherwise run into them, as "dimostrabile.Nulla" would if claim_em follows claim. «EMAIL_1» and
// base_url are the same in all seven records, because one is a sample token and the other an
// identifier, not words to translate. The strength words agree with the feminine "password".
const SignInCopy IT{
    .title_create = "Apri il tuo gateway.",
    .title_sign_in = "Di nuovo in sala di controllo.",
    .sub_create =
        "Un account crea un'organizzazione isolata: chiavi proprie, policy di residenza dei dati "
        "e registro di audit sigillato. Modelli all'avanguardia pronti all'uso, ogni prompt "
        "elaborato nell'UE.",
    .sub_sign_in = "Accedi al gateway della tua organizzazione.",
    .mismatch = "Le password non corrispondono.",
    .email_label = "Email di lavoro",
    .email_invalid = "Inserisci un indirizzo email valido.",
    .email_placeholder = "tu@azienda.eu",
    .password_label = "Password",
    .strength = {"", "debole", "discreta", "buona", "forte"},
    .confirm_label = "Conferma password",
    .password_placeholder_create = "Almeno 8 caratteri",
    .password_placeholder_sign_in = "La tua password",
    .confirm_placeholder = "Reinserisci la password",
    .show_password = "Mostra password",
    .hide_password = "Nascondi password",
    .busy_create = "Creazione del gateway…",
    .busy_sign_in = "Accesso in corso…",
    .submit_create = "Crea il mio gateway",
    .submit_sign_in = "Accedi",
    .divider = "oppure",
    .browser_button = "Accedi con il browser",
    .browser_hint =
        "Google, passkey e autenticazione a due fattori funzionano nel browser, poi torni qui.",
    .second_factor =
        "Questo account usa l'accesso a due fattori. Usa «Accedi con il browser» qui sopra per "
        "continuare sul desktop.",
    .create_hint =
        "Nessuna carta richiesta. La tua organizzazione parte dal catalogo UE gestito; collega "
        "le tue chiavi dei provider quando vuoi.",
    .have_account = "Hai già un account? ",
    .switch_to_sign_in = "Accedi",
    .new_here = "Nuovo su Tarno? ",
    .switch_to_create = "Crea un account",
    .claim = "Qualsiasi modello. Conformità dimostrabile. ",
    .claim_em = "Nulla di personale trapela mai.",
    .trace_title = "traccia del gate · live",
    .stages = {{"Pseudonimizza",
                "rileva i dati personali · sostituisce ogni nome e segreto con «EMAIL_1»"},
               {"Instrada secondo la policy",
                "giurisdizione, catena di fallback, controllo del budget"},
               {"Ripristina e sigilla",
                "valori reali ripristinati in uscita · registro concatenato con hash"}},
    .points = {"Drop-in: cambia una sola base_url",
               "Pseudonimizzazione reversibile: nulla di personale esce mai",
               "Conforme al GDPR, sovrano UE per impostazione predefinita",
               "Audit a prova di manomissione su ogni chiamata"},
};

// password_placeholder_create gives the minimum length in words, 8 here as in the other six
// records. It is hint text and no check in this code is tied to it, so a different minimum means
// editing seven texts as well as the rule itself. In Polish the noun depends on the number: "8
// znaków" but "4 znaki", so swapping the digit alone can leave bad grammar. The strength words are
// neuter to agree with "hasło". The quotation in second_factor closes with ”, not with the “ that
// closes the German one, so the marks can't be copied between the two.
const SignInCopy PL{
    .title_create = "Otwórz własną bramę.",
    .title_sign_in = "Z powrotem w centrum sterowania.",
    .sub_create =
        "Jedno konto tworzy odizolowaną organizację: własne klucze, politykę lokalizacji danych "
        "i zapieczętowany rejestr audytu. Najnowsze modele gotowe od razu, każdy prompt "
        "przetwarzany w UE.",
    .sub_sign_in = "Zaloguj się do bramy swojej organizacji.",
    .mismatch = "Hasła nie są zgodne.",
    .email_label = "Służbowy adres e-mail",
    .email_invalid = "Wpisz prawidłowy adres e-mail.",
    .email_placeholder = "ty@firma.eu",
    .password_label = "Hasło",
    .strength = {"", "słabe", "średnie", "dobre", "silne"},
    .confirm_label = "Potwierdź hasło",
    .password_placeholder_create = "Co najmniej 8 znaków",
    .password_placeholder_sign_in = "Twoje hasło",
    .confirm_placeholder = "Wpisz hasło ponownie",
    .show_password = "Pokaż hasło",
    .hide_password = "Ukryj hasło",
    .busy_create = "Tworzenie bramy…",
    .busy_sign_in = "Logowanie…",
    .submit_create = "Utwórz moją bramę",
    .submit_sign_in = "Zaloguj się",
    .divider = "lub",
    .browser_button = "Zaloguj się przez przeglądarkę",
    .browser_hint =
        "Google, klucze dostępu i logowanie dwuskładnikowe działają w przeglądarce, a potem "
        "wracasz tutaj.",
    .second_factor =
        "To konto używa logowania dwuskładnikowego. Użyj powyżej przycisku „Zaloguj się przez "
        "przeglądarkę”, aby kontynuować na komputerze.",
    .create_hint =
        "Karta nie jest wymagana. Twoja organizacja zaczyna od zarządzanego katalogu UE; własne "
        "klucze dostawców możesz podłączyć w każdej chwili.",
    .have_account = "Masz już konto? ",
    .switch_to_sign_in = "Zaloguj się",
    .new_here = "Pierwszy raz w Tarno? ",
    .switch_to_create = "Utwórz konto",
    .claim = "Dowolny model. Udowodniona zgodność. ",
    .claim_em = "Nic osobistego nigdy nie wycieka.",
    .trace_title = "ślad bramy · na żywo",
    .stages = {{"Pseudonimizacja",
                "wykrywanie danych osobowych · każda nazwa i sekret zamienione na «EMAIL_1»"},
               {"Routing według polityki", "jurysdykcja, łańcuch zapasowy, kontrola budżetu"},
               {"Przywrócenie i pieczęć",
                "prawdziwe wartości przywracane na wyjściu · rejestr łańcuchowany hashami"}},
    .points = {"Drop-in: zmień jeden base_url",
               "Odwracalna pseudonimizacja: nic osobistego nigdy nie wychodzi",
               "Zgodność z RODO, domyślnie suwerenność UE",
               "Audyt odporny na manipulacje przy każdym wywołaniu"},
};

// The button name in second_factor stands in ASCII quotes, which need a backslash as in the
// English record; a bare one would end the literal early. submit_sign_in and switch_to_sign_in are
// both "Aanmelden", and they are equal to each other in every other record as well, yet they are
// separate fields, so rewording one leaves the other as it was. The create pair does differ: "Mijn
// gateway maken" for submit_create, "Account aanmaken" for switch_to_create. Titles, subtitles,
// password placeholders, busy texts and submit texts come in such create and sign-in twins, while
// the email texts are single.
const SignInCopy NL{
    .title_create = "Open uw eigen gateway.",
    .title_sign_in = "Terug naar de controlekamer.",
    .sub_create =
        "Eén account richt een geïsoleerde organisatie in: eigen sleutels, een beleid voor "
        "dataresidentie en een verzegeld auditlogboek. Toonaangevende modellen direct klaar "
        "voor gebruik, elke prompt verwerkt binnen de EU.",
    .sub_sign_in = "Meld u aan bij de gateway van uw organisatie.",
    .mismatch = "De wachtwoorden komen niet overeen.",
    .email_label = "Zakelijk e-mailadres",
    .email_invalid = "Voer een geldig e-mailadres in.",
    .email_placeholder = "u@bedrijf.eu",
    .password_label = "Wachtwoord",
    .strength = {"", "zwak", "redelijk", "goed", "sterk"},
    .confirm_label = "Wachtwoord bevestigen",
    .password_placeholder_create = "Minstens 8 tekens",
    .password_placeholder_sign_in = "Uw wachtwoord",
    .confirm_placeholder = "Voer uw wachtwoord opnieuw in",
    .show_password = "Wachtwoord tonen",
    .hide_password = "Wachtwoord verbergen",
    .busy_create = "Uw gateway wordt ingericht…",
    .busy_sign_in = "Bezig met aanmelden…",
    .submit_create = "Mijn gateway maken",
    .submit_sign_in = "Aanmelden",
    .divider = "of",
    .browser_button = "Aanmelden met uw browser",
    .browser_hint =
        "Google, passkeys en tweestapsverificatie werken in uw browser, daarna keert u hier "
        "terug.",
    .second_factor =
        "Dit account gebruikt tweestapsaanmelding. Gebruik hierboven \"Aanmelden met uw "
        "browser\" om op de desktop verder te gaan.",
    .create_hint =
        "Geen kaart nodig. Uw organisatie start met de beheerde EU-catalogus; koppel op elk "
        "moment uw eigen providersleutels.",
    .have_account = "Hebt u al een account? ",
    .switch_to_sign_in = "Aanmelden",
    .new_here = "Nieuw bij Tarno? ",
    .switch_to_create = "Account aanmaken",
    .claim = "Elk model. Aantoonbaar compliant. ",
    .claim_em = "Er lekt nooit iets persoonlijks.",
    .trace_title = "gate-trace · live",
    .stages = {{"Pseudonimiseren",
                "persoonsgegevens scannen · elke naam en elk geheim vervangen door «EMAIL_1»"},
               {"Routeren volgens beleid", "jurisdictie, fallbackketen, budgetcontrole"},
               {"Herstellen & verzegelen",
                "echte waarden hersteld bij uitgang · hash-geketend logboek"}},
    .points = {"Drop-in: wijzig één base_url",
               "Omkeerbare pseudonimisering: er gaat nooit iets persoonlijks naar buiten",
               "AVG-conform, standaard EU-soeverein",
               "Manipulatiebestendige audit bij elke aanroep"},
};

// The addresses stand in the order in which the header declares the records. Position is all that
// tells the languages apart here: the records share one type, so exchanging &FR and &DE would
// still compile and put the German texts in second place. Only addresses are passed, so rewording
// a record needs no change here, while a further language needs a filled record, an extern
// declaration and an entry in this list. The header's extern declarations also matter for linking:
// a const object at namespace scope is otherwise private to its source file, and other files could
// not reach it.
const i18n::CopyTable<SignInCopy> TABLE{&EN, &FR, &DE, &ES, &IT, &PL, &NL};

}  // namespace tarno::ui::console::sign_in_copy
