#include "desktop/station_page/unreadable_config.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>

#include "desktop/station_page/station_page_copy.hpp"
#include "desktop/station_page/supervisor_task.hpp"
#include "reactive/event.hpp"
#include "reactive/future.hpp"
#include "reactive/hooks.hpp"
#include "station/config/config_file.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::desktop::station_page {

using namespace tarno::reactive;
namespace asio = boost::asio;
using Lang = ui::i18n::Lang;

namespace {

struct UnreadableConfigCopy {
  std::string_view title;
  std::string_view body;
  std::string_view file_label;
  std::string_view move_aside;
  std::string_view moving;
};

const UnreadableConfigCopy EN{
    "The Station settings of this computer cannot be read",
    "Nothing has been changed and the Station stays off. To set it up again, move the settings "
    "file aside: it is renamed, never deleted, so its contents can still be recovered.",
    "Settings file",
    "Move the file aside and start afresh",
    "Moving…",
};
const UnreadableConfigCopy FR{
    "Les réglages de Station de cet ordinateur sont illisibles",
    "Rien n’a été modifié et la Station reste éteinte. Pour la configurer à nouveau, mettez le "
    "fichier de réglages de côté : il est renommé, jamais supprimé, et son contenu reste "
    "récupérable.",
    "Fichier de réglages",
    "Mettre le fichier de côté et recommencer",
    "Déplacement…",
};
const UnreadableConfigCopy DE{
    "Die Station-Einstellungen dieses Computers können nicht gelesen werden",
    "Es wurde nichts geändert, und die Station bleibt aus. Um sie neu einzurichten, legen Sie die "
    "Einstellungsdatei beiseite: Sie wird umbenannt, nie gelöscht, und ihr Inhalt bleibt "
    "wiederherstellbar.",
    "Einstellungsdatei",
    "Datei beiseitelegen und neu beginnen",
    "Wird verschoben…",
};
const UnreadableConfigCopy ES{
    "No se pueden leer los ajustes de Estación de este ordenador",
    "No se ha cambiado nada y la Estación sigue apagada. Para configurarla de nuevo, aparta el "
    "archivo de ajustes: se renombra, nunca se borra, y su contenido se puede recuperar.",
    "Archivo de ajustes",
    "Apartar el archivo y empezar de nuevo",
    "Moviendo…",
};
const UnreadableConfigCopy IT{
    "Impossibile leggere le impostazioni della Stazione di questo computer",
    "Non è stato modificato nulla e la Stazione resta spenta. Per configurarla di nuovo, metti "
    "da parte il file delle impostazioni: viene rinominato, mai eliminato, e il suo contenuto "
    "resta recuperabile.",
    "File delle impostazioni",
    "Metti da parte il file e ricomincia",
    "Spostamento…",
};
const UnreadableConfigCopy PL{
    "Nie można odczytać ustawień Stacji tego komputera",
    "Nic nie zostało zmienione, a Stacja pozostaje wyłączona. Aby skonfigurować ją od nowa, "
    "odsuń plik ustawień: zostanie przemianowany, nigdy usunięty, a jego zawartość można "
    "odzyskać.",
    "Plik ustawień",
    "Odsuń plik i zacznij od nowa",
    "Przenoszenie…",
};
const UnreadableConfigCopy NL{
    "De Station-instellingen van deze computer kunnen niet worden gelezen",
    "Er is niets gewijzigd en het Station blijft uit. Zet het instellingenbestand opzij om het "
    "opnieuw in te stellen: het wordt hernoemd, nooit verwijderd, en de inhoud blijft terug te "
    "halen.",
    "Instellingenbestand",
    "Bestand opzij zetten en opnieuw beginnen",
    "Verplaatsen…",
};
const ui::i18n::CopyTable<UnreadableConfigCopy> UNREADABLE_CONFIG{&EN, &FR, &DE, &ES,
                                                                   &IT, &PL, &NL};

using Moved = SupervisorResult<std::filesystem::path>;

// Made here, on the UI thread, so the move belongs to this signed-in session.
Future<Moved> move_aside(const station::StationSupervisor& supervisor) {
  auto [promise, future] = make_promise<Moved>();
  asio::co_spawn(
      supervisor_task_runtime().executor(),
      [](asio::awaitable<Moved> moving, Promise<Moved> done) -> asio::awaitable<void> {
        Moved moved = std::unexpected(chat_runner::RunnerError{"not moved"});
        try {
          moved = co_await std::move(moving);
        } catch (const std::exception& e) {
          moved = std::unexpected(chat_runner::RunnerError{e.what()});
        }
        done.resolve(std::move(moved));
      }(supervisor.move_config_aside(), std::move(promise)),
      asio::detached);
  return std::move(future);
}

}  // namespace

Node UnreadableConfig(Scope& cx, const UnreadableConfigProps& p) {
  const Lang lang = ui::i18n::use_lang(cx);
  const auto& copy = ui::i18n::copy_for(lang, UNREADABLE_CONFIG);
  const auto& page = ui::i18n::copy_for(lang, station_copy::STATION);
  const auto busy = use_signal(cx, false);
  const auto failed = use_signal(cx, std::optional<std::string>{});
  const auto folder = p.supervisor.config_folder();
  const std::string path = folder ? station::config_path(*folder).string() : std::string();

  const auto on_move = [&cx, busy, failed, supervisor = p.supervisor, on_moved = p.on_moved] {
    if (busy.peek()) return;
    busy.set(true);
    failed.set(std::nullopt);
    spawn(cx, move_aside(supervisor), [busy, failed, on_moved](Moved moved) {
      busy.set(false);
      if (!moved) return failed.set(moved.error().message);
      on_moved(moved->string());
    });
  };

  std::vector<Node> regions;
  regions.push_back(h("header")
                        .cls("station-page-head")
                        .child(h("div").children({
                            h("p").cls("station-kicker").child(std::string(page.page_kicker)),
                            h("h1").child(std::string(page.page_title)),
                            h("p").cls("station-lede").child(std::string(page.page_lede)),
                        })));
  regions.push_back(h("div")
                        .cls("station-alert refuse")
                        .attr("role", "alert")
                        .children({h("strong").child(std::string(copy.title)),
                                   h("span").child(p.failure)}));
  std::vector<Node> card{
      h("p").child(std::string(copy.body)),
      h("dl").cls("station-review").child(h("div").children({
          h("dt").child(std::string(copy.file_label)),
          h("dd").child(h("code").child(path)),
      })),
      h("button")
          .cls("btn-c pri")
          .attr("type", "button")
          .flag("disabled", busy.read())
          .on_click([on_move](const Event&) { on_move(); })
          .child(std::string(busy.read() ? copy.moving : copy.move_aside)),
  };
  if (const auto& why = failed.read())
    card.push_back(h("div").cls("station-alert refuse").attr("role", "alert").child(*why));
  regions.push_back(
      h("section").cls("station-config-unreadable card").children(std::move(card)));
  return h("main").cls("station-page").id("main-content").children(std::move(regions));
}

}  // namespace tarno::desktop::station_page
