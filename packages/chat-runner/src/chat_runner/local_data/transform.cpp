// Tokenisation of an action's output before it leaves the Station.

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "chat_runner/local_data/capsule.hpp"
#include "chat_runner/local_data/detectors.hpp"
#include "chat_runner/local_data/tokenize.hpp"
#include "core/domain/base64url.hpp"
#include "core/domain/canonical_json.hpp"
#include "core/local_release/output_commitment.hpp"
#include "json/value_tree.hpp"

namespace tarno::chat_runner::local_data {
namespace {

// Replaces the texts of an output with random tokens and records each token's text in the
// capsule's map, so that detokenize_arguments can put it back later. transform_output drives this
// under the mutex: tokenize_output walks the JSON tree with a Tokenizer, and in local-first mode
// the original output is then kept as a release entry while the result carries a placeholder with
// its descriptor. Both kinds of entry land in file_ first; if there are any, the capsule is
// pruned, encoded, checked against its budget and written before the result is returned. Standard
// mode skips all of this.
constexpr std::size_t kMaxTokensPerAction = 512;
// Fifteen minutes from created_at_ms to expires_at_ms.
constexpr std::int64_t kReleaseLifetimeMs = 900000;
constexpr std::string_view kHex = "0123456789abcdef";
// The nonce and tag around the sealed plaintext.
constexpr std::size_t kSealOverheadBytes = 40;

// One transformation's work on the token map, under the capsule lock.
class Tokenizer {
 public:
  // Holds references to the file and both ids, so it must not outlive the caller's lock or
  // arguments; `strings` sizes the random batch and limits nothing.
  Tokenizer(CapsuleFile& file, const core::PassageId& passage_id, const core::ActionId& action_id,
            core::DataEgressMode mode, std::int64_t now_ms, std::size_t strings)
      : file_(file),
        passage_id_(passage_id),
        action_id_(action_id),
        mode_(mode),
        now_ms_(now_ms),
        strings_left_(strings) {}

  // Rebuilds the tree depth first, keeping member names, numbers, booleans, nulls and empty
  // strings as they are. The first failing text ends the walk.
  std::expected<nlohmann::json, RunnerError> walk(const nlohmann::json& value) {
    switch (value.type()) {
      case nlohmann::json::value_t::array: {
        auto out = nlohmann::json::array();
        out.get_ref<nlohmann::json::array_t&>().reserve(value.size());
        for (const auto& element : value) {
          auto walked = walk(element);
          if (!walked) return walked;
          out.push_back(std::move(*walked));
        }
        return out;
      }
      case nlohmann::json::value_t::object: {
        auto out = nlohmann::json::object();
        for (const auto& [name, member] : value.items()) {
          auto walked = walk(member);
          if (!walked) return walked;
          out.emplace(name, std::move(*walked));
        }
        return out;
      }
      case nlohmann::json::value_t::string: {
        const auto& text = value.get_ref<const std::string&>();
        if (text.empty()) return value;
        auto token = mode_ == core::DataEgressMode::LocalFirst ? new_token(kCategoryLocalContent, text)
                                                               : tokenize_protected(text);
        if (!token) return std::unexpected(std::move(token.error()));
        return nlohmann::json(std::move(*token));
      }
      default:
        return value;
    }
  }

  std::map<std::string, std::uint64_t> counts() const {
    std::map<std::string, std::uint64_t> out;
    for (const auto& [name, count] : counts_) out.emplace(name, count);
    return out;
  }
  std::size_t tokens_made() const { return made_; }
  std::vector<std::string> take_tokens() { return std::move(tokens_); }

