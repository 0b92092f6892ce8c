/*
 * Checks the JSON form and the ordering of a reference made of a kind and an id. It is written as
 * an object with the kind first, but reads from an object in either member order or from a
 * two-element array. Ordering compares the kind before the id, and that decides how a set of
 * references is written.
 */
#include "core/domain/actor.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"

namespace tarno::core {
namespace {

constexpr const char* kActorId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

TEST(ActorRef, WritesKindThenId) {
  const ActorRef actor{ActorKind::Organization, Uuid::from_str(kActorId).value()};
  EXPECT_EQ(json::to_text(actor).value(),
            R"({"kind":"organization","id":"67e55044-10b1-426f-9247-bb680e5fe0c8"})");
  for (const auto kind :
       {ActorKind::User, ActorKind::Station, ActorKind::Organization, ActorKind::Tarno}) {
    // A random id will do, because the value is compared with itself after a round trip and not
    // with fixed text.
    const ActorRef a{kind, Uuid::new_v4()};
    EXPECT_EQ(json::from_text<ActorRef>(json::to_text(a).value()).value(), a);
  }
}

TEST(ActorRef, ReaderCases) {
  struct Case {
    std::string text;
    std::string error;  // empty when it reads
  };
  const std::string id = kActorId;
  // Kinds are case-sensitive, unknown members are skipped, and a repeated member is refused even
  // when both values agree. A short array fails on its length, while a long one fails as trailing
  // characters after the second element.
  const std::vector<Case> cases = {
      {R"({"id":")" + id + R"(","kind":"station"})", ""},
      {R"({"kind":"tarno","id":")" + id + R"(","extra":[1,{"a":2}]})", ""},
      {R"(["user",")" + id + R"("])", ""},
      {R"({"kind":"USER","id":")" + id + R"("})",
       "unknown variant `USER`, expected one of `user`, `station`, `organization`, `tarno`"},
      {R"({"kind":"user"})", "missing field `id`"},
      {R"({"id":")" + id + R"("})", "missing field `kind`"},
      {R"({"kind":"user","kind":"user","id":")" + id + R"("})", "duplicate field `kind`"},
      {R"(["user"])", "invalid length 1, expected struct ActorRef with 2 elements"},
      {R"(["user",")" + id + R"(",1])", "trailing characters"},
      {R"("user")", "invalid type: string \"user\", expected struct ActorRef"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    const auto read = json::from_text<ActorRef>(text);
    if (error.empty()) {
      EXPECT_TRUE(read) << read.error().text();
    } else {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, error);
    }
  }
  // The table only checks that good input reads, so this also looks at the value read from
  // reversed members.
  EXPECT_EQ(json::from_text<ActorRef>(R"({"id":")" + id + R"(","kind":"tarno"})").value().kind,
            ActorKind::Tarno);
}

TEST(ActorRef, SetsOrderByKindThenIdAndDropRepeats) {
  const auto low = Uuid::from_str("00000000-0000-0000-0000-000000000001").value();
  const auto high = Uuid::from_str("ffffffff-ffff-ffff-ffff-ffffffffffff").value();
  // The lower kind is given the higher id, so this holds only if the kind is compared first. User
  // before Station also shows that kinds are not ordered by their text.
  EXPECT_LT((ActorRef{ActorKind::User, high}), (ActorRef{ActorKind::Station, low}));
  EXPECT_LT((ActorRef{ActorKind::Organization, high}), (ActorRef{ActorKind::Tarno, low}));
  EXPECT_LT((ActorRef{ActorKind::Station, low}), (ActorRef{ActorKind::Station, high}));

  // The station entry appears twice with its members in a different order. Both read as equal
  // values, so four entries become three.
  const std::string text = R"([{"kind":"tarno","id":"00000000-0000-0000-0000-000000000001"},)"
                           R"({"kind":"station","id":"ffffffff-ffff-ffff-ffff-ffffffffffff"},)"
                           R"({"kind":"user","id":"ffffffff-ffff-ffff-ffff-ffffffffffff"},)"
                           R"({"id":"ffffffff-ffff-ffff-ffff-ffffffffffff","kind":"station"}])";
  const auto set = json::from_text<std::set<ActorRef>>(text).value();
  EXPECT_EQ(json::to_text(set).value(),
            R"([{"kind":"user","id":"ffffffff-ffff-ffff-ffff-ffffffffffff"},)"
            R"({"kind":"station","id":"ffffffff-ffff-ffff-ffff-ffffffffffff"},)"
            R"({"kind":"tarno","id":"00000000-0000-0000-0000-000000000001"}])");
}

}  // namespace
}  // namespace tarno::core
