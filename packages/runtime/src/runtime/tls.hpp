#pragma once

// The one process-wide TLS client context (OpenSSL): the system's trust store, TLS 1.2 or
// later, peer verification. Every TLS connection also checks the certificate against the host
// name it connects to (see websocket.cpp).

namespace tarno::runtime {

// Builds the context if it does not exist yet. Cheap and harmless to call again; call it at
// start-up so the first connection does not pay for loading the trust store.
void install_tls_context();

}  // namespace tarno::runtime
