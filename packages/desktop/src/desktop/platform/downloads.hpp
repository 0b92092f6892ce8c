#pragma once

// Files the page saves (a Blob behind an <a download>): WebKit's download is
// written into the download folder under the page's suggested name, reduced
// to a plain file name and never overwriting a file already there.

#include <functional>
#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tarno::desktop::platform {

// Called once per download: the saved file's path, or the empty text when it
// failed.
using DownloadDone = std::function<void(const std::string& path)>;

struct DownloadSettings {
  std::string folder;  // empty: the user's download folder, else the home folder
  DownloadDone done;
};

// A file name safe to create inside a folder: the last path part of
// `suggested` without control characters; "download" when nothing is left
// or it is "." or "..".
std::string download_file_name(std::string_view suggested);

// A blob: URL of the app's own origin, which the page saves with <a download>.
bool is_app_blob_url(std::string_view url);

// Handles the context's downloads for `settings` until the returned id is
// disconnected from the context.
unsigned long handle_downloads(WebKitWebContext* context, DownloadSettings* settings);

}  // namespace tarno::desktop::platform
