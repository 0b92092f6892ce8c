#include "desktop/platform/page_assets.hpp"

namespace tarno::desktop::platform {
namespace {

std::string_view file_bytes(std::string_view name) {
  for (const EmbeddedFile& f : embedded_page_files()) {
    if (f.name == name) return f.bytes;
  }
  return {};
}

}  // namespace

std::optional<PageAsset> find_page_asset(std::string_view path) {
  if (path == "/" || path == "/index.html") return PageAsset{"text/html", file_bytes("index.html")};
  if (path == "/app.css") return PageAsset{"text/css", file_bytes("app.css")};
  // The interpreter is not served: it is injected into an isolated script
  // world, out of reach of the page's own scripts.
  return std::nullopt;
}

std::string_view interpreter_script() {
  return file_bytes("interpreter.js");
}

}  // namespace tarno::desktop::platform
