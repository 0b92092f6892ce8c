/*
 * Gives each download of a WebKit context a destination and reports its end once. A heap record
 * made at the start is shared by the download's signal handlers: choosing the destination fills in
 * the path, a failure marks it, and the finish handler reports the result and deletes it. The
 * settings are borrowed throughout, so they must outlive the downloads as well as the connection.
 */
#include "desktop/platform/downloads.hpp"

#include <glib.h>
#include <webkit2/webkit2.h>

#include <filesystem>

namespace tarno::desktop::platform {
namespace {

std::string folder_for(const DownloadSettings& s) {
  if (!s.folder.empty()) return s.folder;
  const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return dir != nullptr ? dir : g_get_home_dir();
}

// "name.json", then "name (1).json", "name (2).json"...
std::string unused_path(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path base(name);
  fs::path candidate = fs::path(folder) / base;
  // Only the last extension is split off: a taken "a.tar.gz" becomes "a.tar (1).gz". The search
  // stops at "(999)", which is returned even if it exists.
  for (int i = 1; fs::exists(candidate) && i < 1000; ++i)
    candidate = fs::path(folder) / (base.stem().string() + " (" + std::to_string(i) + ")" +
                                    base.extension().string());
  return candidate.string();
}

struct Pending {
  DownloadSettings* settings;
  std::string path;
  bool failed = false;
};

gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  const std::string folder = folder_for(*pending->settings);
  g_mkdir_with_parents(folder.c_str(), 0700);
  pending->path = unused_path(folder, download_file_name(suggested != nullptr ? suggested : ""));
  gchar* uri = g_filename_to_uri(pending->path.c_str(), nullptr, nullptr);
  // A file may appear between the search for a free name and the write, or the search may have run
  // out; WebKit then fails the download instead of replacing the file.
  webkit_download_set_allow_overwrite(download, FALSE);
  if (uri != nullptr) webkit_download_set_destination(download, uri);
  g_free(uri);
  // TRUE tells WebKit that the destination was dealt with here and stops further handlers.
  return TRUE;
}

void on_failed(WebKitDownload*, GError*, gpointer data) { static_cast<Pending*>(data)->failed = true; }

void on_finished(WebKitDownload* download, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  // The handlers hold `pending` as their data, so they are disconnected before it is deleted.
  g_signal_handlers_disconnect_by_data(download, pending);
  // A download can fail after its path was chosen, so the flag decides and not whether the path is
  // empty.
  if (pending->settings->done) pending->settings->done(pending->failed ? std::string() : pending->path);
  delete pending;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  auto* pending = new Pending{static_cast<DownloadSettings*>(data), {}};
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), pending);
  g_signal_connect(download, "failed", G_CALLBACK(on_failed), pending);
  // "finished" follows "failed" too, so it alone ends the download.
  g_signal_connect(download, "finished", G_CALLBACK(on_finished), pending);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  // Both separators count: "../a/b.json" and "a\b.json" each give "b.json", and text ending in a
  // separator gives an empty name.
  std::string name(suggested.substr(suggested.find_last_of("/\\") == std::string_view::npos
                                        ? 0
                                        : suggested.find_last_of("/\\") + 1));
  // Control characters go first, so one in front of a dot can't shield it from the next step,
  // which turns ".profile" into "profile" and ".." into nothing.
  std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
  while (!name.empty() && (name.front() == ' ' || name.front() == '.')) name.erase(0, 1);
  if (name.empty()) return "download";
  return name;
}

bool is_app_blob_url(std::string_view url) { return url.starts_with("blob:tarno-app://app/"); }

unsigned long handle_downloads(WebKitWebContext* context, DownloadSettings* settings) {
  return g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), settings);
}

}  // namespace tarno::desktop::platform