 private:
  // The smallest detected name carries the token; the others are counted beside it.
  std::expected<std::string, RunnerError> tokenize_protected(const std::string& text) {
    const unsigned detected = detected_categories(text);
    std::string_view category = kCategoryProtectedText;
    // Past the end when nothing matches, so the second loop then counts nothing.
    std::size_t first = std::size(kDetectedNames);
    // The lowest set bit wins, which is the smallest name only while kDetectedNames stays in name
    // order. Bits 0 and 2 give one token named kDetectedNames[0] and add one to the count of both
    // names, so counts can add up to more than tokens_made.
    for (std::size_t i = 0; i < std::size(kDetectedNames); ++i) {
      if ((detected & (1u << i)) != 0) {
        first = i;
        category = kDetectedNames[i];
        break;
      }
    }
    auto token = new_token(category, text);
    if (!token) return token;
    for (std::size_t i = first + 1; i < std::size(kDetectedNames); ++i)
      if ((detected & (1u << i)) != 0) count(kDetectedNames[i]);
    return token;
  }

  std::expected<std::string, RunnerError> new_token(std::string_view category,
                                                    const std::string& value) {
    if (value.size() > kMaxTokenValueBytes)
      return std::unexpected(RunnerError{"local data value exceeds the token-map limit"});
    // The 512th token is made, the 513th refused before the map is touched.
    if (made_ == kMaxTokensPerAction)
      return std::unexpected(
          RunnerError{"local data transformation exceeds the per-action token limit"});
    // One walk down the map per token: a taken token (never seen in practice) is simply drawn
    // again.
    TokenEntry entry{passage_id_, action_id_, std::string(category), value, now_ms_};
    std::string token;
    while (true) {
      token = token_text(category, next_uuid());
      // try_emplace leaves `entry` unmoved when the key is taken, so the next round still has it
      // to insert; plain emplace gives no such promise.
      const auto [where, added] = file_.entries.try_emplace(token, std::move(entry));
      if (added) break;
    }
    count(category);
    ++made_;
    // Kept so that transform_output can erase exactly these entries if the capsule turns out too
    // large.
    tokens_.push_back(token);
    return token;
  }

  // A random version-4 UUID. The bytes for all the tokens the output needs (up to the
  // per-action limit) come at once from ChaCha20 keyed by a fresh seed from the operating
  // system: a system call per token, or the kernel generating every byte, costs more than the
  // rest of the transformation.
  core::UuidBytes next_uuid() {
    // Both start at zero, so the first call fills the buffer. For 3 texts it takes 3 × 16 = 48
    // bytes; a redraw after those are spent gets 16 more under a new seed, as the clamp turns zero
    // into one.
    if (random_used_ == random_filled_) {
      const auto wanted = std::clamp<std::size_t>(strings_left_, 1, kMaxTokensPerAction);
      random_filled_ = wanted * sizeof(core::UuidBytes);
      std::array<unsigned char, randombytes_SEEDBYTES> seed;
      randombytes_buf(seed.data(), seed.size());
      randombytes_buf_deterministic(random_.data(), random_filled_, seed.data());
      // Whoever has the seed can regenerate the whole batch, so it is wiped as soon as it is used.
      sodium_memzero(seed.data(), seed.size());
      random_used_ = 0;
    }
    if (strings_left_ > 0) --strings_left_;
    core::UuidBytes uuid;
    std::memcpy(uuid.data(), random_.data() + random_used_, uuid.size());
    sodium_memzero(random_.data() + random_used_, uuid.size());
    random_used_ += uuid.size();
    // The top half of byte 6 becomes 4, the version, and the top two bits of byte 8 become 10, the
    // variant: 0xff turns into 0x4f and 0xbf.
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0f) | 0x40);
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3f) | 0x80);
    return uuid;
  }

  // "[[TARNO:{category}:{the UUID as 32 hex digits}]]"
  static std::string token_text(std::string_view category, const core::UuidBytes& uuid) {
    // For local_content the length is 8 + 13 + 1 + 32 + 2 = 56. The opening must stay equal to
    // kMarker in detokenize.cpp, which looks for it before resolving tokens.
    constexpr std::string_view kOpen = "[[TARNO:";
    std::string token;
    // Written in place: appended a character at a time, the digits cost more than the rest.
    token.resize_and_overwrite(kOpen.size() + category.size() + 1 + 32 + 2,
                               [&](char* out, std::size_t size) {
                                 out = std::copy(kOpen.begin(), kOpen.end(), out);
                                 out = std::copy(category.begin(), category.end(), out);
                                 *out++ = ':';
                                 for (const auto byte : uuid) {
                                   *out++ = kHex[byte >> 4];
                                   *out++ = kHex[byte & 0x0f];
                                 }
                                 *out++ = ']';
                                 *out = ']';
                                 // The returned size becomes the string's length, so the writes
                                 // above must fill exactly that many characters.
                                 return size;
                               });
    return token;
  }

  CapsuleFile& file_;
  const core::PassageId& passage_id_;
  const core::ActionId& action_id_;
  core::DataEgressMode mode_;
  std::int64_t now_ms_;
  // Counted by name in a short list (there are six names, all constants), not a map of
  // strings looked up per token.
  void count(std::string_view category) {
    for (auto& [name, count] : counts_)
      if (name == category) {
        ++count;
        return;
      }
    counts_.emplace_back(category, 1);
  }
  std::vector<std::pair<std::string_view, std::uint64_t>> counts_;
  std::size_t made_ = 0;
  std::vector<std::string> tokens_;
  std::size_t strings_left_;
  std::array<std::uint8_t, kMaxTokensPerAction * sizeof(core::UuidBytes)> random_{};
  std::size_t random_filled_ = 0;
  std::size_t random_used_ = 0;
};

