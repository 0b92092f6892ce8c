#include "core/crypto/ed25519.hpp"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "core/crypto/sodium_ready.hpp"

namespace tarno::core {
namespace {

static_assert(Ed25519Signer::kSeedSize == crypto_sign_SEEDBYTES);
static_assert(Ed25519PublicKey::kSize == crypto_sign_PUBLICKEYBYTES);
static_assert(Ed25519Signature::kSize == crypto_sign_BYTES);

// OpenSSL's own exit handler frees its state while detached workers may still check a
// signature: they would crash on it, or leave with their error queue leaked. Opt out before
// anything in the process uses OpenSSL; the process's end frees everything anyway.
[[gnu::constructor(101)]] void keep_openssl_through_exit() {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
}

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

struct BnFree {
  void operator()(BIGNUM* n) const { BN_free(n); }
};
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// p = 2^255 - 19 and the curve constant d = -121665/121666 mod p.
struct Field {
  Bn p;
  Bn d;
};

const Field& field() {
  static const Field constants = [] {
    BIGNUM* p = nullptr;
    BIGNUM* d = nullptr;
    if (BN_hex2bn(&p, "7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed") == 0 ||
        BN_dec2bn(
            &d, "37095705934669439343138083508754565189542113879843219016388785533085940283555") ==
            0)
      std::abort();  // out of memory before the first verification
    return Field{Bn(p), Bn(d)};
  }();
  return constants;
}

// y from the low 255 bits of an encoded point, reduced modulo p.
Bn point_y(const Ed25519PublicKey& key, BN_CTX* ctx) {
  std::array<std::uint8_t, Ed25519PublicKey::kSize> y_bytes = key.bytes();
  y_bytes.back() &= 0x7F;  // the sign of x
  Bn y(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
  if (!y || !BN_nnmod(y.get(), y.get(), field().p.get(), ctx)) return nullptr;
  return y;
}

}  // namespace

Ed25519Signer::~Ed25519Signer() {
  sodium_memzero(secret_.data(), secret_.size());
}

Ed25519Signer Ed25519Signer::from_seed(Seed seed) {
  ensure_sodium();
  Ed25519Signer signer;
  Ed25519PublicKey::Bytes public_key{};
  crypto_sign_seed_keypair(public_key.data(), signer.secret_.data(), seed.data());
  signer.public_key_ = Ed25519PublicKey(public_key);
  return signer;
}

Ed25519Signer Ed25519Signer::generate() {
  ensure_sodium();
  std::array<std::uint8_t, kSeedSize> seed;
  randombytes_buf(seed.data(), seed.size());
  auto signer = from_seed(seed);
  sodium_memzero(seed.data(), seed.size());
  return signer;
}

Ed25519Signature Ed25519Signer::sign(std::span<const std::uint8_t> message) const {
  Ed25519Signature::Bytes signature{};
  const std::uint8_t none = 0;  // libsodium wants a valid pointer even for an empty message
  crypto_sign_detached(signature.data(), nullptr, message.empty() ? &none : message.data(),
                       message.size(), secret_.data());
  return Ed25519Signature(signature);
}

Ed25519Signature Ed25519Signer::sign(std::string_view message) const {
  return sign(as_bytes(message));
}

DetachedSignature Ed25519Signer::sign_detached(const KeyId& key_id,
                                               std::string_view message) const {
  return DetachedSignature{key_id, SignatureAlgorithm::Ed25519, sign(message)};
}

bool ed25519_point_decodes(const Ed25519PublicKey& key) {
  // libsodium's crypto_core_ed25519_is_valid_point would also refuse small-order points and
  // non-canonical encodings, which the ordinary verification accepts; so only the square-root
  // condition is tested here. u/v is a square exactly when u*v is (v is never zero, as d is
  // not a square), and u = 0 gives the root x = 0.
  const Field& f = field();
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!ctx) return false;  // out of memory: refuse rather than accept unchecked
  Bn y = point_y(key, ctx.get());
  Bn y2(BN_new()), u(BN_new()), v(BN_new()), w(BN_new());
  if (!y || !y2 || !u || !v || !w) return false;
  if (!BN_mod_sqr(y2.get(), y.get(), f.p.get(), ctx.get()) ||
      !BN_mod_sub(u.get(), y2.get(), BN_value_one(), f.p.get(), ctx.get()) ||
      !BN_mod_mul(v.get(), f.d.get(), y2.get(), f.p.get(), ctx.get()) ||
      !BN_mod_add(v.get(), v.get(), BN_value_one(), f.p.get(), ctx.get()) ||
      !BN_mod_mul(w.get(), u.get(), v.get(), f.p.get(), ctx.get()))
    return false;
  if (BN_is_zero(w.get())) return true;
  return BN_kronecker(w.get(), f.p.get(), ctx.get()) == 1;
}

bool ed25519_has_small_order(const Ed25519PublicKey& key) {
  // The points of order 1, 2 and 4 have y = 1, -1 and 0. A point P of order 8 has [2]P of
  // order 4, so y([2]P) = (y^2 + x^2) / (1 - d x^2 y^2) = 0, that is x^2 = -y^2; put into the
  // curve equation -x^2 + y^2 = 1 + d x^2 y^2 this gives d y^4 + 2 y^2 - 1 = 0. Each of these
  // y values has an x (x^2 = -y^2 is a square, as -1 is one modulo p), so every encoding with
  // such a y decodes to a small-order point, whatever its sign bit.
  const Field& f = field();
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  if (!ctx) return true;  // out of memory: refuse rather than trust unchecked
  Bn y = point_y(key, ctx.get());
  Bn minus_one(BN_new()), y2(BN_new()), t(BN_new());
  if (!y || !minus_one || !y2 || !t) return true;
  if (!BN_sub(minus_one.get(), f.p.get(), BN_value_one())) return true;
  if (BN_is_zero(y.get()) || BN_is_one(y.get()) || BN_cmp(y.get(), minus_one.get()) == 0)
    return true;
  // t = (d y^2 + 2) y^2 - 1
  if (!BN_mod_sqr(y2.get(), y.get(), f.p.get(), ctx.get()) ||
      !BN_mod_mul(t.get(), f.d.get(), y2.get(), f.p.get(), ctx.get()) ||
      !BN_mod_add(t.get(), t.get(), BN_value_one(), f.p.get(), ctx.get()) ||
      !BN_mod_add(t.get(), t.get(), BN_value_one(), f.p.get(), ctx.get()) ||
      !BN_mod_mul(t.get(), t.get(), y2.get(), f.p.get(), ctx.get()) ||
      !BN_mod_sub(t.get(), t.get(), BN_value_one(), f.p.get(), ctx.get()))
    return true;
  return BN_is_zero(t.get());
}

bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::span<const std::uint8_t> message) {
  // libsodium's verification is the strict variant (it refuses small-order keys and R values
  // that RFC 8032 accepts), so OpenSSL's ordinary one is used here.
  std::unique_ptr<EVP_PKEY, PkeyFree> pkey(EVP_PKEY_new_raw_public_key(
      EVP_PKEY_ED25519, nullptr, key.bytes().data(), key.bytes().size()));
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  const std::uint8_t none = 0;
  return EVP_DigestVerify(ctx.get(), signature.bytes().data(), signature.bytes().size(),
                          message.empty() ? &none : message.data(), message.size()) == 1;
}

bool ed25519_verify(const Ed25519PublicKey& key, const Ed25519Signature& signature,
                    std::string_view message) {
  return ed25519_verify(key, signature, as_bytes(message));
}

}  // namespace tarno::core
