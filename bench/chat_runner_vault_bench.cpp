// Cost of the recovery vault's sealed file format over raw XChaCha20-Poly1305: sealing and
// opening 1 MiB (magic, fresh nonce, label as associated data) against the bare AEAD encryption
// and decryption of the same bytes. Compare Seal with RawEncrypt and Open with RawDecrypt
// (bytes_per_second); the goal is at least 0.8 of the raw throughput.

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>
#include <string>

#include "chat_runner/credentials/credential_key.hpp"
#include "chat_runner/recovery/sealed_file.hpp"

namespace {

using namespace tarno::chat_runner;

// Each benchmark reports iterations times this plaintext size, leaving out the tag and any header,
// so the four bytes_per_second figures compare directly.
constexpr std::size_t kBytes = 1024 * 1024;
// Passed as associated data on the raw side too, so both sides authenticate the same label;
// decryption fails if it differs from the one used to encrypt.
const std::string kLabel = "tarno.local-recovery.material.v1/rv1-0123456789abcdef0123456789abcdef";

// Built once, on the first call, and shared by all four benchmarks. Byte i is i * 31 + 7 cut to
// eight bits: 7, 38, 69 and so on, repeating every 256 bytes.
const std::string& plaintext() {
  static const std::string bytes = [] {
    std::string out(kBytes, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>(i * 31 + 7);
    return out;
  }();
  return bytes;
}

// One random key for the whole process: Open and RawDecrypt need the same key for their setup and
// their loop.
const CredentialKey& key() {
  static const CredentialKey k = CredentialKey::random();
  return k;
}

const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

void Seal(benchmark::State& state) {
  for (auto _ : state) {
    // The result is created and destroyed in each iteration, so its allocation counts as part of
    // the cost, whereas RawEncrypt reuses one buffer.
    auto sealed = recovery::seal(key(), kLabel, plaintext());
    benchmark::DoNotOptimize(sealed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(Seal);

void RawEncrypt(benchmark::State& state) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  // The ciphertext is longer than the plaintext by the authentication tag, which libsodium appends
  // in combined mode.
  std::string out(kBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  for (auto _ : state) {
    // Drawn inside the loop so that the raw side also pays for a fresh nonce, and because a nonce
    // must not repeat under one key.
    randombytes_buf(nonce.data(), nonce.size());
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        reinterpret_cast<unsigned char*>(out.data()), &written, u8(plaintext()), kBytes,
        u8(kLabel), kLabel.size(), nullptr, nonce.data(), key().bytes().data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(RawEncrypt);

void Open(benchmark::State& state) {
  // Sealed once before the loop, so only opening is timed.
  const auto sealed = recovery::seal(key(), kLabel, plaintext()).value();
  for (auto _ : state) {
    auto opened = recovery::open_ciphertext(key(), kLabel, sealed);
    if (!opened) state.SkipWithError("open failed");
    benchmark::DoNotOptimize(opened);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(Open);

void RawDecrypt(benchmark::State& state) {
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  std::array<unsigned char, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  std::string ciphertext(kBytes + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long written = 0;
  // Untimed setup. The nonce stays fixed afterwards because decryption needs the very one used
  // here.
  crypto_aead_xchacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(ciphertext.data()),
                                             &written, u8(plaintext()), kBytes, u8(kLabel),
                                             kLabel.size(), nullptr, nonce.data(),
                                             key().bytes().data());
  std::string out(kBytes, '\0');
  for (auto _ : state) {
    // The length passed includes the tag. A nonzero result means authentication failed.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            reinterpret_cast<unsigned char*>(out.data()), &written, nullptr, u8(ciphertext),
            ciphertext.size(), u8(kLabel), kLabel.size(), nonce.data(), key().bytes().data()) != 0)
      state.SkipWithError("decrypt failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBytes));
}
BENCHMARK(RawDecrypt);

}  // namespace
