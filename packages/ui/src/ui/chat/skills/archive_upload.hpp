#pragma once

// The upload panel of a Skill's detail: one uncompressed ".tar" package of
// 1 byte to 8 MiB becomes a new immutable version. The client checks only
// the name and the size; the service validates, encrypts, hashes and signs
// the package, and the client never opens it.

#include <cstdint>
#include <string>
#include <string_view>

#include "reactive/node.hpp"
#include "reactive/signal.hpp"

namespace tarno::ui::chat {

inline constexpr std::uint64_t kSkillArchiveMaxBytes = 8u << 20;  // 8 MiB

// The name, ASCII capitals lowered, ends in ".tar".
bool is_skill_archive_name(std::string_view name);
// 1 byte to 8 MiB.
bool is_skill_archive_size(std::uint64_t bytes);

struct SkillArchiveUploadProps {
  std::string skill_id;
  reactive::Signal<std::uint64_t> reload;
  bool operator==(const SkillArchiveUploadProps&) const = default;
};

reactive::Node skill_archive_upload(reactive::Scope& cx, const SkillArchiveUploadProps& p);

inline reactive::Node SkillArchiveUpload(SkillArchiveUploadProps p) {
  return reactive::component(skill_archive_upload, std::move(p));
}

}  // namespace tarno::ui::chat
