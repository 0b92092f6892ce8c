// tarno-test-service: the local test service as a program, for development only.
// Usage: tarno-test-service [port]   (default 0: a free port; the origin is printed)

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "test_service/service.hpp"

int main(int argc, char** argv) {
  unsigned long port = 0;
  if (argc > 1) {
    char* end = nullptr;
    port = std::strtoul(argv[1], &end, 10);
    if (*end != '\0' || port > 65535) {
      std::fprintf(stderr, "usage: %s [port]\n", argv[0]);
      return 2;
    }
  }
  // Block the stop signals before any thread starts, then wait for one.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  auto service = tarno::test_service::Service::start(static_cast<std::uint16_t>(port));
  if (!service) {
    std::fprintf(stderr, "%s\n", service.error().c_str());
    return 1;
  }
  std::printf("Tarno local test service (development only, in-memory state) at %s\n",
              (*service)->origin().c_str());
  std::fflush(stdout);
  int received = 0;
  sigwait(&stop, &received);
  return 0;
}
