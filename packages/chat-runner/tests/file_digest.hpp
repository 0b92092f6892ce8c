#pragma once

// The content hash of a file, read in large pieces: the fake helpers are sanitized programs of
// tens of megabytes, hashed for every policy a test builds. Header-only: the Station's tests
// use the helper fixtures too.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "core/domain/content_hash.hpp"

namespace tarno::chat_runner::testing {

inline core::ContentHash digest_of_file(const std::filesystem::path& path) {
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << path;
  std::vector<unsigned char> buffer(1 << 20);
  while (fd >= 0) {
    const auto got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    EXPECT_GE(got, 0) << path;
    if (got <= 0) break;
    crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
  }
  if (fd >= 0) ::close(fd);
  core::ContentHash::Bytes digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return core::ContentHash(digest);
}

}  // namespace tarno::chat_runner::testing
