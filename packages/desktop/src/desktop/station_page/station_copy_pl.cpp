/*
 * Provides the Polish wording of the Station page as four constant records that are filled by
 * position and contain no behaviour. The header has to come first because it declares the record
 * types. In C++ a constant at namespace scope is also private to its file unless an earlier
 * declaration makes it extern, so other files can reach these records only through such a
 * declaration. A new field in a record needs a text at the same position here and in the Dutch
 * file, or the texts after it land in the wrong fields. Polish letters sit directly in the
 * literals, so re-encoding the file changes the stored text.
 */
#include "desktop/station_page/station_page_copy.hpp"

// Station page texts in one language, in the order of the records' fields.

namespace tarno::desktop::station_copy {

// Polish inflects the product words, so Komora also appears as Komory, Komorę, Komorze and Komór;
// a search for one form misses the others when a term is renamed. State words agree with their
// noun: "Wyłączona" and "Włączona" are feminine because Stacja is, and "Dowolna" matches
// Platforma. Brama, the gateway that protects data, and Bramka, the approval that sensitive
// actions need, are different concepts despite the similar look. Capability texts do not come in
// equal groups: reading and writing files each have title, explanation and risk label, while the
// host shell has only the first two and "Wysokie ryzyko" follows the sandbox pair.
const StationCopy PL{
    "Wykonywanie lokalne",
    "Stacje",
    "Stacja to komputer, który świadomie udostępniasz Tarno. Domyślnie jest wyłączona, a Chat "
    "działa dalej, gdy jest wyłączona.",
    "Stacja nie mogła zmienić stanu",
    "Nazwij tę Stację, zanim przejdziesz dalej.",
    "Wybierz co najmniej jeden folder Komory.",
    "Wybierz co najmniej jedną możliwość.",
    "Wymagany przegląd",
    "Ta Stacja powstała przed wprowadzeniem oddzielnych granic Komór. Przed włączeniem sprawdź, "
    "jak zgrupowano foldery i jaki dostęp ma każda Komora.",
    "Stacja jest wyłączona",
    "Jej Komora pozostaje skonfigurowana. Nic nie może tu działać, dopóki jej nie udostępnisz.",
    "Przejrzyj konfigurację",
    "Wyłączona",
    "Uruchamianie",
    "Włączona",
    "Zatrzymywanie",
    "Wymaga uwagi",
    "Sparuj z aplikacji internetowej",
    "Użyj krótkotrwałego kodu utworzonego w sekcji Stacje w przeglądarce.",
    "Dołączanie do",
    "Przed potwierdzeniem sprawdź, czy te dane zgadzają się z aplikacją internetową.",
    "Identyfikator parowania",
    "Kod jednorazowy",
    "Stacja",
    "Platforma",
    "Protokół",
    "Wygasa",
    "Dowolna",
    "To parowanie utworzono dla innego systemu operacyjnego.",
    "Tego parowania nie można już użyć",
    "Sprawdzanie…",
    "Sprawdź parowanie",
    "Potwierdzanie…",
    "Potwierdź ten komputer",
    "Aktywna Stacja",
    "Usługa lokalna jest włączona. Dostępność tunelu widać w Chat.",
    "Ten komputer",
    "Dostępność",
    "Gdy aplikacja na komputerze jest otwarta",
    "Udostępnianie",
    "Tylko ja",
    "Przetwarzanie danych",
    "Standardowa ochrona bramy sieciowej",
    "Działania wrażliwe",
    "Wymagana Bramka",
    "Możliwości",
    "Wstrzymaj Stację",
    "Komory",
    "Obszar roboczy",
    "Tylko to konto lokalne widzi prawdziwe ścieżki. Chmura Tarno przechowuje nazwę Komory i "
    "zatwierdzoną wskazówkę wyświetlania, nigdy wiążące ścieżki.",
    "Skonfiguruj tę Stację",
    "Postęp konfiguracji Stacji",
    "Nazwa",
    "Komora",
    "Możliwości",
    "Przetwarzanie danych",
    "Udostępnianie",
    "Dostępność",
    "Przegląd",
    "Nazwij tę Stację",
    "Użyj nazwy, którą inni rozpoznają, wybierając miejsce wykonania Zadania.",
    "Nazwa Stacji",
    "Wybierz Komorę",
    "Komora to obszar roboczy i uprawnienia, z których może korzystać Tarno. Ścieżki pozostają "
    "lokalne i nie ma powrotu do folderu domowego.",
    "Nie wybrano folderu",
    "Wybierz folder",
    "Dodaj folder",
    "Usuń",
    "Usuń folder",
    "Wybierz możliwości",
    "Stacja egzekwuje ten wybór lokalnie. Zasady w chmurze mogą go zawęzić, ale nie mogą ponownie "
    "włączyć możliwości.",
    "Odczyt plików",
    "Odczyt, listowanie i wyszukiwanie tylko w wybranych folderach Komory.",
    "Niższe ryzyko",
    "Zapis plików",
    "Tworzenie lub zastępowanie plików w wybranych folderach Komory. Zasady w chmurze mogą wymagać "
    "Bramki.",
    "Zmienia pliki",
    "Uruchamianie poleceń powłoki hosta",
    "Wysokie ryzyko. Powłoka hosta nie jest ograniczona: polecenia startują w Komorze, ale mogą "
    "sięgać do innych plików lub sieci. Jest tylko prywatna; przed udostępnieniem wymagana jest "
    "piaskownica.",
    "Uruchamianie poleceń powłoki w piaskownicy",
    "Działa w Dockerze lub Podmanie, z zamontowaną tylko tą Komorą i domyślnie wyłączoną siecią. "
    "Wymagane do współdzielonego dostępu do powłoki.",
    "Wysokie ryzyko",
    "Automatyzacja izolowanej przeglądarki",
    "Konfiguracja pilotażowa: zainstaluj podpisaną Tarno Browser Boundary i natywne ograniczenie "
    "sieci, a następnie przypnij zweryfikowane skróty Node, demona i Chromium. Same flagi "
    "przeglądarki nigdy tego nie włączają. Gdy jest gotowa, sięga tylko do potwierdzonych źródeł "
    "HTTPS w profilu prywatnym Przejścia; zrzuty ekranu wymagają Bramki.",
    "Dozwolone źródła HTTPS",
    "Wpisz jedno dokładne źródło w wierszu, na przykład https://docs.example.com. Ścieżki, dane "
    "logowania, adresy lokalne i przekierowania do innych źródeł są blokowane.",
    "Sprawdź i potwierdź źródła",
    "Odśwież kontrole lokalne",
    "Obserwacja jednego okna aplikacji",
    "Przechwytuje tylko nazwane okno zatwierdzonej aplikacji, rozpoznane po klasie okna X11 i "
    "tytule. Wymaga sesji X11; sam Wayland nie jest obsługiwany.",
    "Sterowanie jednym oknem aplikacji",
    "Konfiguracja pilotażowa: zainstaluj podpisaną Tarno Accessibility Boundary i użyj sesji X11. "
    "Dane wejściowe trafiają tylko do nazwanego okna zatwierdzonej aplikacji, a pomocnik musi "
    "zachować tę jedną tożsamość okna podczas fokusu i wprowadzania; samo wyszukiwanie po tytule "
    "nigdy nie włącza sterowania.",
    "Gotowe lokalnie",
    "Wymaga lokalnego uprawnienia lub poprawki instalacji",
    "Niewłączone dla tego konta",
    "Wybierz przetwarzanie danych",
    "Wybierz, czy wynik pozostaje tu zaszyfrowany, jest tokenizowany przed wysłaniem, czy korzysta "
    "z ochrony i ścieżki audytu bramy Tarno.",
    "Standardowe",
    "Wysyłaj wynik potrzebny do Zadania przez DLP i zasady Tarno.",
    "Chronione",
    "Tokenizuj chronione wartości na tej Stacji, zanim wynik ją opuści. Wymaga wdrożenia lokalnej "
    "kapsuły danych.",
    "Najpierw lokalnie",
    "Wynik pozostaje zaszyfrowany na tym komputerze. Zlecający może poprosić o jego wydanie, a "
    "każdy dokładny wynik wymaga Twojej natywnej zgody.",
    "Wybierz, kto może zlecać pracę",
    "Ta wersja jest tylko prywatna. Powłoka hosta nie jest ograniczona; przed włączeniem "
    "udostępniania wymagana jest piaskownica.",
    "Prywatnie dla Twojego zalogowanego konta Tarno.",
    "Wybrane osoby",
    "Wybierz konkretnych aktywnych członków. Otrzymują tylko dostęp Użycie, a działania wrażliwe "
    "nadal zatrzymują się na Twojej Bramce.",
    "Organizacja",
    "Każdy aktywny członek organizacji otrzymuje dostęp Użycie. Powłoka hosta pozostaje prywatna, "
    "a działania wrażliwe nadal zatrzymują się na Twojej Bramce.",
    "Wybierz dostępność",
    "Stacja zatrzymuje się, gdy aplikacja na komputerze zostanie zamknięta lub gdy ją wstrzymasz.",
    "Wznawiaj tylko po tej zatwierdzonej przez właściciela konfiguracji.",
    "Według harmonogramu",
    "Przyjmuj nowe Przejścia tylko w tych przedziałach, gdy aplikacja jest otwarta.",
    "Zawsze dostępna",
    "Wymaga zarządzanej usługi w tle i silniejszych kontroli lokalnych.",
    "Przejrzyj dostęp lokalny",
    "Nic nie zostanie udostępnione, dopóki nie potwierdzisz dokładnie tej konfiguracji.",
    "Foldery Komory",
    "Dane",
    "Potwierdzenie właściciela",
    "Narzędzia plikowe mogą działać tylko w wybranej Komorze, zgodnie z możliwościami i zasadami "
    "Bramki pokazanymi powyżej.",
    "Narzędzia plikowe pozostają w wybranej Komorze. Powłoka hosta nie jest ograniczona, jest "
    "tylko prywatna i może sięgać do innych plików lub sieci.",
    "Jeszcze niedostępne",
    "Wstecz",
    "Uruchamianie…",
    "Zatrzymywanie…",
    "Udostępnij Stację",
    "Dalej",
    "Stan lokalnej usługi Stacji",
    "Wybierz folder Komory Tarno",
    "Nie udało się wczytać ustawień tego konta. Otwórz tę stronę ponownie, aby spróbować jeszcze "
    "raz.",
};

// The short state words are feminine to agree with usługa, as in "Niezainstalowana",
// "Zainstalowana" and "Dostępna w tle", whereas "Stan niesprawdzony" follows the masculine stan.
// Changing the noun means changing these endings too. "Potwierdź usunięcie", the explanation after
// it and "Anuluj" belong together as the removal question, and the explanation has to keep saying
// what removal leads to: background availability ends and the Station runs only while the app is
// open. "Trwa…" names no action, so it suits installing, repairing and removing alike; a more
// specific verb would be wrong for some of them.
const ManagedServiceCopy MANAGED_PL{
    "Dostępność w tle",
    "Utrzymuj tę Station dostępną po zamknięciu Tarno. Instalacja dotyczy jednego użytkownika, "
    "korzysta z już sprawdzonych uprawnień i następuje tylko wtedy, gdy wybierzesz Zainstaluj.",
    "Stan niesprawdzony",
    "Niezainstalowana",
    "Zainstalowana",
    "Dostępna w tle",
    "Definicja zmieniona. Wymagana naprawa",
    "Usługa wymaga uwagi",
    "Przed włączeniem wymagany jest podpisany pomocnik systemu Windows.",
    "Zainstaluj usługę w tle",
    "Odśwież stan",
    "Napraw usługę",
    "Usuń usługę",
    "Trwa…",
    "Działanie usługi w tle nie powiodło się. Chat jest nadal dostępny; nie przyznano szerszego "
    "dostępu do komputera.",
    "Potwierdź usunięcie",
    "To kończy dostępność w tle i przywraca Station do trybu działania przy otwartej aplikacji.",
    "Anuluj",
};

// Two different limits stand side by side, "Limit tokenów kontekstu" for what the model may take
// in and "Limit tokenów wyjścia" for what it may produce; swapped, they would invite the user to
// enter each number in the other box. "Skrót" here means the cryptographic digest, not an
// abbreviation or a keyboard shortcut, and the word recurs in the introduction, the label, the
// help and the request to verify, so change it in all four places. The final text covers an
// account for which the feature is not enabled, which is a different case from a model that has
// not yet been verified.
const LocalModelCopy LOCAL_MODEL_PL{
    "Nadzorowany model lokalny",
    "Przypnij jeden model Ollama na tym komputerze. Tarno sprawdza jego dokładny skrót przed "
    "każdym wywołaniem i wysyła do chmury tylko wiążące zobowiązanie.",
    "Model lokalny",
    "Ograniczone wnioskowanie tekstowe przez dosłowny punkt końcowy pętli zwrotnej. Nie może "
    "dodawać narzędzi ani rozszerzać Umowy Zadania.",
    "Punkt końcowy pętli zwrotnej",
    "Użyj dosłownego źródła HTTP pętli zwrotnej, na przykład http://127.0.0.1:11434/.",
    "Dokładny identyfikator modelu",
    "Skrót SHA-256 modelu",
    "Skopiuj 64-znakowy skrót zainstalowanego modelu Ollama. Zmienne aliasy są sprawdzane ponownie "
    "przed każdym wywołaniem.",
    "Limit tokenów kontekstu",
    "Limit tokenów wyjścia",
    "Zweryfikuj i przypnij model",
    "Dokładny model zweryfikowany",
    "Zweryfikuj punkt końcowy, identyfikator modelu, skrót i limity tokenów, zanim przejdziesz "
    "dalej.",
    "Nadzorowane modele lokalne nie są włączone dla tego konta.",
};

// The third and fourth texts are messages for a rejected entry, a name already taken and a folder
// that overlaps another Komora, and each tells the user how to get past it, so keep the remedy
// when rewording. "Wstrzymana" is feminine to match Komora and is a state, while "Wstrzymaj
// Komorę" and "Wznów Komorę" are the commands on either side of it. The identifier help asks for
// one entry per line, and its example shows the expected form with dots and capitals, so it must
// stay untranslated. The removal text makes two promises, revocation in the cloud and deletion of
// local paths from this Station.
const ChamberManagementCopy CHAMBER_MANAGEMENT_PL{
    "Nazwa Komory",
    "Nazwij dokładny obszar roboczy i granicę zasad.",
    "Wybierz unikalną nazwę Komory.",
    "Ten folder nakłada się na inną Komorę. Edytuj tamtą Komorę lub wybierz osobny folder.",
    "Grupuj wiele folderów w tej Komorze",
    "Domyślnie wyłączone. Włącz tylko wtedy, gdy foldery muszą dzielić jedną politykę możliwości i "
    "danych.",
    "Skonfigurowane Komory",
    "Zapisz Komorę i dodaj kolejną",
    "Dodaj Komorę",
    "Edytuj Komorę",
    "Wstrzymaj Komorę",
    "Wstrzymana",
    "Wznów Komorę",
    "Anuluj",
    "Zastosuj sprawdzone zmiany",
    "Dozwolone identyfikatory aplikacji",
    "Jeden dokładny identyfikator pakietu w wierszu, na przykład com.microsoft.VSCode. Wymagane "
    "dla narzędzi ekranu lub wprowadzania.",
    "Usunąć tę Komorę?",
    "Jej nieprzejrzysta tożsamość zostaje unieważniona w chmurze. Ścieżki lokalne pozostają "
    "prywatne i są usuwane z tej Stacji.",
    "Usuń Komorę",
    "Potwierdź usunięcie",
    "Stacja musi zachować co najmniej jedną aktywną Komorę.",
};

}  // namespace tarno::desktop::station_copy
