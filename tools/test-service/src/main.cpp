// tarno-local-service: the local service as a program, a development stand-in for the hosted
// service on this computer (loopback only).
// Usage: tarno-local-service [--port N] [--state FILE]
//   --port N      listen on 127.0.0.1:N (default 0: a free port)
//   --state FILE  keep the state in FILE, so a restart keeps what was created (default: memory)
// The last line it prints at start is "tarno-local-service: listening at {origin}".

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "test_service/service.hpp"
#include "test_service/work_threads.hpp"

// Under the sanitizer (as `make run` builds it), freed memory waits in a quarantine before it is
// reused: at most 16 MiB here, so that the program's resident size shows what the service holds
// rather than what the sanitizer keeps of what it freed. ASAN_OPTIONS still decides over this.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

namespace {

int usage(const char* program) {
  std::fprintf(stderr, "usage: %s [--port N] [--state FILE]\n", program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  tarno::test_service::allocate_from_one_arena();
  tarno::test_service::Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (i + 1 >= argc) return usage(argv[0]);
    const char* value = argv[++i];
    if (option == "--port") {
      char* end = nullptr;
      const auto port = std::strtoul(value, &end, 10);
      if (*value == '\0' || *end != '\0' || port > 65535) return usage(argv[0]);
      options.port = static_cast<std::uint16_t>(port);
    } else if (option == "--state" && *value != '\0') {
      options.state_file = value;
    } else {
      return usage(argv[0]);
    }
  }
  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  // One more Gate waits for the demo member half a minute after the start, so the app's
  // in-app alert for a newly assigned Gate shows up in a session by hand.
  options.late_gate_after = std::chrono::seconds(30);
  const auto state_file = options.state_file;
  auto service = tarno::test_service::Service::start(std::move(options));
  if (!service) {
    std::fprintf(stderr, "tarno-local-service: %s\n", service.error().c_str());
    return 1;
  }
  // A Station that connects is admitted and configured by the service itself.
  (*service)->serve_stations(true);
  // Replies stream at a pace a person can follow.
  (*service)->sockets().set_chat_token_delay(std::chrono::milliseconds(40));
  std::printf(
      "tarno-local-service: the local service, a development stand-in for the hosted service\n"
      "tarno-local-service: state %s\n"
      "tarno-local-service: sign in as %s with the password %s\n"
      "tarno-local-service: listening at %s\n",
      state_file.empty() ? "in memory only" : ("in " + state_file.string()).c_str(),
      tarno::test_service::Service::demo_email().c_str(), (*service)->demo_password().c_str(),
      (*service)->origin().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
