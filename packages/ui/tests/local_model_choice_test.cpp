// The Station-local model offered to the picker: only for an environment that
// matches the chosen key and whose Chamber runs a sound local model.

#include "ui/chat/composer/local_model_choice.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "json/value.hpp"

namespace tarno::ui::chat {
namespace local_model_choice_test {

// Checks local_model_choice, which takes the list of environments and the picker's chosen key and
// yields at most one model to offer. The single test runs four keys against one Chamber without a
// local model and one with it, then reads the texts of the one offer that results. The two hex
// constants go into the fixture, and the expected id and detail are derived from them.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string kBinding = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Both kinds list the "model.local" capability and differ only in resource_limits, so the refusal
// of a plain Chamber shows that the capability alone is not enough.
api::EligibleEnvironmentView environment(std::string chamber_id, bool local) {
  api::EligibleEnvironmentView e;
  e.station.id = "st1";
  e.chamber.id = std::move(chamber_id);
  e.chamber.data_mode = "standard";
  e.chamber.capabilities = {"filesystem.read", "model.local"};
  if (local) {
    e.chamber.resource_limits = json::Value(nlohmann::json{{"local_model",
                                                            {{"runtime", "ollama"},
                                                             {"model_id", "qwen2.5:7b"},
                                                             {"model_digest", kDigest},
                                                             {"binding_hash", kBinding},
                                                             {"context_tokens", 32768},
                                                             {"output_tokens", 4096},
                                                             {"text_only", true}}}});
  }
  return e;
}

TEST(LocalModelChoice, OnlyTheChosenChambersSoundModelIsOffered) {
  const std::vector environments{environment("plain", false), environment("local", true)};
  struct Case {
    std::string key;
    bool offered;
  };
  // A key has the form "station:<station id>:chamber:<chamber id>". "cloud" names no Station,
  // "gone" names a Chamber that is not in the list, and "plain" exists but has no local model.
  for (const auto& c :
       {Case{"cloud", false}, Case{"station:st1:chamber:plain", false},
        Case{"station:st1:chamber:gone", false}, Case{"station:st1:chamber:local", true}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(local_model_choice(environments, c.key, i18n::Lang::En).has_value(), c.offered);
  }

  const auto choice = local_model_choice(environments, "station:st1:chamber:local", i18n::Lang::En);
  ASSERT_TRUE(choice);
  // The id is built from the binding hash, not from the model's name.
  EXPECT_EQ(choice->id, "station-local/" + kBinding);
  EXPECT_EQ(choice->label, "Local model · qwen2.5:7b");
  EXPECT_EQ(choice->description,
            "Runs on the selected Station. The exact model digest and private loopback binding "
            "are checked before every call.");
  // The digest is cut to its first 12 digits, while the context size stays in full: 32768, not
  // "32k".
  EXPECT_EQ(choice->detail, "sha256:9f86d081884c… · 32768 ctx");
}

}  // namespace local_model_choice_test
}  // namespace tarno::ui::chat
