#pragma once

// Actors: a person's account, a Station, an organization or the service, each named by a
// kind and a UUID.

#include <compare>
#include <cstdint>
#include <iosfwd>
#include <string_view>

#include "core/domain/identifiers.hpp"
#include "json/fwd.hpp"

namespace tarno::core {

// Declaration order is the order of actors.
enum class ActorKind : std::uint8_t { User, Station, Organization, Tarno };

// "user", "station", "organization", "tarno".
std::string_view to_string(ActorKind kind);
std::ostream& operator<<(std::ostream& out, ActorKind kind);
bool read_json(json::Reader& reader, ActorKind& value);
void write_json(json::Writer& writer, ActorKind value);

struct ActorRef {
  ActorKind kind = ActorKind::User;
  Uuid id;

  // By kind, then by the id's bytes; sets of actors rely on it.
  auto operator<=>(const ActorRef&) const = default;
};
TARNO_JSON_DECLARE(ActorRef);
std::ostream& operator<<(std::ostream& out, const ActorRef& actor);

}  // namespace tarno::core
