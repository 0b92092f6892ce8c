// The fake accessibility helper. Started as "{helper} --tarno-accessibility-probe-v1" or
// "... --tarno-accessibility-action-v1" with one canonical request on standard input, it prints
// one signed record and exits. It acts on no window: it only states what a helper would.
//
// Its settings sit beside the program, in "{program}.json" (the helper's file itself is pinned
// by digest, so the settings cannot live inside it):
//   "seed"           64 hex digits, the Ed25519 seed it signs with
//   "key_id"         the key id its signatures carry
//   "pid", "window_number"  what its receipts state about the window
//   "misbehave"      a list of: "wrong_signature" (probe and receipt signed with another key),
//                    "receipt_wrong_signature", "stale_proof" (a proof for an earlier request),
//                    "unsafe_probe" (replay_protected false), "target_mismatch" (another
//                    title in the receipt), "not_applied", "missing_field", "extra_field",
//                    "array_form", "fail" (exit status 3), "silent" (no output), "sleep"
// Every request it reads is appended, one per line, to "{program}.log".

#include <unistd.h>

#include <array>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>

#include "core/crypto/ed25519.hpp"
#include "core/domain/base64url.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/domain/content_hash.hpp"
#include "json/value.hpp"

namespace {

using Json = nlohmann::json;

std::string self_path() {
  std::array<char, 4096> buffer{};
  const auto length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  std::string path = length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length)) : "";
  // Started from its open file after another was renamed over its name: the settings stay.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return path;
}

std::string hex_digest(std::string_view bytes) {
  return tarno::core::ContentHash::digest(bytes).to_hex();
}

Json signature_of(const Json& body, const std::string& seed_hex, const std::string& key_id) {
  std::array<std::uint8_t, 32> seed{};
  for (std::size_t i = 0; i < seed.size(); ++i)
    seed[i] = static_cast<std::uint8_t>(std::stoi(seed_hex.substr(i * 2, 2), nullptr, 16));
  const auto signer = tarno::core::Ed25519Signer::from_seed(seed);
  const auto bytes = tarno::core::canonical_json_bytes(tarno::json::Value(body)).value();
  const auto signature = signer.sign(bytes);
  return {{"key_id", key_id},
          {"algorithm", "ed25519"},
          {"signature", tarno::core::base64url_encode(signature.bytes())}};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 64;
  const std::string option = argv[1];
  const std::string program = self_path();
  Json settings;
  try {
    std::ifstream in(program + ".json");
    settings = Json::parse(in);
  } catch (...) {
    return 65;
  }
  std::set<std::string> misbehave;
  for (const auto& item : settings.value("misbehave", Json::array())) misbehave.insert(item);
  const std::string input((std::istreambuf_iterator<char>(std::cin)),
                          std::istreambuf_iterator<char>());
  std::ofstream(program + ".log", std::ios::app) << option << ' ' << input << '\n';
  if (misbehave.contains("sleep")) std::this_thread::sleep_for(std::chrono::seconds(30));
  if (misbehave.contains("fail")) return 3;
  if (misbehave.contains("silent")) return 0;

  Json request;
  try {
    request = Json::parse(input);
  } catch (...) {
    return 66;
  }
  const std::string seed = settings.at("seed");
  const std::string other_seed(64, '7');
  const std::string key_id = settings.at("key_id");
  Json body;
  bool wrong_key = misbehave.contains("wrong_signature");
  if (option == "--tarno-accessibility-probe-v1") {
    const bool stale = misbehave.contains("stale_proof");
    body = {
        {"schema_version", 1},
        {"request_hash", stale ? hex_digest("an earlier request") : hex_digest(input)},
        {"nonce", stale ? std::string("an-earlier-nonce") : request.at("nonce").get<std::string>()},
        {"helper_hash", request.at("helper_hash")},
        {"provenance_hash", request.at("provenance_hash")},
        {"macos_accessibility_broker", true},
        {"retained_ax_element_transaction", true},
        {"focus_on_retained_element", true},
        {"input_to_retained_pid", true},
        {"post_input_identity_check", true},
        {"no_applescript", true},
        {"no_title_relookup_after_retain", true},
        {"cancellation_checked_before_input", true},
        {"replay_protected", !misbehave.contains("unsafe_probe")}};
  } else if (option == "--tarno-accessibility-action-v1") {
    wrong_key = wrong_key || misbehave.contains("receipt_wrong_signature");
    const auto& target = request.at("target");
    std::string title = target.at("window_title");
    if (misbehave.contains("target_mismatch")) title += " (2)";
    body = {{"schema_version", 1},
            {"request_hash", hex_digest(input)},
            {"passage_id", request.at("passage_id")},
            {"action_id", request.at("action_id")},
            {"action_hash", request.at("action_hash")},
            {"nonce", request.at("nonce")},
            {"helper_hash", request.at("helper_hash")},
            {"provenance_hash", request.at("provenance_hash")},
            {"resolved_bundle_id", target.at("bundle_id")},
            {"resolved_window_title", title},
            {"resolved_window_index", target.at("window_index")},
            {"pid", settings.value("pid", 4242)},
            {"process_start_identity", hex_digest("process start")},
            {"window_number", settings.value("window_number", 77)},
            {"retained_ax_element_identity", hex_digest("retained element")},
            {"retained_same_object", true},
            {"focused_retained_object", true},
            {"event_posted_to_retained_pid", true},
            {"post_action_identity_verified", true},
            {"no_applescript", true},
            {"no_title_relookup_after_retain", true},
            {"applied", !misbehave.contains("not_applied")}};
  } else {
    return 64;
  }
  const Json signature = signature_of(body, wrong_key ? other_seed : seed, key_id);
  if (misbehave.contains("missing_field")) body.erase("process_start_identity");
  if (misbehave.contains("missing_field")) body.erase("replay_protected");
  if (misbehave.contains("extra_field")) body["debug"] = {{"trace", {1, 2, 3}}};
  const Json reply = misbehave.contains("array_form")
                         ? Json::array({body, signature})
                         : Json{{"body", body}, {"signature", signature}};
  std::cout << reply.dump() << '\n';
  return 0;
}
