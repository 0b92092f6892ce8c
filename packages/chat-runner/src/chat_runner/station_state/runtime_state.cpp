/*
 * Builds the Station's runtime from the reviewed local configuration and keeps the service's
 * configuration beside it. `create` assembles the Chambers and the availability policy once, and
 * they stay fixed afterwards. `apply_config_snapshot` installs a complete cloud configuration, and
 * `apply_config_delta` then edits a copy of it; both check everything before they replace `cloud_`
 * and the revision under the exclusive lock. A delta therefore needs an earlier snapshot, and a
 * refused update leaves the old state in force. The remaining methods hand out copies or pointers
 * for recovery and for probing the tools.
 */
#include "chat_runner/station_state/runtime_state.hpp"

#include <algorithm>
#include <mutex>
#include <set>

#include "chat_runner/providers/chamber_registries.hpp"

namespace tarno::chat_runner::station_state {
namespace {

constexpr std::string_view kLocalModelTool = "model.local.complete";

std::unexpected<RunnerError> state_domain_refusal(const core::DomainError& error) {
  return std::unexpected(RunnerError{error.message()});
}

// Opens the roots first, because the registry is built on the workspace. A failure at any step
// discards what was built for this Chamber.
std::expected<LocalChamberRuntime, RunnerError> build_chamber(
    const LocalChamberConfig& config, bool sandboxed, const providers::SandboxPolicy& sandbox,
    const std::shared_ptr<recovery::LocalRecoveryVault>& vault) {
  if (config.roots.empty())
    return runner_failure("a protocol-v2 Chamber must have at least one local root");
  auto workspace = tools::Workspace::open(config.roots);
  auto registry = providers::ProviderRegistry::for_station(
      workspace, config.allowed_tools, sandboxed, sandbox,
      config.browser ? &*config.browser : nullptr, config.computer ? &*config.computer : nullptr,
      vault);
  if (!registry) return runner_failure(registry.error().message());
  // The tool and its model policy must come together. The tool without a policy has nothing to
  // call, and a policy without the tool would be silently unused, so both are refused; neither
  // being present is fine.
  const bool has_tool = std::find(config.allowed_tools.begin(), config.allowed_tools.end(),
                                  kLocalModelTool) != config.allowed_tools.end();
  if (has_tool && !config.local_model)
    return runner_failure("local model tools require an owner-reviewed loopback model policy");
  if (has_tool) {
    if (auto added = registry->register_local_model(*config.local_model); !added)
      return runner_failure(added.error().message());
  } else if (config.local_model) {
    return runner_failure("local model policy requires the exact local model tool");
  }
  return LocalChamberRuntime{config, std::move(workspace), std::move(*registry)};
}

// The cloud policy must be the owner-reviewed local one, by hash.
std::expected<void, RunnerError> check_cloud_availability(
    const core::StationAvailabilityPolicy& cloud, const core::StationAvailabilityPolicy& local,
    const core::StationId& station_id, std::string_view other_station) {
  // Validity and ownership come before the hashes, so a policy for another Station gets its own
  // message instead of a plain mismatch. `other_station` is that message, worded by the caller for
  // a snapshot or a delta.
  if (auto valid = cloud.validate(); !valid) return state_domain_refusal(valid.error());
  if (cloud.station_id != station_id) return runner_failure(other_station);
  const auto cloud_hash = cloud.policy_hash();
  if (!cloud_hash) return state_domain_refusal(cloud_hash.error());
  const auto local_hash = local.policy_hash();
  if (!local_hash) return state_domain_refusal(local_hash.error());
  if (*cloud_hash != *local_hash)
    return runner_failure("cloud availability does not match the owner-reviewed local policy");
  return {};
}

}  // namespace

// App-open mode matters to `apply_config_snapshot`: it is the one mode in which a snapshot may
// arrive without an availability policy.
core::StationAvailabilityPolicy default_availability(const core::StationId& station_id,
                                                     std::uint64_t revision) {
  core::StationAvailabilityPolicy policy;
  policy.schema_version = 1;
  policy.revision = revision;
  policy.station_id = station_id;
  policy.mode = core::AvailabilityMode::AppOpen;
  policy.timezone = "UTC";
  policy.max_clock_skew_ms = 30'000;
  return policy;
}

std::expected<std::unique_ptr<StationRuntimeV2>, RunnerError> StationRuntimeV2::create(
    const StationV2Config& config, const RunnerTokenStore& token_store, bool sandboxed,
    const providers::SandboxPolicy& sandbox_policy,
    std::shared_ptr<recovery::LocalRecoveryVault> recovery_vault) {
  // The store is read even when the configuration names the Station, so a store that fails to load
  // stops the start in both cases.
  const auto stored = token_store.load_station_id();
  if (!stored) return std::unexpected(stored.error());
  const auto station_id = config.station_id ? config.station_id : *stored;
  if (!station_id) return runner_failure("protocol v2 needs a paired Station identity");
  // Zero is also what `config_revision_` holds before it is set, and snapshots with revision zero
  // are refused too.
  if (config.config_revision == 0)
    return runner_failure("Station config revision must be positive");

  // The constructor is private, so `std::make_unique` cannot reach it. The unique pointer destroys
  // the partly filled runtime on every early return below.
  std::unique_ptr<StationRuntimeV2> runtime(new StationRuntimeV2());
  for (const auto& chamber : config.chambers) {
    auto built = build_chamber(chamber, sandboxed, sandbox_policy, recovery_vault);
    if (!built) return std::unexpected(std::move(built.error()));
    // `try_emplace` keeps the first entry and reports false for a repeated ID, so a duplicate
    // stops the start instead of one Chamber hiding another.
    if (!runtime->chambers_.try_emplace(chamber.id, std::move(*built)).second)
      return runner_failure("duplicate local Chamber ID");
  }
  auto availability = config.availability
                          ? *config.availability
                          : default_availability(*station_id, config.config_revision);
  if (auto valid = availability.validate(); !valid) return state_domain_refusal(valid.error());
  // Can fail only for a configured policy; the default one was just built with this Station's id.
  if (availability.station_id != *station_id)
    return runner_failure("local availability policy belongs to another Station");

  runtime->local_availability_ = std::move(availability);
  runtime->station_id_ = *station_id;
  runtime->owner_ = config.owner_user_id;
  runtime->recovery_vault_ = std::move(recovery_vault);
  // The local revision is the floor for the first snapshot. The release store pairs with the
  // acquire load in `config_revision()`.
  runtime->config_revision_.store(config.config_revision, std::memory_order_release);
  return runtime;
}

// Checks and copies the snapshot without the lock, so actions can still be validated meanwhile,
// and takes the lock only to compare revisions and swap. With revision 7 in force and nothing
// installed, 6 is refused and 7 is accepted; after that 7 is accepted again only with identical
// content, and 8 replaces it.
std::expected<void, RunnerError> StationRuntimeV2::apply_config_snapshot(
    const core::ConfigSnapshot& snapshot) {
  if (snapshot.config_revision == 0) return runner_failure("config revision must be positive");
  if (snapshot.policy_revision == 0) return runner_failure("policy revision must be positive");
  // An early exit for stale snapshots. It cannot replace the comparison under the lock below.
  if (snapshot.config_revision < config_revision())
    return runner_failure("config snapshot revision is stale");
  AppliedCloudConfig next{snapshot.availability,
                          snapshot.policy,
                          {},
                          snapshot.config_revision,
                          snapshot.policy_revision};
  for (const auto& chamber : snapshot.chambers) {
    if (auto valid = chamber.validate(); !valid) return state_domain_refusal(valid.error());
    if (chamber.station_id != station_id_)
      return runner_failure("config snapshot contains a Chamber for another Station");
    // A repeated ID is refused, since keeping either entry would make the result depend on their
    // order.
    if (!next.chambers.try_emplace(chamber.id, chamber).second)
      return runner_failure("config snapshot contains duplicate Chamber IDs");
  }
  // A Station that runs on a schedule or in the background needs the service to commit to the same
  // policy; app-open mode does not.
  if (!snapshot.availability) {
    if (local_availability_.mode != core::AvailabilityMode::AppOpen)
      return runner_failure(
          "scheduled or background availability requires a cloud policy commitment");
  } else if (auto checked = check_cloud_availability(
                 *snapshot.availability, local_availability_, station_id_,
                 "config snapshot contains availability for another Station");
             !checked) {
    return checked;
  }

  // Waits for validations that hold the shared lock, so none of them sees the configuration change
  // halfway.
  const std::unique_lock lock(cloud_mutex_);
  const auto in_force = config_revision();
  // The revision may have moved while the snapshot was checked.
  if (snapshot.config_revision < in_force)
    return runner_failure("config snapshot revision is stale");
  // One revision must stand for one content. The test of `cloud_` lets the first snapshot carry
  // the same revision as the local configuration.
  if (snapshot.config_revision == in_force && cloud_ && *cloud_ != next)
    return runner_failure("config snapshot changed without advancing its revision");
  cloud_ = std::move(next);
  // Stored while the lock is held, so anyone holding it sees a revision that matches `cloud_`. A
  // reader of `config_revision()` without the lock may still get the older number for a moment.
  config_revision_.store(snapshot.config_revision, std::memory_order_release);
  return {};
}

// Holds the exclusive lock from the base check to the swap, because the operations are applied to
// the configuration that the check found.
std::expected<void, RunnerError> StationRuntimeV2::apply_config_delta(
    const core::ConfigDelta& delta) {
  if (delta.new_revision <= delta.base_revision)
    return runner_failure("config delta must advance its revision");
  if (delta.operations.empty())
    return runner_failure("config delta must contain at least one operation");
  const std::unique_lock lock(cloud_mutex_);
  if (!cloud_) return runner_failure("config delta arrived before a full snapshot");
  // With 7 installed, a delta from 7 to 9 is accepted and one from 6 to 8 is refused; the new
  // revision may skip numbers, the base may not.
  if (delta.base_revision != cloud_->config_revision || delta.base_revision != config_revision())
    return runner_failure("config delta base revision does not match the installed snapshot");

  // The operations edit this copy in their order. Each early return drops it, so a delta takes
  // effect whole or not at all.
  auto copy = *cloud_;
  // Shared by upserts and removals: adding a Chamber and removing it in one delta is refused, and
  // so the order of the Chamber operations cannot change the result.
  std::set<core::ChamberId> touched;
  bool policy_set = false, availability_set = false;
  for (const auto& operation : delta.operations) {
    if (const auto* upsert = std::get_if<core::Box<core::Chamber>>(&operation)) {
      const core::Chamber& chamber = **upsert;
      if (auto valid = chamber.validate(); !valid) return state_domain_refusal(valid.error());
      if (chamber.station_id != station_id_)
        return runner_failure("config delta contains a Chamber for another Station");
      if (!touched.insert(chamber.id).second)
        return runner_failure("config delta targets one Chamber more than once");
      // Adds a new Chamber or replaces the whole entry of a known one; fields are not merged.
      copy.chambers.insert_or_assign(chamber.id, chamber);
    } else if (const auto* remove = std::get_if<core::RemoveChamber>(&operation)) {
      if (!touched.insert(remove->chamber_id).second)
        return runner_failure("config delta targets one Chamber more than once");
      // `erase` returns the number of removed entries. Zero means the service assumes a Chamber
      // that the installed configuration does not have.
      if (copy.chambers.erase(remove->chamber_id) == 0)
        return runner_failure("config delta removes an unknown Chamber");
    } else if (const auto* policy = std::get_if<core::SetPolicy>(&operation)) {
      // `std::exchange` returns the previous flag, so the first policy passes and a second one is
      // refused. The availability branch works the same way.
      if (std::exchange(policy_set, true))
        return runner_failure("config delta replaces policy more than once");
      // The policy has its own counter, apart from the configuration's: with 4 installed, 4 is
      // refused and 5 is accepted.
      if (policy->policy_revision <= copy.policy_revision)
        return runner_failure("config delta policy revision is stale");
      copy.policy = policy->policy;
      copy.policy_revision = policy->policy_revision;
    } else {
      // The last alternative is taken without a test. `std::get` throws if the variant holds
      // anything else, so a new kind of operation needs its own branch before this one.
      const auto& availability = *std::get<core::SetAvailability>(operation).policy;
      if (std::exchange(availability_set, true))
        return runner_failure("config delta replaces availability more than once");
      if (auto checked =
              check_cloud_availability(availability, local_availability_, station_id_,
                                       "config delta contains availability for another Station");
          !checked)
        return checked;
      copy.availability = availability;
    }
  }
  copy.config_revision = delta.new_revision;
  cloud_ = std::move(copy);
  config_revision_.store(delta.new_revision, std::memory_order_release);
  return {};
}

// Returned by value, so the caller can go on using it after the lock is released and a newer
// configuration is installed.
std::optional<AppliedCloudConfig> StationRuntimeV2::cloud_config() const {
  const std::shared_lock lock(cloud_mutex_);
  return cloud_;
}

std::map<core::ChamberId, tools::Workspace> StationRuntimeV2::recovery_workspaces() const {
  std::map<core::ChamberId, tools::Workspace> out;
  for (const auto& [id, chamber] : chambers_) out.emplace(id, chamber.workspace);
  return out;
}

// The pointers go into `chambers_`, in Chamber ID order, and must not outlive the runtime.
std::vector<const providers::ProviderRegistry*> StationRuntimeV2::registries() const {
  std::vector<const providers::ProviderRegistry*> out;
  for (const auto& [id, chamber] : chambers_) out.push_back(&chamber.registry);
  return out;
}

boost::asio::awaitable<ToolDescriptors> StationRuntimeV2::station_tool_descriptors(
    runtime::CancellationToken cancellation) const {
  // Kept in the coroutine's frame, so the list lives until the probes finish; the runtime itself
  // must also outlive the coroutine. The qualified name below picks the free function, where the
  // plain one would find this method again.
  const auto all = registries();
  co_return co_await station_state::station_tool_descriptors(all, std::move(cancellation));
}

boost::asio::awaitable<PermissionStates> StationRuntimeV2::station_permission_states(
    runtime::CancellationToken cancellation) const {
  // Held across the suspension for the same reason as in `station_tool_descriptors`.
  const auto all = registries();
  co_return co_await station_state::station_permission_states(all, std::move(cancellation));
}

}  // namespace tarno::chat_runner::station_state
