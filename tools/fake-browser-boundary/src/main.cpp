// A stand-in for the browser boundary helper and its daemon (see ../README.md).

#include <fcntl.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "chat_runner/providers/browser_boundary_records.hpp"
#include "core/crypto/ed25519.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/domain/key_id.hpp"
#include "json/write.hpp"

namespace {

using nlohmann::json;
using tarno::chat_runner::providers::BrowserBoundaryProofBody;
using tarno::chat_runner::providers::SignedBrowserBoundaryProof;
using tarno::core::ContentHash;

// Opening at the end makes tellg give the size, so the buffer is made once. A file that can't be
// opened gives an empty string, which main's settings parse then turns into exit status 78.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// readlink writes no terminating zero, so the string is built from the returned length.
std::string self_path() {
  char buffer[4096];
  const auto n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::set<std::string> names(const json& settings, const char* key) {
  std::set<std::string> out;
  if (settings.contains(key))
    for (const auto& name : settings.at(key)) out.insert(name.get<std::string>());
  return out;
}

// A stream socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client
// that hung up into a false result instead of a SIGPIPE that would kill the daemon.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Ends at the newline, at end of stream or on a read error, and returns what came before it. An
// empty line then fails to parse in respond and is answered with success false.
std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
  return line;
}

// The modes change the body before it is serialised and signed, so a wrong hash or a stale nonce
// still carries a valid signature. Only bad-signature makes the signature itself fail.
SignedBrowserBoundaryProof make_proof(const json& settings, const std::string& request_line,
                                      const json& request, const std::string& mode) {
  BrowserBoundaryProofBody body;
  body.schema_version = 1;
  // Hashes the line as received, not a re-serialised form: another key order or one more space
  // would give another hash. The newline is not part of it, since getline removed it.
  body.request_hash = ContentHash::digest(request_line);
  body.passage_id =
      tarno::core::PassageId::from_str(request.at("passage_id").get<std::string>()).value();
  body.nonce = request.at("nonce").get<std::string>();
  body.helper_hash = ContentHash::digest(read_file(self_path()));
  body.runtime_manifest_hash =
      ContentHash::from_hex(request.at("runtime_manifest_hash").get<std::string>()).value();
  body.session_auth_hash =
      ContentHash::from_hex(request.at("session_auth_hash").get<std::string>()).value();
  body.containment = tarno::chat_runner::providers::kPlatformContainment;
  body.proxy_port = 40123;
  // Pointers, because a loop over the bool values would set copies. These are statements only; no
  // code here enforces them.
  for (bool* claim :
       {&body.process_tree_confined, &body.passage_isolated, &body.authenticated_control_channel,
        &body.broker_only_egress, &body.direct_sockets_denied, &body.ambient_proxy_ignored,
        &body.ambient_dns_denied, &body.redirect_origins_denied, &body.nonproxied_udp_denied,
        &body.connect_https_only, &body.pinned_dns_enforced, &body.byte_limit_enforced,
        &body.deadline_enforced, &body.profile_fd_nofollow, &body.runtime_provenance_enforced})
    *claim = true;
  if (mode == "wrong-request-hash") body.request_hash = ContentHash::digest(request_line + " ");
  if (mode == "stale-proof") {
    // A proof this helper gave for an earlier request: its nonce and request are not these.
    body.nonce = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    body.request_hash = ContentHash::digest("an earlier request");
  }
  std::array<std::uint8_t, 32> seed{};
  const auto seed_hex = settings.at("seed").get<std::string>();
  sodium_hex2bin(seed.data(), seed.size(), seed_hex.data(), seed_hex.size(), nullptr, nullptr,
                 nullptr);
  // Flipping the lowest bit, say 0x10 to 0x11, gives a different key pair while the proof still
  // names the configured key_id.
  if (mode == "bad-signature") seed[0] ^= 1;  // another key
  const auto signer = tarno::core::Ed25519Signer::from_seed(seed);
  const auto key_id =
      tarno::core::KeyId::from_text(settings.at("key_id").get<std::string>()).value();
  const auto bytes = tarno::core::canonical_json_bytes(body).value();
  return SignedBrowserBoundaryProof{body, signer.sign_detached(key_id, bytes)};
}

// One instance serves every connection in turn, so current_url carries over from one command to
// the next. main fills the fields by position, so their order matters there.
struct Daemon {
  json settings;
  std::string session_auth;
  std::string current_url = "about:blank";
  std::set<std::string> slow, refused, ending;
  std::ofstream log;

  // The response line, and whether the daemon ends after sending it.
  std::pair<json, bool> answer(const std::string& line) {
    // respond runs first, so an action listed in end_after is still logged, delayed and answered
    // before the daemon ends, even if it was refused. The line is parsed again only to learn its
    // action.
    auto [response, last] = respond(line);
    const auto envelope = json::parse(line, nullptr, false);
    std::string action;
    if (envelope.is_object() && envelope.contains("command") && envelope.at("command").is_object())
      action = envelope.at("command").value("action", "");
    return {std::move(response), last || ending.contains(action)};
  }

