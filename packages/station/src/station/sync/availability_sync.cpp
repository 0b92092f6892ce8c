#include "station/sync/availability_sync.hpp"

#include <algorithm>

#include "json/write.hpp"
#include "station/error_chain.hpp"

namespace tarno::station {

boost::asio::awaitable<std::expected<void, RunnerError>> synchronize_station_availability(
    StationControlPlaneCalls& calls, std::string station_id, LocalConfig config) {
  const auto parsed = core::StationId::from_str(station_id);
  if (!parsed)
    co_return std::unexpected(RunnerError{"Station identity is invalid during availability sync"});
  // A stored revision of 0 predates revisions; the service counts from 1.
  const auto revision = std::max<std::uint64_t>(config.availability_revision, 1);
  auto policy = config.availability.policy(*parsed, revision);
  if (!policy) co_return std::unexpected(std::move(policy.error()));
  auto value = json::to_value(*policy);
  if (!value)
    co_return std::unexpected(
        with_cause("encode Station availability policy", value.error().text()));
  // The Station id goes out as the caller holds it; only the policy carries the parsed form.
  auto put = co_await calls.put_station_availability(std::move(station_id), std::move(*value));
  if (!put)
    co_return std::unexpected(
        with_cause("synchronize Station availability failed", put.error().text));
  co_return std::expected<void, RunnerError>{};
}

}  // namespace tarno::station
