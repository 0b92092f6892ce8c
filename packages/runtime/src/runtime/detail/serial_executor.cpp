#include "runtime/detail/serial_executor.hpp"

#include <boost/asio/execution/context_as.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/strand.hpp>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace tarno::runtime::detail {
namespace asio = boost::asio;

namespace {

// Present on a context that several threads run.
struct RunBySeveralThreads final : asio::execution_context::service {
  static inline asio::execution_context::id id;
  explicit RunBySeveralThreads(asio::execution_context& context) : service(context) {}
  void shutdown() override {}
};

// The strands the runtime's tasks run on: Runtime::block_on's, TaskSet's and make_strand's of an
// executor the runtime handed out (Asio keeps work on it with the tracked form).
bool is_strand(const asio::any_io_executor& executor) {
  using Plain = asio::io_context::executor_type;
  using Tracked = std::decay_t<decltype(asio::prefer(std::declval<Plain>(),
                                                     asio::execution::outstanding_work.tracked))>;
  return executor.target<asio::strand<Plain>>() != nullptr ||
         executor.target<asio::strand<Tracked>>() != nullptr ||
         executor.target<asio::strand<asio::any_io_executor>>() != nullptr;
}

}  // namespace

void mark_run_by_several_threads(asio::execution_context& context) {
  asio::make_service<RunBySeveralThreads>(context);
}

void require_serial_for_race(const asio::any_io_executor& executor) {
  if (is_strand(executor)) return;
  auto& context = asio::query(executor, asio::execution::context_as<asio::execution_context&>);
  if (!asio::has_service<RunBySeveralThreads>(context)) return;
  std::fprintf(stderr,
               "tarno::runtime: a wait that can be cancelled was raced off a strand on a runtime "
               "of several threads; run the race on a strand (asio::make_strand, TaskSet, "
               "Runtime::block_on): Asio's cancellation slots are not thread-safe\n");
  std::abort();
}

}  // namespace tarno::runtime::detail
