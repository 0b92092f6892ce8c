/*
 * Gives each test its own temporary folder, ids and a fixed time, as GoogleTest builds a new
 * fixture object per test. The store is made anew on each call from the same path the capsule
 * uses, so opening again within a test finds the key and file that earlier steps left on disk.
 */
#pragma once

// A capsule opened in a fresh folder, with the key kept by a file store beside it.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "chat_runner/credentials/file_token_store.hpp"
#include "chat_runner/local_data/capsule.hpp"
#include "json/value_tree.hpp"
#include "temp_folder.hpp"

namespace tarno::chat_runner::testing {

inline json::Value value_of(nlohmann::json tree) { return json::Value(std::move(tree)); }

class CapsuleTest : public ::testing::Test {
 protected:
  std::filesystem::path state_path() const { return dir_ / "state" / "station-token"; }
  FileTokenStore store() const { return FileTokenStore(state_path()); }

  // Returns null after recording the failure, so callers check the pointer before using it. EXPECT
  // is needed here: ASSERT works only in functions returning void.
  std::unique_ptr<local_data::LocalDataCapsule> open() const {
    auto capsule = local_data::LocalDataCapsule::load_or_create(store(), state_path());
    EXPECT_TRUE(capsule) << capsule.error().message;
    return capsule ? std::move(*capsule) : nullptr;
  }

  local_data::LocalReleaseContext release_context() const {
    local_data::LocalReleaseContext context;
    context.tool = "fs.read";
    context.station_id = core::StationId::new_v4();
    context.contract_hash = core::ContentHash::digest(std::string_view("contract"));
    context.action_hash = core::ContentHash::digest(std::string_view("action"));
    context.output_limit = 1048576;
    context.required_capability = core::Capability::FilesystemRead;
    return context;
  }

  TempFolder dir_;
  core::PassageId passage_ = core::PassageId::new_v4();
  core::ActionId action_ = core::ActionId::new_v4();
  std::int64_t now_ms_ = 1'700'000'000'000;
};

}  // namespace tarno::chat_runner::testing
