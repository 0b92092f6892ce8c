#include "chat_runner/lib/config_file.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "json/read.hpp"

namespace tarno::chat_runner {
namespace {

using Json = nlohmann::json;

struct Invalid {
  std::string message;
};

const Json* member(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string text(const Json& object, std::string_view name) {
  const auto* value = member(object, name);
  if (!value || !value->is_string()) throw Invalid{"\"" + std::string(name) + "\" must be text"};
  return value->get<std::string>();
}

std::optional<std::string> optional_text(const Json& object, std::string_view name) {
  if (!member(object, name)) return std::nullopt;
  return text(object, name);
}

template <class Id>
Id id(const Json& object, std::string_view name) {
  auto parsed = Id::from_str(text(object, name));
  if (!parsed) throw Invalid{"\"" + std::string(name) + "\" must be a UUID"};
  return *parsed;
}

std::vector<std::string> texts(const Json& object, std::string_view name) {
  std::vector<std::string> out;
  const auto* list = member(object, name);
  if (!list) return out;
  if (!list->is_array()) throw Invalid{"\"" + std::string(name) + "\" must be a list"};
  for (const auto& item : *list) {
    if (!item.is_string()) throw Invalid{"\"" + std::string(name) + "\" must hold texts"};
    out.push_back(item.get<std::string>());
  }
  return out;
}

LocalChamberConfig chamber(const Json& object) {
  LocalChamberConfig out;
  out.id = id<core::ChamberId>(object, "id");
  for (auto& root : texts(object, "roots")) out.roots.emplace_back(std::move(root));
  out.allowed_tools = texts(object, "allowed_tools");
  if (const auto mode = optional_text(object, "data_egress")) {
    auto read = tarno::json::from_text<core::DataEgressMode>("\"" + *mode + "\"");
    if (!read) throw Invalid{"\"data_egress\" is not a data egress mode"};
    out.data_egress = *read;
  }
  return out;
}

StationV2Config station_v2(const Json& object) {
  StationV2Config out;
  out.pairing_credential = optional_text(object, "pairing_credential");
  const auto* revision = member(object, "config_revision");
  if (!revision || !revision->is_number_unsigned())
    throw Invalid{"\"config_revision\" must be a positive number"};
  out.config_revision = revision->get<std::uint64_t>();
  if (member(object, "station_id")) out.station_id = id<core::StationId>(object, "station_id");
  if (member(object, "owner_user_id")) out.owner_user_id = id<core::Uuid>(object, "owner_user_id");
  if (const auto* chambers = member(object, "chambers")) {
    if (!chambers->is_array()) throw Invalid{"\"chambers\" must be a list"};
    for (const auto& item : *chambers) out.chambers.push_back(chamber(item));
  }
  return out;
}

}  // namespace

std::expected<RunnerConfig, RunnerError> parse_config_file(std::string_view body) {
  const auto document = Json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object())
    return std::unexpected(RunnerError{"the configuration file is not a JSON object"});
  try {
    RunnerConfig config;
    config.tunnel_url = text(document, "tunnel_url");
    config.state_path = text(document, "state_path");
    config.install_token = optional_text(document, "install_token");
    config.platform = optional_text(document, "platform").value_or("linux");
    if (const auto* sandboxed = member(document, "sandbox_enabled")) {
      if (!sandboxed->is_boolean()) throw Invalid{"\"sandbox_enabled\" must be true or false"};
      config.sandbox_enabled = sandboxed->get<bool>();
    }
    config.workspace_roots.clear();
    for (auto& root : texts(document, "workspace_roots")) config.workspace_roots.emplace_back(root);
    config.allowed_tools = texts(document, "allowed_tools");
    if (const auto* v2 = member(document, "station_v2")) {
      if (!v2->is_object()) throw Invalid{"\"station_v2\" must be an object"};
      config.station_v2 = station_v2(*v2);
    }
    return config;
  } catch (const Invalid& invalid) {
    return std::unexpected(RunnerError{"configuration file: " + invalid.message});
  }
}

std::expected<RunnerConfig, RunnerError> read_config_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(RunnerError{"cannot read the configuration file " + path.string()});
  std::ostringstream body;
  body << in.rdbuf();
  return parse_config_file(body.str());
}

}  // namespace tarno::chat_runner
