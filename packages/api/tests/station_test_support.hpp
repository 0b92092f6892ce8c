#pragma once

// Small helpers of the Station, Chamber and environment record tests.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/read.hpp"

namespace station_test {

// "ok", or the reading error's message (without its position).
template <class T>
std::string outcome(std::string_view text) {
  auto v = tarno::json::from_text<T>(text);
  return v ? std::string("ok") : v.error().message;
}

using Members = std::vector<std::pair<std::string, std::string>>;

// A JSON object of `base` with `changes` applied: a raw JSON value replaces or adds a member,
// an empty one removes it.
inline std::string object_text(Members base, const Members& changes = {}) {
  for (const auto& [key, raw] : changes) {
    std::erase_if(base, [&](const auto& m) { return m.first == key; });
    if (!raw.empty()) base.emplace_back(key, raw);
  }
  std::string text = "{";
  for (const auto& [key, raw] : base) text += (text.size() > 1 ? ",\"" : "\"") + key + "\":" + raw;
  return text + "}";
}

// The 16 required members of a Station.
inline const Members kStationMembers{
    {"id", R"("st")"},
    {"owner_user_id", R"("u")"},
    {"name", R"("Mac")"},
    {"credential_state", R"("active")"},
    {"owner_enabled", "true"},
    {"operational_state", R"("available")"},
    {"sharing_mode", R"("only_me")"},
    {"availability_mode", R"("app_open")"},
    {"data_mode", R"("standard")"},
    {"protocol_version", "2"},
    {"public_key_version", "1"},
    {"has_public_key", "true"},
    {"config_revision", "3"},
    {"created_at", R"("c")"},
    {"updated_at", R"("u")"},
    {"owned", "true"},
};

// The 10 required members of a Chamber.
inline const Members kChamberMembers{
    {"id", R"("ch")"},        {"station_id", R"("st")"}, {"owner_user_id", R"("u")"},
    {"name", R"("Docs")"},    {"state", R"("active")"},  {"data_mode", R"("standard")"},
    {"policy_revision", "1"}, {"created_at", R"("c")"},  {"updated_at", R"("u")"},
    {"owned", "true"},
};

}  // namespace station_test