// The texts that become tokens.
std::size_t count_texts(const nlohmann::json& value) {
  // Must pick the same strings as Tokenizer::walk. Iterating an object yields its member values,
  // so names are not counted.
  switch (value.type()) {
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: {
      std::size_t sum = 0;
      for (const auto& element : value) sum += count_texts(element);
      return sum;
    }
    case nlohmann::json::value_t::string:
      return value.get_ref<const std::string&>().empty() ? 0 : 1;
    default:
      return 0;
  }
}

// Unlike count_texts this takes in empty strings, numbers and booleans, leaving out nulls and the
// containers themselves: {"a": "", "b": [1, null, "x"]} gives 3 here and 1 there.
std::uint64_t count_values(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return 0;
    case nlohmann::json::value_t::array:
    case nlohmann::json::value_t::object: {
      std::uint64_t sum = 0;
      for (const auto& element : value) sum += count_values(element);
      return sum;
    }
    default:
      return 1;
  }
}

std::string standard_base64(std::span<const std::uint8_t> bytes) {
  // The length libsodium reports includes the terminating NUL: one byte needs 5, of which 4 remain
  // after the pop; empty input ends as an empty string.
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL
  return text;
}

// The output as it is kept for release: with its artifacts' bytes when there are any.
json::Value release_output(const json::Value& output, const LocalReleaseContext& context) {
  // The kept shape depends on this: the bare output without artifacts, otherwise an object with
  // `artifacts` and `result`.
  if (context.artifacts.empty()) return output;
  auto artifacts = nlohmann::json::array();
  for (const auto& artifact : context.artifacts) {
    nlohmann::json entry = nlohmann::json::object();
    // Base64 makes 4 characters of 3 bytes, and it is this larger form that the release limit is
    // measured on.
    entry["content_base64"] = standard_base64(artifact.content);
    entry["label"] = artifact.label;
    entry["media_type"] =
        artifact.media_type ? nlohmann::json(*artifact.media_type) : nlohmann::json(nullptr);
    entry["size_bytes"] = artifact.size_bytes;
    artifacts.push_back(std::move(entry));
  }
  nlohmann::json tree = nlohmann::json::object();
  tree["artifacts"] = std::move(artifacts);
  tree["result"] = output.tree();
  return json::Value(std::move(tree));
}

}  // namespace

