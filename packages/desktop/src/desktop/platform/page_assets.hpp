#pragma once

// The files of the app's start page, compiled into the program.

#include <optional>
#include <span>
#include <string_view>

namespace tarno::desktop::platform {

struct EmbeddedFile {
  std::string_view name;  // the file name under packages/desktop/assets
  std::string_view bytes;
};

// Every embedded file (generated at build time).
std::span<const EmbeddedFile> embedded_page_files();

struct PageAsset {
  std::string_view mime;
  std::string_view bytes;
};

// What the app scheme serves at `path` ("/" is the start page).
std::optional<PageAsset> find_page_asset(std::string_view path);

// The interpreter that applies edit batches in the page.
std::string_view interpreter_script();

}  // namespace tarno::desktop::platform
