/*
 * Runs browser tools for a Passage in one long-lived session and probes whether such a session can
 * start. `execute` checks context and arguments, gets the session from a registry of per-Passage
 * cells, sends it a JSON command and holds the page's URL to the policy before returning a result.
 * A mutex guards the registry map and is held only for lookups and changes; each cell has an async
 * lock that is held across the slow start. `close_passage` and a detached watcher both take the
 * session out of its cell under that lock before they shut it down.
 */
#include "chat_runner/providers/browser_automation_provider.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <nlohmann/json.hpp>

#include "chat_runner/providers/browser_origin.hpp"
#include "chat_runner/providers/provider_failure.hpp"
#include "json/value_tree.hpp"
#include "runtime/blocking.hpp"
#include "runtime/process.hpp"

namespace tarno::chat_runner::providers {
namespace asio = boost::asio;

namespace {

// The answer for any failed trial start: `healthy_probe` drops the error itself, so this text
// names the whole setup.
ProviderProbe setup_needed_probe() {
  return ProviderProbe{
      std::string(kBrowserProviderId),
      {PermissionProbe{"Complete the owner-visible Browser Boundary setup on this Station", true,
                       PermissionProbeState::Denied, PermissionKind::BrowserBoundary}},
      "Install the signed Tarno Browser Boundary and native containment helper, pin the "
      "helper/Node/daemon/Chromium digests, then recheck the exact HTTPS origins; Chromium flags "
      "alone are not containment",
      ProviderAvailability::Unavailable};
}

ProviderProbe ready_probe() {
  return ProviderProbe{
      std::string(kBrowserProviderId),
      {PermissionProbe{"Signed Tarno Browser Boundary with broker-only network egress", true,
                       PermissionProbeState::Granted, PermissionKind::BrowserBoundary}},
      "signed native process containment, authenticated Passage broker, pinned public DNS, and "
      "exact-origin HTTPS egress are ready",
      ProviderAvailability::Available};
}

ProviderOutput output_of(nlohmann::json output) {
  return ProviderOutput{json::Value(std::move(output))};
}

}  // namespace

std::expected<std::vector<std::uint8_t>, ProviderError> read_bounded_file(
    const std::filesystem::path& folder, const std::string& name, std::size_t largest) {
  const auto fail = [](const char* message) {
    return std::unexpected(ProviderError(ProviderError::Execution{message}));
  };
  // Only a file the daemon wrote in its own output folder: not through a link to one elsewhere,
  // and not a FIFO or device, which could block the read or never end it.
  const files::UniqueFd directory(
      ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (directory.get() < 0) return fail("browser screenshot was not created");
  // The name is looked up in the folder already opened, so replacing the folder's path between the
  // two opens cannot redirect it. O_NONBLOCK lets the open of a FIFO return at once, and the type
  // check below then refuses it.
  const files::UniqueFd file(
      ::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0)
    return fail(errno == ENOENT ? "browser screenshot was not created"
                                : "browser screenshot could not be read");
  struct stat info {};
  // Asks the open descriptor, not the path, so the file checked is the file read.
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return fail("browser screenshot could not be read");
  // An empty file ends here too, with the same message as one that is too large.
  if (info.st_size <= 0 || static_cast<std::uint64_t>(info.st_size) > largest)
    return fail("browser screenshot exceeded its local size cap");
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  // The file may grow after the size check: never keep more than the cap.
  std::array<std::uint8_t, 65'536> chunk;
  while (true) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    // A signal interrupted the read before any data arrived; nothing is lost by trying again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail("browser screenshot could not be read");
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    // Tested after the append, so the buffer can pass the cap by at most one chunk before the call
    // fails: for a cap of 5,242,880 that is 5,308,416 bytes.
    if (bytes.size() > largest) return fail("browser screenshot exceeded its local size cap");
  }
  return bytes;
}

std::expected<std::shared_ptr<BrowserAutomationProvider>, ProviderError>
BrowserAutomationProvider::create(BrowserPolicy policy, BrowserSessionHooks hooks, Now now) {
  if (policy.command_timeout.count() == 0 || policy.storage_root.empty())
    return std::unexpected(ProviderError::InvalidConfiguration{
        "browser timeout and private storage root are required"});
  // An origin whose normal form differs is refused rather than rewritten, so the provider holds
  // exactly the policy it was given.
  for (const auto& origin : policy.allowed_origins) {
    auto normal = normalize_origin(origin);
    if (!normal) return std::unexpected(std::move(normal.error()));
    if (*normal != origin)
      return std::unexpected(
          ProviderError::InvalidConfiguration{"browser origin is not canonical"});
  }
  return std::make_shared<BrowserAutomationProvider>(std::move(policy), std::move(hooks),
                                                     std::move(now));
}

const ProviderDescriptor& BrowserAutomationProvider::constant_descriptor() {
  using core::EffectExpectation;
  // Built once, on the first call, and then shared by reference. The tool names must stay in step
  // with the branches in `execute`.
  static const ProviderDescriptor descriptor{
      kBrowserProviderId,
      "Passage-isolated browser automation",
      {{"browser.open", ProviderCapability::BrowserControl, EffectExpectation::MayMutate},
       {"browser.snapshot", ProviderCapability::BrowserObserve, EffectExpectation::ReadOnly},
       {"browser.screenshot", ProviderCapability::BrowserObserve, EffectExpectation::ReadOnly},
       {"browser.click", ProviderCapability::BrowserControl, EffectExpectation::MayMutate},
       {"browser.press", ProviderCapability::BrowserControl, EffectExpectation::MayMutate},
       {"browser.fill", ProviderCapability::BrowserControl, EffectExpectation::MayMutate},
       {"browser.close", ProviderCapability::BrowserControl, EffectExpectation::MayMutate}},
      ExecutionBoundary::HostProcess,
      ProviderRisk::High,
  };
  return descriptor;
}

asio::awaitable<ProviderProbe> BrowserAutomationProvider::probe(
    runtime::CancellationToken cancellation) const {
  {
    // The lock ends with this block because a std::mutex must not be held across a co_await, which
    // may resume on another thread. Callers that find the answer stale at the same moment
    // therefore each run their own trial start.
    std::lock_guard lock(probe_mutex_);
    if (probe_cache_) {
      // The age is cut to whole seconds: 59.9 s counts as 59 and still uses the cached answer, 60
      // s does not.
      const auto age =
          std::chrono::duration_cast<std::chrono::seconds>(now_() - probe_cache_->first);
      if (age < kBrowserProbeCacheAge) co_return probe_cache_->second;
    }
  }
  auto fresh = co_await healthy_probe(cancellation);
  // Cut short, the answer says nothing of the browser: it is not kept.
  if (cancellation.is_cancelled()) co_return fresh;
  {
    std::lock_guard lock(probe_mutex_);
    // Stamped after the trial, so a slow start does not shorten the time the answer is kept. A
    // negative answer is kept just as long as a positive one.
    probe_cache_.emplace(now_(), fresh);
  }
  co_return fresh;
}

asio::awaitable<ProviderProbe> BrowserAutomationProvider::healthy_probe(
    runtime::CancellationToken cancellation) const {
  // A new random id keeps the trial apart from real Passages, and the session does not enter the
  // registry.
  auto started = co_await BrowserSession::start(policy_, core::PassageId::new_v4(), true,
                                                std::move(cancellation), hooks_);
  if (!started) co_return setup_needed_probe();
  // Nothing else knows this session, so it has to be shut down here.
  co_await (*started)->shutdown();
  co_return ready_probe();
}

asio::awaitable<std::expected<std::shared_ptr<BrowserSession>, ProviderError>>
BrowserAutomationProvider::session(const core::PassageId& passage_id,
                                   runtime::CancellationToken cancellation) const {
  std::shared_ptr<SessionCell> cell;
  {
    std::lock_guard lock(sessions_->mutex);
    // The first use of a Passage inserts an empty cell. The copied pointer keeps the cell alive
    // after the mutex is released, even if `close_passage` erases the entry.
    auto& slot = sessions_->cells[passage_id];
    if (!slot) slot = std::make_shared<SessionCell>();
    cell = slot;
  }
  // Tools of one Passage queue here: the first to find the cell empty starts the browser, and
  // those behind it return that same session. Other Passages have their own cells and do not wait.
  auto guard = co_await cell->start_lock.lock();
  if (cell->session) co_return cell->session;
  auto started =
      co_await BrowserSession::start(policy_, passage_id, false, std::move(cancellation), hooks_);
  // The cell stays registered but empty, so the Passage's next tool tries a new start.
  if (!started) co_return std::unexpected(std::move(started.error()));
  cell->session = *started;
  // A helper that ends on its own (a crash, its session limit) is reaped then, and the Passage's
  // next tool starts a new session instead of failing on the dead one.
  if (const auto helper_exit = cell->session->watch_helper()) {
    auto executor = co_await asio::this_coro::executor;
    // The registry and the session are passed on as weak pointers, so the waiting task keeps
    // neither alive. The task is a static function and does not use the provider, which may be
    // gone before the helper ends.
    asio::co_spawn(
        executor,
        forget_when_ended(files::UniqueFd(*helper_exit), sessions_, passage_id, cell->session),
        asio::detached);
  }
  co_return cell->session;
}

asio::awaitable<void> BrowserAutomationProvider::forget_when_ended(
    files::UniqueFd helper_exit, std::weak_ptr<Sessions> sessions, core::PassageId passage_id,
    std::weak_ptr<BrowserSession> watched) {
  // `release` hands the descriptor over to the stream, which closes it; otherwise both owners
  // would.
  asio::posix::stream_descriptor ended(co_await asio::this_coro::executor, helper_exit.release());
  // A wake alone would drop a live session, and its shutdown would pull the socket from under
  // the tool using it.
  do {
    auto [error] = co_await ended.async_wait(asio::posix::stream_descriptor::wait_read,
                                             asio::as_tuple(asio::use_awaitable));
    // A failed wait tells nothing about the helper, so the session stays registered.
    if (error) co_return;
  } while (!runtime::process_ended(ended.native_handle()));
  // Locked only after the wait, so that the strong pointers do not prolong either life while the
  // helper runs.
  const auto registry = sessions.lock();
  auto session = watched.lock();
  if (!registry || !session) co_return;  // the provider or the session is gone already
  std::shared_ptr<SessionCell> cell;
  {
    std::lock_guard lock(registry->mutex);
    const auto found = registry->cells.find(passage_id);
    if (found == registry->cells.end()) co_return;  // closed: close_passage shuts it down
    cell = found->second;
  }
  auto guard = co_await cell->start_lock.lock();
  // Compares identity, not mere presence: if session A was closed and a later tool started B, the
  // watcher of A finds B here and must leave it running.
  if (cell->session != session) co_return;  // closed or replaced meanwhile
  cell->session.reset();
  // Freed before the shutdown, so the Passage's next tool can start a new session without waiting
  // for the old one to finish.
  guard.release();
  co_await session->shutdown();
}

asio::awaitable<void> BrowserAutomationProvider::close_passage(core::PassageId passage_id) const {
  std::shared_ptr<SessionCell> cell;
  {
    std::lock_guard lock(sessions_->mutex);
    const auto found = sessions_->cells.find(passage_id);
    if (found == sessions_->cells.end()) co_return;
    // Moved out before the erase, which destroys the map entry. A tool that looks the Passage up
    // afterwards gets a new cell, and a second close finds nothing and returns.
    cell = std::move(found->second);
    sessions_->cells.erase(found);
  }
  // A start still running in the cell finishes first; its session is then shut down here.
  auto guard = co_await cell->start_lock.lock();
  // The move leaves the cell empty, so a watcher already waiting for its lock sees a mismatch and
  // does not shut the session down again.
  auto session = std::move(cell->session);
  guard.release();
  if (session) co_await session->shutdown();
}

asio::awaitable<ProviderResult> BrowserAutomationProvider::execute(
    std::string tool, json::Value arguments, ToolExecutionContext context,
    runtime::CancellationToken cancellation) const {
  // The field lookups further down need an object, and both ids are dereferenced below, so these
  // checks come first.
  if (!arguments.tree().is_object())
    co_return std::unexpected(
        ProviderError::InvalidArguments{tool + " arguments must be an object"});
  if (!context.passage_id)
    co_return unavailable("browser automation requires signed Station protocol v2");
  if (!context.action_id) co_return unavailable("browser action identity is missing");
  const auto passage_id = *context.passage_id;
  const auto action_text = context.action_id->to_string();
  const auto action_simple = simple_id(*context.action_id);

  // Handled before `session` is called, as that would start a browser just to end it. The answer
  // is "closed" even when the Passage had no session.
  if (tool == "browser.close") {
    if (auto fields = exact_fields(arguments, tool, {}); !fields)
      co_return std::unexpected(std::move(fields.error()));
    co_await close_passage(passage_id);
    co_return output_of({{"closed", true}, {"action_id", action_text}});
  }
  // Comes before the session so that a bad request costs no browser start. The later `at` and
  // `get` calls throw on a missing or wrongly typed field and rely on this check.
  if (auto valid = validate_request(policy_, tool, arguments, context.standard_egress_exact_gate);
      !valid)
    co_return std::unexpected(std::move(valid.error()));

  auto found = co_await session(passage_id, cancellation);
  if (!found) co_return std::unexpected(std::move(found.error()));
  // This pointer keeps the session object alive through the waits below, even if the watcher or a
  // close empties the cell meanwhile.
  const std::shared_ptr<BrowserSession> browser = std::move(*found);
  const std::string id = action_simple + "-" + tool;
  const auto& given = arguments.tree();
  const auto text = [&given](const char* key) { return given.at(key).get<std::string>(); };

  if (tool == "browser.open") {
    // The URL sent and reported is the serialized form of the parsed one, not the caller's text,
    // so the browser gets what the policy judged.
    const auto url = policy_.validate_destination(text("url"));
    if (!url) co_return std::unexpected(url.error());
    const auto serialized = runtime::whatwg::serialize_url(*url);
    json::Value navigate(nlohmann::json{{"id", id},
                                        {"action", "navigate"},
                                        {"url", serialized},
                                        {"waitUntil", "domcontentloaded"}});
    auto sent = co_await browser->command(std::move(navigate), cancellation);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    // A redirect can end somewhere other than the URL that was validated, so the address is
    // checked again once the page has loaded. A failure here is returned although the navigation
    // took place.
    auto checked = co_await browser->verify_current_url(policy_, cancellation);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return output_of({{"url", serialized}, {"action_id", action_text}});
  }
  if (tool == "browser.click" || tool == "browser.press" || tool == "browser.fill") {
    nlohmann::json command = {{"id", id}};
    // Becomes the key of the result: "browser.press" returns {"pressed": true} with the action id.
    const char* done = "clicked";
    if (tool == "browser.click") {
      command["action"] = "click";
      command["selector"] = text("selector");
    } else if (tool == "browser.press") {
      command["action"] = "press";
      command["key"] = text("key");
      done = "pressed";
    } else {
      command["action"] = "fill";
      command["selector"] = text("selector");
      command["value"] = text("value");
      done = "filled";
    }
    json::Value request(std::move(command));
    auto sent = co_await browser->command(std::move(request), cancellation);
    if (!sent) co_return std::unexpected(std::move(sent.error()));
    // A click or key press can follow a link or submit a form, so these tools get the same check
    // afterwards as an open.
    auto checked = co_await browser->verify_current_url(policy_, cancellation);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    co_return output_of({{done, true}, {"action_id", action_text}});
  }
  if (tool == "browser.snapshot") {
    // Without arguments the snapshot is interactive with depth 12; {"depth": 3} changes only the
    // depth.
    const bool interactive =
        given.contains("interactive") ? given.at("interactive").get<bool>() : true;
    const auto depth = given.contains("depth") ? given.at("depth").get<std::uint64_t>() : 12;
    // Here the check comes first, because a page can move by itself between two tools and its
    // content must not be captured outside the policy.
    auto checked = co_await browser->verify_current_url(policy_, cancellation);
    if (!checked) co_return std::unexpected(std::move(checked.error()));
    json::Value request(nlohmann::json{{"id", id},
                                       {"action", "snapshot"},
                                       {"interactive", interactive},
                                       {"maxDepth", depth},
                                       {"compact", true}});
    auto snapshot = co_await browser->command(std::move(request), cancellation);
    if (!snapshot) co_return std::unexpected(std::move(snapshot.error()));
    co_return output_of({{"snapshot", std::move(snapshot->tree())}, {"action_id", action_text}});
  }
  // "browser.screenshot": validate_request refuses every other name.
  const bool full_page = given.contains("full_page") ? given.at("full_page").get<bool>() : false;
  auto checked = co_await browser->verify_current_url(policy_, cancellation);
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  // The name comes from the action id, not from an argument, so the caller has no say in where the
  // file is written.
  const std::string file = action_simple + ".png";
  const auto path = browser->root_dir() / file;
  // UTF-8: a session starts only in a storage folder whose path is.
  json::Value request(nlohmann::json{{"id", id},
                                     {"action", "screenshot"},
                                     {"path", path.string()},
                                     {"fullPage", full_page},
                                     {"format", "png"}});
  auto sent = co_await browser->command(std::move(request), cancellation);
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  // Capturing by reference works because these locals live in the coroutine's frame, which stays
  // while it awaits the blocking call.
  auto read = [&browser, &file] {
    return read_bounded_file(browser->root_dir(), file, kMaxScreenshotBytes);
  };
  auto bytes = co_await runtime::spawn_blocking(std::move(read));
  if (!bytes) co_return std::unexpected(std::move(bytes.error()));
  auto remove = [&path] {
    // A failed removal is ignored: the image is already in memory, and a leftover file should not
    // turn the capture into an error.
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  };
  co_await runtime::spawn_blocking(std::move(remove));
  ProviderOutput output = output_of({{"captured", true}, {"action_id", action_text}});
  // The image travels as an artifact beside the JSON, which says only that a capture was made.
  output.artifacts.push_back({"browser-" + action_simple + ".png", "image/png", std::move(*bytes)});
  co_return output;
}

}  // namespace tarno::chat_runner::providers
