// Secrets the Station holds in memory are wiped before that memory is given back: a credential
// file as it is read, the protocol-2 hello carrying the pairing credential and the protocol-1
// hello carrying the runner token once they are sent.

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

#include "async_run.hpp"
#include "chat_runner/credentials/private_file.hpp"
#include "chat_runner/runner_link/runner_frames.hpp"
#include "chat_runner/station_link/framing.hpp"
#include "core/station_link/challenge.hpp"
#include "core/station_link/station_hello.hpp"
#include "files.hpp"
#include "freed_memory_watch.hpp"
#include "temp_folder.hpp"
#include "test_service/service.hpp"

namespace tarno::chat_runner::testing {
namespace {

using namespace std::chrono_literals;

// What every holder of a secret does with its own copy.
void wipe(std::string& text) {
  text.resize(text.capacity());
  sodium_memzero(text.data(), text.size());
  text.clear();
}

std::string tunnel_url(const test_service::Service& service) {
  return "ws://127.0.0.1:" + std::to_string(service.port()) +
         std::string(test_service::kTunnelPath);
}

TEST(SecretsInMemory, ReadingACredentialFileLeavesNothingOfItInFreedMemory) {
  TempFolder dir;
  const std::string secret = "credential-" + std::string(48, 'k');
  // Large enough that the reading buffer grows several times, the secret first.
  write_file(dir / "secret", secret + std::string(100 * 1024, ' '));
  std::size_t hits = 0;
  {
    FreedMemoryWatch watch(secret);
    auto content = read_private_file(dir / "secret");
    ASSERT_TRUE(content && *content);
    EXPECT_TRUE((*content)->starts_with(secret));
    wipe(**content);
    hits = watch.hits();
  }
  EXPECT_EQ(hits, 0u);
}

// The hello is sent, then hashed for the challenge response and checked against the
// challenge, as the handshake does: none of it leaves the credential behind.
TEST(SecretsInMemory, TheHelloWithThePairingCredentialIsWipedOnceSentHashedAndChecked) {
  auto service = test_service::Service::start().value();
  const std::string credential = "pairing-" + std::string(48, 'p');
  std::size_t hits = 0;
  {
    FreedMemoryWatch watch(credential);
    run_async([&]() -> boost::asio::awaitable<void> {
      auto socket = co_await runtime::WebSocket::connect(tunnel_url(*service));
      EXPECT_TRUE(socket) << socket.error().message;
      if (!socket) co_return;
      core::StationHello hello;
      hello.supported_protocols = core::ProtocolRange{2, 2};
      hello.identity.value = core::StationIdentityClaim::Pairing{
          core::SensitiveString::make(std::string(credential)).value()};
      hello.app_version = "0.2.1";
      hello.platform = "linux";
      hello.architecture = "x86_64";
      hello.config_revision = 1;
      auto frame = station_link::up_frame(core::Box<core::StationHello>(hello), 1);
      EXPECT_TRUE(co_await station_link::send_up(*socket, frame));

      const auto hash = hello.canonical_hash();
      EXPECT_TRUE(hash);
      if (!hash) co_return;
      core::ServerChallenge challenge;
      challenge.challenge_id = core::Uuid::new_v4();
      challenge.issued_at_ms = 1;
      challenge.expires_at_ms = 2;
      core::ChallengeResponse response;
      response.challenge_id = challenge.challenge_id;
      response.server_nonce = challenge.server_nonce;
      response.hello_hash = *hash;
      EXPECT_TRUE(response.validate_for(challenge, hello, 1));
    }());
    hits = watch.hits();
  }
  EXPECT_EQ(hits, 0u);
  // (The service did get it.)
  auto peer = service->sockets().accept_next(1s);
  ASSERT_TRUE(peer);
  const auto frame = peer->next_frame(5s);
  ASSERT_TRUE(frame);
  EXPECT_NE(frame->find(credential), std::string::npos);
}

TEST(SecretsInMemory, TheRunnerHelloWithTheRunnerTokenIsWipedOnceSent) {
  auto service = test_service::Service::start().value();
  const std::string token = "runner-token-" + std::string(48, 't');
  std::size_t hits = 0;
  {
    core::RunnerUpMsg hello = core::RunnerHello{1, std::nullopt, token, "0.2.1", "linux"};
    FreedMemoryWatch watch(token);
    run_async([&]() -> boost::asio::awaitable<void> {
      auto socket = co_await runtime::WebSocket::connect(tunnel_url(*service));
      EXPECT_TRUE(socket) << socket.error().message;
      if (!socket) co_return;
      EXPECT_TRUE(co_await runner_link::send_up(*socket, std::move(hello)));
    }());
    hits = watch.hits();
  }
  EXPECT_EQ(hits, 0u);
  auto peer = service->sockets().accept_next(1s);
  ASSERT_TRUE(peer);
  const auto frame = peer->next_frame(5s);
  ASSERT_TRUE(frame);
  EXPECT_NE(frame->find(token), std::string::npos);
}

}  // namespace
}  // namespace tarno::chat_runner::testing
