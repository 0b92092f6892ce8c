/*
 * Builds the shared TLS client context on the first call to tls_context and returns that same
 * object afterwards. The function-local static makes concurrent first calls wait for one
 * construction; if building throws, the next call tries again.
 */
#include "runtime/tls.hpp"

#include <openssl/ssl.h>

#include "runtime/detail/tls_context.hpp"

namespace tarno::runtime {
namespace ssl = boost::asio::ssl;

namespace detail {

ssl::context& tls_context() {
  static ssl::context context = [] {
    ssl::context built(ssl::context::tls_client);
    built.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                      ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    SSL_CTX_set_min_proto_version(built.native_handle(), TLS1_2_VERSION);
    built.set_default_verify_paths();
    built.set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    return built;
  }();
  return context;
}

}  // namespace detail

void install_tls_context() {
  detail::tls_context();
}

}  // namespace tarno::runtime
