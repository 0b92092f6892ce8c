/*
 * Keeps a record key in memory and computes HMAC-SHA-256 over a label and data through OpenSSL's
 * EVP_MAC interface. A hash goes through fetch, context, init, two updates and final, and a
 * failure at any of them gives the same error.
 */
#include "station/managed_service/record_key.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <algorithm>
#include <memory>

namespace tarno::station::managed_service {
namespace {

struct MacDeleter {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
  void operator()(EVP_MAC_CTX* context) const { EVP_MAC_CTX_free(context); }
};

bool update(EVP_MAC_CTX* context, std::string_view bytes) {
  return EVP_MAC_update(context, reinterpret_cast<const unsigned char*>(bytes.data()),
                        bytes.size()) == 1;
}

}  // namespace

ServiceRecordKey::ServiceRecordKey(Bytes bytes) {
  // The span's fixed length equals the array's, so the copy fills it exactly.
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
}

ServiceRecordKey::~ServiceRecordKey() {
  // A plain memset just before the object ends could be optimized away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

std::expected<core::ContentHash, ManagedServiceError> keyed_hash(const ServiceRecordKey& key,
                                                                 std::string_view label,
                                                                 std::string_view data) {
  const auto failed = [] {
    return std::unexpected(
        ManagedServiceError(ManagedServiceErrorKind::RecordAuthenticationFailed));
  };
  const std::unique_ptr<EVP_MAC, MacDeleter> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) return failed();
  const std::unique_ptr<EVP_MAC_CTX, MacDeleter> context(EVP_MAC_CTX_new(mac.get()));
  if (!context) return failed();
  // A writable array, because the parameter constructor takes a non-const pointer; the size 0
  // below makes it measure the string itself.
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_END};
  if (EVP_MAC_init(context.get(), key.bytes().data(), key.bytes().size(), params) != 1 ||
      !update(context.get(), label) || !update(context.get(), data))
    return failed();
  core::ContentHash::Bytes out{};
  std::size_t written = 0;
  // Requiring the full length keeps a short digest from passing as a hash padded with zeros.
  if (EVP_MAC_final(context.get(), out.data(), &written, out.size()) != 1 || written != out.size())
    return failed();
  return core::ContentHash(out);
}

}  // namespace tarno::station::managed_service
