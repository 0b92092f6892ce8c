/*
 * Gives actors their text and JSON forms. One table pairs each kind with its wire name, and both
 * printing and JSON go through it, so the two spellings cannot drift apart.
 */
#include "core/domain/actor.hpp"

#include <ostream>

#include "json/record.hpp"
#include "json/tagged.hpp"

namespace tarno::core {
namespace {

constexpr auto kActorKind =
    json::enum_spec<ActorKind>("ActorKind", json::EnumName<ActorKind>{ActorKind::User, "user"},
                               json::EnumName<ActorKind>{ActorKind::Station, "station"},
                               json::EnumName<ActorKind>{ActorKind::Organization, "organization"},
                               json::EnumName<ActorKind>{ActorKind::Tarno, "tarno"});

// The names given here are the JSON member names, so renaming one changes the canonical bytes, and
// so the hash, of an actor.
constexpr auto kActorRef = json::record<ActorRef>("ActorRef", json::field("kind", &ActorRef::kind),
                                                  json::field("id", &ActorRef::id));

}  // namespace

std::string_view to_string(ActorKind kind) {
  return kActorKind.name_of(kind);
}

std::ostream& operator<<(std::ostream& out, ActorKind kind) {
  return out << to_string(kind);
}

TARNO_JSON_ENUM(ActorKind, kActorKind)

TARNO_JSON_RECORD(ActorRef, kActorRef)

std::ostream& operator<<(std::ostream& out, const ActorRef& actor) {
  // Streams the kind through the operator above, so a User prints as "user:" and then the id.
  return out << actor.kind << ':' << actor.id;
}

}  // namespace tarno::core
