// tarno-station --config FILE: the Station runtime for developers, without the desktop. It runs
// until SIGINT or SIGTERM and logs to the terminal.

#include <spdlog/spdlog.h>

#include <boost/asio/this_coro.hpp>
#include <cstring>
#include <memory>
#include <string_view>

#include "chat_runner/config/config_file.hpp"
#include "chat_runner/entry/run_until_cancelled.hpp"
#include "runtime/runtime.hpp"
#include "runtime/signals.hpp"
#include "runtime/task_set.hpp"

namespace {

namespace asio = boost::asio;
using namespace tarno;

// The signal watcher and the runner get the same token: the watcher cancels it on a stop signal,
// and that is how the signal reaches run_until_cancelled.
asio::awaitable<std::expected<void, chat_runner::RunnerError>> station(
    chat_runner::RunnerConfig config, runtime::CancellationToken cancel) {
  runtime::TaskSet signals(co_await asio::this_coro::executor);
  signals.spawn(runtime::cancel_on_stop_signal(cancel));
  std::shared_ptr<const chat_runner::policy::ApprovalSink> approvals =
      std::make_shared<chat_runner::policy::HeadlessApprovals>();
  auto result = co_await chat_runner::run_until_cancelled(std::move(config),
                                                          std::move(approvals), cancel);
  // The run can also end with no signal, so the watcher is aborted rather than awaited; the result
  // is already held and goes back unchanged.
  signals.abort_all();
  co_return result;
}

int usage() {
  std::fputs("usage: tarno-station --config FILE\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly a flag and a path are accepted: `--config=x` gives argc 2 and ends with the usage text
  // and exit code 2, while a bad file or a failed run exits with 1.
  if (argc != 3 || std::string_view(argv[1]) != "--config") return usage();
  auto config = chat_runner::read_config_file(argv[2]);
  if (!config) {
    spdlog::error("{}", config.error().message);
    return 1;
  }
  chat_runner::install_crypto_provider();
  runtime::Runtime runtime;
  runtime::CancellationToken cancel;
  auto result = runtime.block_on(station(std::move(*config), cancel));
  if (!result) {
    spdlog::error("{}", result.error().message);
    return 1;
  }
  spdlog::info("Station stopped");
  return 0;
}
