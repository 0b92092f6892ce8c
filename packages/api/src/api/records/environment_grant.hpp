#pragma once

// A grant that shares a Station or Chamber with a user or an organisation, the request that
// creates one, and which existing grants the desktop's synchronisation removes.

#include <span>
#include <string>

#include "json/fwd.hpp"

namespace tarno::api {

struct EnvironmentGrantView {
  std::string id;
  std::string principal_type;
  std::string principal_id;
  std::string permission;
  std::string created_by;
  std::string created_at;
  bool operator==(const EnvironmentGrantView&) const = default;
};
TARNO_JSON_DECLARE(EnvironmentGrantView);

struct EnvironmentGrantInput {
  std::string principal_type;
  std::string principal_id;
  std::string permission;
  bool operator==(const EnvironmentGrantInput&) const = default;
};
TARNO_JSON_DECLARE(EnvironmentGrantInput);

// A (principal_type, principal_id) pair the owner's sharing choice wants.
struct GrantPrincipal {
  std::string type;
  std::string id;
  bool operator==(const GrantPrincipal&) const = default;
};

// A "user" or "organisation" grant is stale when its pair is not wanted or its permission is
// not exactly "use"; grants of other principal types never are.
bool is_stale_grant(const EnvironmentGrantView& grant, std::span<const GrantPrincipal> wanted);

}  // namespace tarno::api
