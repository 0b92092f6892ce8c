#pragma once

// A frame that carries a credential (a hello) is written into room reserved up front, so that
// growing the text leaves no shorter copy of the credential behind in freed memory; a failed
// write wipes what it wrote.

#include <cstddef>
#include <expected>
#include <string>

#include "core/station_link/sensitive_string.hpp"
#include "json/write.hpp"

namespace tarno::chat_runner {

template <class Frame>
std::expected<std::string, json::Error> write_credential_text(const Frame& frame,
                                                              std::size_t room) {
  json::TextWriter writer;
  writer.reserve(room);
  write_json(writer, frame);
  auto text = writer.take();
  if (writer.failed()) {
    core::wipe_text(text);
    return std::unexpected(json::Error{writer.failure()});
  }
  return text;
}

}  // namespace tarno::chat_runner