  std::pair<json, bool> respond(const std::string& line) {
    // Logged before any check, so rejected lines appear too, and flushed per line so the log can
    // be read while the daemon runs.
    if (log) log << line << std::endl;
    const auto envelope = json::parse(line, nullptr, false);
    // The object test comes first because value throws on anything else. A rejected envelope does
    // not end the daemon by itself.
    if (!envelope.is_object() || envelope.value("session_auth", "") != session_auth ||
        envelope.value("schema_version", 0) != 1 || !envelope.contains("command"))
      return {{{"success", false}}, false};
    const auto& command = envelope.at("command");
    const auto action = command.value("action", "");
    // The delay precedes the refusal, so an action in both lists is refused late. Connections are
    // served one at a time, so the next client waits as well.
    if (slow.contains(action))
      std::this_thread::sleep_for(std::chrono::milliseconds(settings.value("delay_ms", 0)));
    if (refused.contains(action)) return {{{"success", false}}, false};
    if (action == "navigate") {
      // With escape_url set, the page lands there whatever was asked for, and later url and
      // snapshot answers report it too.
      current_url = settings.value("escape_url", command.value("url", ""));
      return {{{"success", true}, {"data", {{"url", current_url}}}}, false};
    }
    if (action == "url") return {{{"success", true}, {"data", {{"url", current_url}}}}, false};
    if (action == "snapshot")
      return {{{"success", true},
               {"data", {{"tree", "- heading \"Example\" [ref=e1]"}, {"url", current_url}}}},
              false};
    // The answer is success with the requested path whatever was put there: a link, a fifo,
    // nothing for "none", or an empty file for a kind not named here.
    if (action == "screenshot") {
      const auto kind = settings.value("screenshot", "png");
      const auto path = command.value("path", "");
      if (kind == "symlink") {
        static_cast<void>(::symlink(settings.value("link_to", "").c_str(), path.c_str()));
      } else if (kind == "fifo") {
        ::mkfifo(path.c_str(), 0600);
      } else if (kind != "none") {
        std::ofstream out(path, std::ios::binary);
        // The eight-byte PNG signature and some text: enough for a check of the file's first
        // bytes, not for a decoder.
        if (kind == "png") out << "\x89PNG\r\n\x1a\nfake";
      }
      return {{{"success", true}, {"data", {{"path", path}}}}, false};
    }
    if (action == "close") return {{{"success", true}}, true};
    return {{{"success", true}}, false};  // launch, route, click, fill, press
  }
};

}  // namespace

// The exit status tells the stage that failed: 64 arguments, 70 libsodium, 78 settings, 65
// request, 71 socket.
int main(int argc, char** argv) {
  ::alarm(300);  // never outlive a test run
  if (argc != 2 || std::string(argv[1]) != "--tarno-browser-boundary-v1") return 64;
  if (sodium_init() < 0) return 70;
  const auto settings = json::parse(read_file(self_path() + ".json"), nullptr, false);
  if (!settings.is_object()) return 78;
  const auto mode = settings.value("mode", "ok");

  std::string request_line;
  if (!std::getline(std::cin, request_line)) return 65;
  const auto request = json::parse(request_line, nullptr, false);
  if (!request.is_object()) return 65;
  // The alarm set above ends the process after 300 seconds, long before this hour is over.
  if (mode == "no-proof") {
    std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
  }
  const auto proof = make_proof(settings, request_line, request, mode);
  // Flushed because the process goes on to serve the socket, and a client reading a pipe would
  // otherwise not see the proof yet.
  std::cout << tarno::json::to_text(proof).value() << "\n" << std::flush;
  if (mode == "exit-after-proof") return 0;

  if (settings.contains("pid_file"))
    std::ofstream(settings.at("pid_file").get<std::string>()) << ::getpid();
  Daemon daemon{settings,
                request.at("session_auth").get<std::string>(),
                "about:blank",
                names(settings, "slow_actions"),
                names(settings, "refuse_actions"),
                names(settings, "end_after"),
                {}};
  if (settings.contains("log"))
    daemon.log.open(settings.at("log").get<std::string>(), std::ios::app);

  const auto directory = request.at("control_socket_dir").get<std::string>();
  const auto file = request.at("session_name").get<std::string>() + ".sock";
  const std::string path = directory + "/" + file;
  // The full path is too long for a socket address: bind through the opened folder. The socket
  // is bound under another name and renamed once it listens: the client connects as soon as it
  // sees the name, and on a loaded machine the gap between bind and listen is long.
  const int folder = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string pending = file + ".pending";
  const std::string short_path = "/proc/self/fd/" + std::to_string(folder) + "/" + pending;
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Requiring the path to be shorter than sun_path leaves room for the terminating zero, which the
  // zeroed address already holds.
  if (folder < 0 || listener < 0 || short_path.size() >= sizeof address.sun_path) return 71;
  std::copy(short_path.begin(), short_path.end(), address.sun_path);
  ::umask(077);
  // bind creates the socket file, so the umask has to be set before it to keep group and others
  // out from the start.
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 71;
  ::fchmodat(folder, pending.c_str(), 0600, 0);
  if (::listen(listener, 16) != 0) return 71;
  if (::renameat(folder, pending.c_str(), folder, file.c_str()) != 0) return 71;
  while (true) {
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    const auto [response, last] = daemon.answer(read_line(connection));
    // dump without indentation escapes newlines inside strings, so the response stays one line. A
    // failed send is ignored and the next client is served.
    write_all(connection, response.dump() + "\n");
    ::close(connection);
    // Checked after the send and close, so the client gets its answer before the daemon stops.
    if (last) break;
  }
  ::unlink(path.c_str());
  return 0;
}
