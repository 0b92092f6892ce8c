/*
 * Tests Ed25519 signing, point decoding and signature verification, plus the stricter test a key
 * has to pass before it is trusted. Fixed vectors come in as hex through from_hex, and two small
 * helpers wrap raw keys and signatures with a key id, since verification compares ids as well as
 * bytes. The tests show a split of duties: verify_detached_signature accepts keys of small order,
 * while require_trustable_key refuses them. The last test verifies a signature while a child
 * process is exiting, through a static object whose destructor does the work.
 */
#include "core/crypto/ed25519.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/crypto/verify_signature.hpp"

namespace tarno::core {
namespace {

template <std::size_t N>
std::array<std::uint8_t, N> from_hex(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  // ASSERT_EQ cannot be used in a function that returns a value, so a wrong length is only
  // recorded and the loop goes on; text that is too short then makes substr or stoi throw.
  EXPECT_EQ(hex.size(), 2 * N);
  for (std::size_t i = 0; i < N; ++i)
    out[i] = static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
  return out;
}

// RFC 8032 section 7.1, test 1 (empty message).
const auto kSeed = from_hex<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const auto kPublic =
    from_hex<32>("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const auto kSignature = from_hex<64>(
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b4"
    "6bd25bf5f0595bbe24655141438e7a100b");

// y = 2 gives no x on the curve.
const auto kNotAPoint =
    from_hex<32>("0200000000000000000000000000000000000000000000000000000000000000");

SigningKeyMetadata trusted_key(std::string_view key_id, const Ed25519PublicKey& key) {
  return SigningKeyMetadata{KeyId::from_text(key_id).value(), SignatureAlgorithm::Ed25519, key};
}

DetachedSignature detached(std::string_view key_id, const Ed25519Signature& signature) {
  return DetachedSignature{KeyId::from_text(key_id).value(), SignatureAlgorithm::Ed25519,
                           signature};
}

TEST(Ed25519, Rfc8032Vector) {
  const auto signer = Ed25519Signer::from_seed(kSeed);
  EXPECT_EQ(signer.public_key().bytes(), kPublic);
  // Ed25519 signing uses no randomness, so the same seed and message give the same 64 bytes each
  // time and can be compared with the vector.
  const auto signature = signer.sign(std::string_view());
  EXPECT_EQ(signature.bytes(), kSignature);
  EXPECT_TRUE(verify_detached_signature(trusted_key("k", Ed25519PublicKey(kPublic)),
                                        detached("k", Ed25519Signature(kSignature)),
                                        std::string_view()));
}

TEST(Ed25519, PointDecoding) {
  struct Case {
    const char* hex;
    bool decodes;
    const char* why;
  };
  // The 32 bytes hold y in little-endian order, with the sign of x in the top bit of the last
  // byte, so a final 80 sets only that bit. With p = 2^255 - 19, the bytes ed ff .. ff 7f are p
  // itself; ee is p + 1 and reduces to y = 1, which decodes, while ef is p + 2 and reduces to y =
  // 2, which does not. Small order and an unreduced y are no ground for refusal at this stage.
  const std::vector<Case> cases = {
      {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", true, "an ordinary key"},
      {"0100000000000000000000000000000000000000000000000000000000000000", true,
       "identity (small order)"},
      {"0100000000000000000000000000000000000000000000000000000000000080", true,
       "x = 0 with the sign bit"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true,
       "y = p + 1, unreduced"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", true,
       "y = p - 1: order 2"},
      {"0300000000000000000000000000000000000000000000000000000000000000", true, "y = 3"},
      {"0200000000000000000000000000000000000000000000000000000000000000", false, "y = 2"},
      {"0200000000000000000000000000000000000000000000000000000000000080", false,
       "y = 2, sign bit"},
      {"0700000000000000000000000000000000000000000000000000000000000000", false, "y = 7"},
      {"efffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false,
       "y = p + 2, unreduced"},
  };
  for (const auto& [hex, decodes, why] : cases) {
    SCOPED_TRACE(why);
    EXPECT_EQ(ed25519_point_decodes(Ed25519PublicKey(from_hex<32>(hex))), decodes);
  }
}

TEST(VerifyDetachedSignature, RoundTripOverMessages) {
  const auto signer = Ed25519Signer::generate();
  const auto key = trusted_key("station-device-1", signer.public_key());
  // The length 2 keeps the zero byte, which would otherwise end the string; the 0xff after it is
  // not valid UTF-8, so messages are handled as raw bytes.
  for (const std::string& message :
       std::vector<std::string>{"", "a", std::string(1000, 'x'), std::string("\0\xff", 2)}) {
    const auto signature = signer.sign_detached(key.key_id, message);
    EXPECT_TRUE(verify_detached_signature(key, signature, message));
    EXPECT_EQ(verify_detached_signature(key, signature, message + "!").error(),
              DomainError::invalid_signature());
  }
}

TEST(VerifyDetachedSignature, RefusalsInOrder) {
  const auto signer = Ed25519Signer::from_seed(kSeed);
  const std::string message = "signed bytes";
  const auto good = signer.sign_detached(KeyId::from_text("k").value(), message);
  // A real signature by the same key over different bytes, so nothing but the message check can
  // refuse it.
  const auto other = signer.sign_detached(KeyId::from_text("k").value(), "other bytes");
  const auto genuine = trusted_key("k", signer.public_key());
  const auto broken = trusted_key("k", Ed25519PublicKey(kNotAPoint));

  // Key ids first, before the key is even decoded.
  EXPECT_EQ(verify_detached_signature(broken, detached("K", good.signature), message).error(),
            DomainError::signature_key_mismatch());
  // Ids are compared exactly, with no trimming or change of case: a space on one side only is a
  // mismatch.
  EXPECT_EQ(verify_detached_signature(genuine, detached(" k", good.signature), message).error(),
            DomainError::signature_key_mismatch());
  EXPECT_EQ(verify_detached_signature(trusted_key(" k ", signer.public_key()),
                                      detached("k", good.signature), message)
                .error(),
            DomainError::signature_key_mismatch());
  // Then the key.
  EXPECT_EQ(verify_detached_signature(broken, good, message).error(),
            DomainError::invalid_encoding("Ed25519 public key"));
  EXPECT_EQ(verify_detached_signature(broken, good, message).error().message(),
            "invalid Ed25519 public key encoding");
  // Then the signature.
  EXPECT_EQ(verify_detached_signature(genuine, other, message).error(),
            DomainError::invalid_signature());
  EXPECT_EQ(verify_detached_signature(genuine, other, message).error().message(),
            "invalid Ed25519 signature");
  EXPECT_TRUE(verify_detached_signature(genuine, good, message));
  // Same id with its spaces on both sides matches.
  EXPECT_TRUE(verify_detached_signature(trusted_key(" k ", signer.public_key()),
                                        detached(" k ", good.signature), message));
}

TEST(VerifyDetachedSignature, UnreducedScalarIsRefused) {
  // S + L, where L is the group order: the same point equation, but S is not fully reduced.
  const auto s_plus_l = from_hex<64>(
      "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901554c8c7872aa064e049dbb3013fbf2"
      "9380d25bf5f0595bbe24655141438e7a101b");
  EXPECT_EQ(verify_detached_signature(trusted_key("k", Ed25519PublicKey(kPublic)),
                                      detached("k", Ed25519Signature(s_plus_l)), std::string_view())
                .error(),
            DomainError::invalid_signature());
}

TEST(VerifyDetachedSignature, SmallOrderKeysAreNotRefusedForThatAlone) {
  // With A of small order (here the identity), R = identity and S = 0 satisfy [S]B - [k]A = R
  // for every message. The strict check refuses this; the ordinary one accepts it.
  std::array<std::uint8_t, 64> identity_signature{};
  // R comes first: y = 1 is the identity, and the zero bytes after it include the whole of S.
  identity_signature[0] = 1;
  const auto signature = detached("k", Ed25519Signature(identity_signature));
  for (const char* key_hex : {"0100000000000000000000000000000000000000000000000000000000000000",
                              "0100000000000000000000000000000000000000000000000000000000000080",
                              "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"}) {
    SCOPED_TRACE(key_hex);
    const auto key = trusted_key("k", Ed25519PublicKey(from_hex<32>(key_hex)));
    EXPECT_TRUE(verify_detached_signature(key, signature, std::string_view("anything")));
  }
}

TEST(RequireTrustableKey, RefusesEveryEncodingOfASmallOrderPoint) {
  struct Case {
    const char* hex;
    const char* why;
  };
  // Row 8, the first of order 8, is picked by index after the loop, so new rows belong after it
  // unless that index is changed too.
  const std::vector<Case> small = {
      {"0100000000000000000000000000000000000000000000000000000000000000", "identity"},
      {"0100000000000000000000000000000000000000000000000000000000000080", "identity, sign bit"},
      {"eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "y = p + 1"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "order 2"},
      {"ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff", "order 2, sign bit"},
      {"0000000000000000000000000000000000000000000000000000000000000000", "order 4"},
      {"0000000000000000000000000000000000000000000000000000000000000080", "order 4, sign bit"},
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", "order 4, y = p"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05", "order 8"},
      {"26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85", "order 8, sign bit"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a", "order 8, -y"},
      {"c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa", "order 8, -y, sign bit"},
  };
  for (const auto& [hex, why] : small) {
    SCOPED_TRACE(why);
    const auto key = trusted_key("cloud-1", Ed25519PublicKey(from_hex<32>(hex)));
    // The points do decode, so the refusal below comes from their order, although it is reported
    // with the same error as a key that does not decode.
    EXPECT_TRUE(ed25519_point_decodes(key.public_key));
    EXPECT_TRUE(ed25519_has_small_order(key.public_key));
    ASSERT_FALSE(require_trustable_key(key));
    EXPECT_EQ(require_trustable_key(key).error(),
              DomainError::invalid_encoding("Ed25519 public key"));
  }

  // Ordinary keys pass, and so does a key with a small-order component that is not itself of
  // small order (only small order lets one signature verify every message).
  EXPECT_TRUE(require_trustable_key(trusted_key("k", Ed25519PublicKey(kPublic))));
  EXPECT_TRUE(require_trustable_key(trusted_key("k", Ed25519Signer::generate().public_key())));
  EXPECT_TRUE(require_trustable_key(trusted_key(
      "k", Ed25519PublicKey(
               from_hex<32>("0300000000000000000000000000000000000000000000000000000000000000")))));
  Ed25519PublicKey::Bytes mixed{};
  // Adds a point of order 8 to an ordinary key. The call returns 0 on success and writes the sum
  // to mixed, which keeps its large-order part and so is not of small order.
  ASSERT_EQ(
      crypto_core_ed25519_add(mixed.data(), kPublic.data(), from_hex<32>(small[8].hex).data()), 0);
  EXPECT_FALSE(ed25519_has_small_order(Ed25519PublicKey(mixed)));
}

TEST(Ed25519Signer, CopiesSignAlike) {
  const auto signer = Ed25519Signer::from_seed(kSeed);
  Ed25519Signer copy = signer;
  EXPECT_EQ(copy.sign(std::string_view("m")), signer.sign(std::string_view("m")));
  // Assigning to the copy must leave signer alone; if they shared one key, both would now show the
  // new one and compare equal.
  copy = Ed25519Signer::generate();
  EXPECT_NE(copy.public_key(), signer.public_key());
}

// Armed only in a death-test child. Destroyed late in exit, after exit handlers a library
// registers when first used, which is when a detached worker may still check a signature.
struct VerifyDuringExit {
  bool armed = false;
  ~VerifyDuringExit() {
    // The status passed to exit is already fixed by now, so _Exit is used to replace it with 3 and
    // end at once.
    if (armed && !ed25519_verify(Ed25519PublicKey(kPublic), Ed25519Signature(kSignature),
                                 std::string_view()))
      std::_Exit(3);
  }
};
VerifyDuringExit verify_during_exit;

TEST(Ed25519DeathTest, VerifiesWhileTheProcessExits) {
  // The flag is global to the process, so the old style is saved here and put back at the end for
  // later tests.
  const auto style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: nothing used before
  // The child's exit code tells where it failed: 2 for the check before exit, 3 for the one in the
  // destructor, 0 when both pass. The first check has the library in use before exit begins, and
  // arming comes last so that the destructor repeats the check only after the first one has
  // passed.
  EXPECT_EXIT(
      {
        if (!ed25519_verify(Ed25519PublicKey(kPublic), Ed25519Signature(kSignature),
                            std::string_view()))
          std::_Exit(2);
        verify_during_exit.armed = true;
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace tarno::core
