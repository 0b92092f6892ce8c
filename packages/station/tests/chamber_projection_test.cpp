/*
 * Checks what a chamber's public projection shows: a network policy, resource limits and a display
 * hint. Each test builds a chamber, projects it and compares the dumped JSON text, so member order
 * and spacing count as well as values. Several checks make sure that owner details such as browser
 * origins and the model's port are reduced to counts or left out.
 */
#include <gtest/gtest.h>

#include "station/runner/chamber_projection.hpp"

namespace tarno::station {
namespace {

// Fixed, like the chamber id below, so that a test can change one id at a time and compare the
// results.
const core::StationId kProjectionStation = core::StationId::from_str("0b7d6f1e-3f0a-4c55-9a0e-6f1d2c3b4a59").value();

LocalChamber local_chamber(std::vector<std::string> capabilities, std::size_t folders = 1) {
  LocalChamber c;
  c.id = core::ChamberId::from_str("6f8e1b2a-9c3d-4e5f-8a7b-1c2d3e4f5a6b").value();
  c.name = "Secret name";
  for (std::size_t i = 0; i < folders; ++i) c.workspace_roots.push_back("/home/owner/f" + std::to_string(i));
  c.capabilities = std::move(capabilities);
  return c;
}

// A failed projection is recorded without stopping the test, and an empty projection stands in so
// the caller's comparisons can still run. The error is read only on failure, because gtest
// evaluates the streamed message only then.
ChamberProjection project(const LocalChamber& c, core::StationId station = kProjectionStation) {
  auto projection = public_chamber_projection(c, station);
  EXPECT_TRUE(projection) << projection.error().message;
  return projection.value_or(ChamberProjection{});
}

TEST(ChamberProjection, NetworkPolicyTakesTheFirstRule) {
  // Both capabilities have a rule of their own; host execution wins over the browser, whatever the
  // order in the list.
  EXPECT_EQ(project(local_chamber({"browser.automate", "process.exec_host"})).network_policy.dump(),
            R"({"mode":"host_unconfined_private_only"})");
  EXPECT_EQ(project(local_chamber({"process.exec_sandboxed"}, 0)).network_policy.dump(),
            R"({"mode":"container_isolated","network":"none","workspace_mount":"owner_reviewed"})");
  auto browser = local_chamber({"browser.automate"});
  browser.browser_origins = {"https://a.example", "https://b.example", "https://c.example"};
  const auto projected = project(browser);
  EXPECT_EQ(projected.network_policy.dump(), R"({"mode":"exact_https_origins","origin_count":3})");
  // Only the number of origins is published, not their names.
  EXPECT_EQ(projected.network_policy.dump().find("a.example"), std::string::npos);
  EXPECT_EQ(project(local_chamber({"filesystem.read"})).network_policy.dump(), R"({"mode":"deny_by_default"})");
}

TEST(ChamberProjection, LimitsAndHint) {
  const auto plain = project(local_chamber({"filesystem.read"}));
  EXPECT_EQ(plain.display_hint, "1 owner-approved local folder");
  EXPECT_EQ(plain.resource_limits.dump(), R"({"max_action_seconds":120,"max_output_bytes":1048576})");
  // Only a count of exactly one takes the singular; zero reads "folders" like two does.
  EXPECT_EQ(project(local_chamber({"filesystem.read"}, 2)).display_hint, "2 owner-approved local folders");
  EXPECT_EQ(project(local_chamber({"filesystem.read"}, 0)).display_hint, "0 owner-approved local folders");
  auto computer = local_chamber({"computer.control"});
  computer.application_scope = {"com.example.one", "com.example.two"};
  EXPECT_EQ(project(computer).resource_limits.dump(),
            R"({"application_scope":{"count":2,"mode":"exact_bundle_ids"},"max_action_seconds":120,"max_output_bytes":1048576})");
}

TEST(ChamberProjection, LocalModelPublishesItsBinding) {
  auto model = local_chamber({"filesystem.read"});
  // No model.local capability is given here: setting the model is enough to select the loopback
  // policy. The prefixed, upper-case digest and the padded id are published as 64 lower-case
  // characters and "llama3".
  model.local_model = LocalModelConfig{"http://127.0.0.1:11434", " llama3 ", "sha256:" + std::string(64, 'A'), 8192, 1024};
  const auto projected = project(model);
  EXPECT_EQ(projected.network_policy.dump(), R"({"mode":"local_loopback_only"})");
  const auto text = projected.resource_limits.dump();
  EXPECT_NE(text.find(R"("local_model":{"binding_hash":")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("context_tokens":8192,"model_digest":")" + std::string(64, 'a') +
                      R"(","model_id":"llama3","output_tokens":1024,"runtime":"ollama","text_only":true})"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("11434"), std::string::npos);
  // Only the station id differs from the first projection, so a change in the text shows that the
  // published binding depends on it. The chamber id is tested the same way below.
  EXPECT_NE(project(model, core::StationId::new_v4()).resource_limits.dump(), text);
  auto other_chamber = model;
  other_chamber.id = core::ChamberId::new_v4();
  EXPECT_NE(project(other_chamber).resource_limits.dump(), text);

  // The digest error comes through unchanged, and no partial projection is returned.
  model.local_model->model_digest = "nope";
  EXPECT_EQ(public_chamber_projection(model, kProjectionStation).error().message,
            "local model digest must be 64 hexadecimal characters");
}

}  // namespace
}  // namespace tarno::station
