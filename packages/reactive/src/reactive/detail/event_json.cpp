/*
 * Copies optional members of a parsed page event into an Event, each behind a type check, so a
 * missing or mistyped member leaves a default instead of throwing. Scalars come first, because a
 * message without a files array returns early.
 */
#include "reactive/detail/event_json.hpp"

#include <nlohmann/json.hpp>

namespace tarno::reactive::detail {
namespace {

// A list of dropped or chosen files is not unbounded in practice; a page
// that claims more is cut short rather than trusted.
constexpr std::size_t max_files = 1000;

// Integers and floats both pass is_number; a string such as "12" gives 0.0.
double number(const nlohmann::json& j, const char* name) {
  auto it = j.find(name);
  return it != j.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace

void read_event_details(const nlohmann::json& j, Event& event) {
  if (auto t = j.find("target"); t != j.end() && t->is_number_unsigned())
    event.target = t->get<std::uint32_t>();
  if (auto d = j.find("data"); d != j.end() && d->is_string()) event.data = d->get<std::string>();
  event.scroll_top = number(j, "scroll_top");
  event.scroll_height = number(j, "scroll_height");
  event.client_height = number(j, "client_height");
  auto files = j.find("files");
  if (files == j.end() || !files->is_array()) return;
  for (const auto& f : *files) {
    // The cap counts files kept, so skipped entries don't use it up.
    if (event.files.size() == max_files) break;
    if (!f.is_object()) continue;
    FileInfo info;
    if (auto n = f.find("name"); n != f.end() && n->is_string()) info.name = n->get<std::string>();
    if (auto s = f.find("size"); s != f.end() && s->is_number_unsigned())
      info.size = s->get<std::uint64_t>();
    if (auto t = f.find("type"); t != f.end() && t->is_string()) info.type = t->get<std::string>();
    auto h = f.find("handle");
    // The handle is the one required member: without it the entry is dropped, even if its name and
    // size were read.
    if (h == f.end() || !h->is_number_unsigned()) continue;
    info.handle = h->get<std::uint32_t>();
    event.files.push_back(std::move(info));
  }
}

}  // namespace tarno::reactive::detail
