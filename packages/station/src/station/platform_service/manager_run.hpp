#pragma once

// One run of the operating system's service manager: a cleared environment with exactly the
// pairs it is given, its own process group, one deadline for the whole run and a bound on each
// output stream. A manager that outlives the deadline is killed with everything it started.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "station/platform_service/platform_service_error.hpp"

namespace tarno::station::platform_service {

inline constexpr std::chrono::seconds kManagerDeadline{10};
inline constexpr std::size_t kManagerOutputLimit = 65'536;  // per stream

struct ManagerProgram {
  std::filesystem::path path;
  std::vector<std::string> environment;  // "NAME=value", the whole environment, in order
};

struct ManagerOutput {
  std::string standard_output;  // at most the output limit
  std::int32_t wait_status = 0;  // raw, as waitpid gives it: 0 is exit status 0
};

// The program must already be canonical and, without following a link, be a regular file with
// one link, owned by root, writable by nobody else and executable; else ManagerUnavailable.
std::expected<void, PlatformServiceError> verify_manager_program(const std::filesystem::path& path);

// ManagerUnavailable when it cannot start, ManagerTimeout past the deadline, ManagerFailed when
// waiting or reading fails, ManagerOutputTooLarge when either stream passed the limit (even on
// success). Standard error is drained and bounded, never used.
std::expected<ManagerOutput, PlatformServiceError> run_manager(
    const ManagerProgram& program, std::span<const std::string> arguments,
    std::chrono::steady_clock::duration deadline = kManagerDeadline,
    std::size_t limit = kManagerOutputLimit);

// `run_manager`, with any non-zero wait status as ManagerFailed; the output is dropped.
std::expected<void, PlatformServiceError> run_checked(const ManagerProgram& program,
                                                      std::span<const std::string> arguments);

}  // namespace tarno::station::platform_service
