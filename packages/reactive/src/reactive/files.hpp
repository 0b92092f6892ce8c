#pragma once

// The bytes of a file the page offered with an event (Event::files).

#include <cstdint>
#include <expected>
#include <string>

#include "reactive/event.hpp"
#include "reactive/future.hpp"
#include "reactive/renderer.hpp"
#include "reactive/scope.hpp"

namespace tarno::reactive {

// Reads the whole file; fails when the page no longer holds it or it is
// larger than `limit` bytes. Nothing is delivered once the instance unmounts.
Future<std::expected<std::string, ScriptError>> read_file(Scope& cx, const FileInfo& file,
                                                          std::uint64_t limit = 64u << 20);

// Standard base64 (with padding); nullopt-like failure for anything else.
std::expected<std::string, ScriptError> decode_base64(std::string_view text);

}  // namespace tarno::reactive