// The texts are counted first so that one random batch can cover them, up to the per-action limit.
std::expected<TokenizedOutput, RunnerError> tokenize_output(CapsuleFile& file,
                                                            const core::PassageId& passage_id,
                                                            const core::ActionId& action_id,
                                                            core::DataEgressMode mode,
                                                            const json::Value& output,
                                                            std::int64_t now_ms) {
  Tokenizer tokenizer(file, passage_id, action_id, mode, now_ms, count_texts(output.tree()));
  auto walked = tokenizer.walk(output.tree());
  if (!walked) return std::unexpected(std::move(walked.error()));
  return TokenizedOutput{json::Value(std::move(*walked)), tokenizer.counts(),
                         tokenizer.tokens_made(), tokenizer.take_tokens()};
}

// Takes the descriptor alone, so neither the output nor the salt can slip into what replaces it.
std::expected<json::Value, RunnerError> local_release_placeholder(
    const core::LocalReleaseDescriptor& descriptor) {
  auto descriptor_json = json::to_value(descriptor);
  if (!descriptor_json)
    return std::unexpected(
        RunnerError{"encode local release descriptor: " + descriptor_json.error().message});
  nlohmann::json placeholder = nlohmann::json::object();
  placeholder["owner_release_required"] = true;
  placeholder["release"] = descriptor_json->tree();
  placeholder["status"] = "retained_locally";
  return json::Value(std::move(placeholder));
}

std::vector<LocalReleaseArtifact> local_release_artifacts(
    const std::vector<artifacts::ProviderArtifact>& provider_artifacts) {
  std::vector<LocalReleaseArtifact> out;
  for (std::size_t i = 0; i < provider_artifacts.size(); ++i) {
    const auto& artifact = provider_artifacts[i];
    // Skipped artifacts leave a gap in the labels: with the second of three empty, the result has
    // artifact-1 and artifact-3.
    if (artifact.content.empty()) continue;
    auto media_type = core::canonical_local_release_media_type(artifact.media_type);
    out.push_back(LocalReleaseArtifact{
        "artifact-" + std::to_string(i + 1),
        media_type ? std::optional<std::string>(*media_type) : std::nullopt,
        artifact.content.size(), artifact.content});
  }
  return out;
}

