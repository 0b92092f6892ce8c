/*
 * Hashes the script's exact bytes with SHA-256 and quotes the Base64 digest as a policy source, so
 * even one changed space gives a different result.
 */
#include "desktop/platform/page_policy.hpp"

#include <glib.h>

#include <array>

namespace tarno::desktop::platform {

std::string inline_script_source(std::string_view script) {
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(script.data()),
                    static_cast<gssize>(script.size()));
  std::array<guint8, 32> digest{};
  // Passed in as the buffer's capacity, then overwritten with the bytes written.
  gsize length = digest.size();
  g_checksum_get_digest(checksum, digest.data(), &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest.data(), length);
  std::string out = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return out;
}

}  // namespace tarno::desktop::platform
