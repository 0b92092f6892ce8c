#pragma once

// The process-wide TLS context itself; only for sources that make TLS connections.

#include <boost/asio/ssl/context.hpp>

namespace tarno::runtime::detail {

boost::asio::ssl::context& tls_context();

}  // namespace tarno::runtime::detail
