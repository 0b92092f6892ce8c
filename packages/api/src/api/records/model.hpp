/*
 * Holds the plain data of one model entry, with its initialisers chosen so that a default-built
 * object has no indeterminate members.
 */
#pragma once

// One model the organisation may use for chat.

#include <cstdint>
#include <optional>
#include <string>

#include "json/fwd.hpp"

namespace tarno::api {

struct ModelView {
  std::string provider;
  std::string model;
  std::string jurisdiction;
  bool owner_is_eu = false;
  std::string region;
  std::string country;
  bool connected = false;
  bool byok = false;
  std::string kind;
  double input_eur_per_mtok = 0;
  double output_eur_per_mtok = 0;
  // Test has_value() before the value; converting the optional itself to bool would turn a stated
  // false into true.
  std::optional<bool> supports_reasoning;  // none: unknown
  std::optional<std::uint64_t> context_tokens;
  std::optional<bool> supports_vision;
  std::optional<bool> supports_tools;
  bool operator==(const ModelView&) const = default;
};
TARNO_JSON_DECLARE(ModelView);

}  // namespace tarno::api