// Protected output goes back as the tokenised tree. Local-first output goes back as the
// placeholder; its tokenised tree is dropped and its category counts go into the descriptor,
// though its tokens are still recorded.
std::expected<TransformedOutput, RunnerError> LocalDataCapsule::transform_output(
    const core::PassageId& passage_id, const core::ActionId& action_id, core::DataEgressMode mode,
    const json::Value& output, std::int64_t now_ms,
    const std::optional<LocalReleaseContext>& release) {
  // Returned before the lock: nothing is recorded or written.
  if (mode == core::DataEgressMode::Standard) {
    TransformedOutput unchanged{output, {}};
    unchanged.summary.mode = mode;
    return unchanged;
  }

  std::lock_guard lock(mutex_);
  // Tokens made before a failure stay in memory and go out with the next write.
  auto walked = tokenize_output(file_, passage_id, action_id, mode, output, now_ms);
  if (!walked) return std::unexpected(std::move(walked.error()));
  auto& counts = walked->counts;

  std::optional<core::LocalReleaseDescriptor> descriptor;
  json::Value placeholder;
  if (mode == core::DataEgressMode::LocalFirst) {
    if (!release)
      return std::unexpected(
          RunnerError{"local-first output is missing its exact action release context"});
    // The original output is kept here, not the tokenised one, because an approved receipt carries
    // it as it stands.
    auto kept = release_output(output, *release);
    auto canonical = core::canonical_json_bytes(kept);
    if (!canonical)
      return std::unexpected(RunnerError{"encode Station-local output for release: " +
                                         canonical.error().message()});
    // The context's limit can lower the built-in maximum but not raise it; a size equal to the
    // limit passes.
    const auto limit = std::min<std::uint64_t>(release->output_limit,
                                               core::LocalReleaseDescriptor::kMaxOutputBytes);
    if (canonical->empty() || canonical->size() > limit)
      return std::unexpected(RunnerError{"Station-local output exceeds its signed release limit"});
    // Output with no non-empty text, such as {"n": 5}, made no token, and this gives the
    // descriptor a category all the same.
    if (counts.empty()) counts.emplace("structured_value", 1);

    std::string handle;
    // A handle already in use is drawn again, since emplace below would keep the old entry and
    // drop this one.
    do {
      std::array<std::uint8_t, 32> random{};
      randombytes_buf(random.data(), random.size());
      handle = "lr_" + core::base64url_encode(random);
    } while (file_.releases.contains(handle));
    // Without a salt, a short or predictable output could be found by hashing guesses against the
    // commitment, which goes out in the descriptor before any approval.
    core::CommitmentSalt salt{};
    randombytes_buf(salt.data(), salt.size());

    core::LocalReleaseDescriptor made;
    made.handle = handle;
    made.station_id = release->station_id;
    made.passage_id = passage_id;
    made.action_id = action_id;
    made.contract_hash = release->contract_hash;
    made.action_hash = release->action_hash;
    made.output_commitment =
        core::ContentHash::digest(core::local_release_commitment_preimage(salt, *canonical));
    made.category_counts = counts;
    // Counted on the output without the artifacts wrapper; null or empty output still reports 1.
    made.value_count = std::max<std::uint64_t>(count_values(output.tree()), 1);
    made.output_size_bytes = canonical->size();
    for (const auto& artifact : release->artifacts)
      made.artifacts.push_back({artifact.label, artifact.media_type, artifact.size_bytes});
    made.created_at_ms = now_ms;
    // Stops at the largest int64 instead of overflowing, which is undefined for signed integers: a
    // start of 1000 gives 901000, one within 900000 of the maximum gives the maximum.
    made.expires_at_ms = now_ms > std::numeric_limits<std::int64_t>::max() - kReleaseLifetimeMs
                             ? std::numeric_limits<std::int64_t>::max()
                             : now_ms + kReleaseLifetimeMs;
    if (auto valid = made.validate(); !valid)
      return std::unexpected(
          RunnerError{"validate local release descriptor: " + valid.error().message()});
    // Written before the release is kept: a placeholder that cannot name it is a failure.
    auto written = local_release_placeholder(made);
    if (!written) return std::unexpected(std::move(written.error()));
    placeholder = std::move(*written);
    // `made` is copied here because it is moved into `descriptor` next; the empty last field marks
    // the release as undecided.
    file_.releases.emplace(handle, ReleaseEntry{made, std::move(kept), salt, release->tool,
                                                release->required_capability, std::nullopt});
    descriptor = std::move(made);
  }

  // Protected output without texts changed nothing in the capsule, so it needs no write.
  if (walked->tokens_made > 0 || descriptor) {
    // Pruned first, so that the size check and the write both see the trimmed maps.
    prune_oldest(file_);
    prune_releases(file_);
    auto bytes = encode(file_);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    // The whole capsule is rewritten at every change: past its budget, this output's tokens and
    // release are taken back out and it is refused.
    if (bytes->size() > budget_bytes_ + kSealOverheadBytes) {
      // Erasing by key does nothing for a token that is no longer in the map.
      for (const auto& token : walked->tokens) file_.entries.erase(token);
      if (descriptor) file_.releases.erase(descriptor->handle);
      return std::unexpected(RunnerError{"Station local data capsule is full"});
    }
    if (auto written = persist_blob(*bytes); !written)
      return std::unexpected(std::move(written.error()));
  }

  TransformedOutput result;
  result.summary.mode = mode;
  // Moving is fine here: the descriptor has had its own copy since category_counts was set.
  result.summary.transformed_categories = std::move(counts);
  if (!descriptor) {
    result.output = std::move(walked->output);
    return result;
  }
  result.output = std::move(placeholder);
  result.summary.owner_release_required = true;
  result.summary.release = std::move(descriptor);
  return result;
}

}  // namespace tarno::chat_runner::local_data
