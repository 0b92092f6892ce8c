#pragma once

// The files of the app's pages (start page, stylesheets, images), compiled
// into the program.

#include <optional>
#include <span>
#include <string_view>

namespace tarno::desktop::platform {

struct EmbeddedFile {
  std::string_view name;  // the path as served, without the leading "/"
  std::string_view bytes;
};

// Every embedded file (generated at build time).
std::span<const EmbeddedFile> embedded_page_files();

struct PageAsset {
  std::string_view mime;
  std::string_view bytes;
};

// What the app scheme serves at `path`: "/" is the start page, "/<name>"
// the file of that name under packages/desktop/assets and "/ui/<name>" one
// under packages/ui/assets. Only exact names match.
std::optional<PageAsset> find_page_asset(std::string_view path);

// The MIME type for a file name, by its extension.
std::string_view mime_type_of(std::string_view name);
// Whether the type is text, served with a charset.
bool is_text_type(std::string_view mime);

// The interpreter that applies edit batches in the page.
std::string_view interpreter_script();

}  // namespace tarno::desktop::platform
