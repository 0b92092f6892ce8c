/*
 * Answers page requests from the embedded files by turning a URL path into a file name, finding
 * its bytes by exact comparison and deriving the type from the name's ending. The returned views
 * point at the embedded data; nothing is copied. The interpreter shares the same table but is
 * reachable only through its own accessor.
 */
#include "desktop/platform/page_assets.hpp"

#include <array>
#include <utility>

namespace tarno::desktop::platform {
namespace {

std::optional<std::string_view> file_bytes(std::string_view name) {
  for (const EmbeddedFile& f : embedded_page_files()) {
    if (f.name == name) return f.bytes;
  }
  return std::nullopt;
}

}  // namespace

std::string_view mime_type_of(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types = {{
      {".html", "text/html"},
      {".css", "text/css"},
      {".js", "text/javascript"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  // Suffixes include the dot and match case exactly, so "a.json" does not match ".js" and table
  // order is irrelevant, while "A.PNG" gets the fallback type.
  for (const auto& [extension, type] : types) {
    if (name.ends_with(extension)) return type;
  }
  return "application/octet-stream";
}

bool is_text_type(std::string_view mime) {
  return mime.starts_with("text/") || mime == "application/json" || mime == "image/svg+xml";
}

std::optional<PageAsset> find_page_asset(std::string_view path) {
  if (path == "/") path = "/index.html";
  if (!path.starts_with('/')) return std::nullopt;
  const std::string_view name = path.substr(1);
  // The interpreter is not served: it is injected into an isolated script
  // world, out of reach of the page's own scripts.
  if (name == "interpreter.js") return std::nullopt;
  const auto bytes = file_bytes(name);
  if (!bytes) return std::nullopt;
  return PageAsset{mime_type_of(name), *bytes};
}

std::string_view interpreter_script() {
  // Gives an empty view, not an error, when the file is not embedded.
  return file_bytes("interpreter.js").value_or(std::string_view());
}

}  // namespace tarno::desktop::platform
