#pragma once

// The owner's reviewed setup of Chambers and the fixed rules it must satisfy before this
// computer becomes a Station.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat_runner/runner_error.hpp"
#include "core/domain/data_egress.hpp"
#include "core/domain/identifiers.hpp"
#include "station/config/local_config.hpp"

namespace tarno::station {

inline constexpr std::size_t kMaxChambers = 32;
inline constexpr std::size_t kMaxChamberFolders = 16;

// A Chamber as the owner reviewed it: a LocalChamber whose folders are paths.
struct ReviewedChamber {
  core::ChamberId id;
  std::string name;
  bool paused = false;
  std::vector<std::filesystem::path> workspace_roots;
  std::vector<std::string> capabilities;
  core::DataEgressMode data_egress = core::DataEgressMode::Standard;
  std::vector<std::string> browser_origins;
  std::vector<std::string> application_scope;
  std::optional<LocalModelConfig> local_model;

  static ReviewedChamber from(const LocalChamber& chamber);
  bool operator==(const ReviewedChamber&) const = default;
};

std::vector<ReviewedChamber> reviewed_chambers(const std::vector<LocalChamber>& chambers);

// Every folder of every Chamber replaced by its canonical form; the first failure stops, the
// folders already replaced stay replaced.
std::expected<void, chat_runner::RunnerError> canonicalize_reviewed_roots(
    std::vector<ReviewedChamber>& chambers);

// The capabilities of the unpaused Chambers in Chamber order, repeats kept.
std::vector<std::string> reviewed_capabilities(const std::vector<ReviewedChamber>& chambers);

// The first broken rule's sentence, or the unpaused Chambers' capabilities sorted byte-wise
// without repeats.
std::expected<std::vector<std::string>, chat_runner::RunnerError> validate_reviewed_chambers(
    const std::vector<ReviewedChamber>& chambers);

// Sorted byte-wise without repeats.
std::vector<std::string> capability_summary(std::vector<std::string> capabilities);

}  // namespace tarno::station
