#pragma once

// Fresh ids, tokens and passwords, and the current time, as the local service writes them.

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarno::test_service {

// A random version-4 UUID, hyphenated, lower case.
std::string random_uuid();
// A session token: "tok-" and 32 random hexadecimal digits.
std::string random_token();
// `digits` random lower-case hexadecimal digits (64 of them read as a content hash).
std::string random_hex(std::size_t digits);
// A password that is easy to type: three groups of five lower-case letters and digits.
std::string random_password();
// A content hash as the service writes one: 64 hexadecimal digits.
std::string random_hash();
// The current UTC time in milliseconds since the Unix epoch.
std::int64_t now_ms();
// The current UTC time as RFC 3339 text with seconds ("2026-01-31T09:30:00Z").
std::string now_text();

}  // namespace tarno::test_service
