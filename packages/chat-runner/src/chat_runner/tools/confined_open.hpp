#pragma once

// Opening a path beneath a folder handle so that it can never reach a file outside that
// folder: not by "..", not by an absolute path, not by a symbolic link, not by a /proc style
// magic link, and not by a folder swapped for a link while the open runs.
//
// The kernel does the work where it can: openat2 with RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS
// resolves the whole path relative to the root handle and refuses any step above it. That
// refusal also covers an absolute symbolic link whose target lies inside the root, which the
// file tools must follow; for it (the kernel answers EXDEV) the path is resolved again here,
// one component at a time from the root handle: each component is opened with O_NOFOLLOW
// relative to the folder before it, ".." pops a folder this walk opened itself (never above
// the root), a relative link's target continues from the link's folder, and an absolute
// link's target is followed only when it names the root's own path, from the root handle.
// The same walk serves kernels without openat2 (ENOSYS) and seccomp profiles that refuse it
// (EPERM for every call).

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string_view>

#include "files/unique_fd.hpp"

namespace tarno::chat_runner::tools {

// A root folder: its handle and the canonical path it had when it was opened.
struct RootFolder {
  int fd = -1;
  const std::filesystem::path* path = nullptr;
};

// Opens `relative` beneath `root` with the open(2) `flags` (O_CLOEXEC is added) and `mode` (for
// O_CREAT). Symbolic links are followed while they stay beneath the root, the last component's
// too; with O_CREAT | O_EXCL a link at the last component is never followed (EEXIST). The
// error is the errno value: EXDEV for a path that leaves the root, ELOOP for a magic link or
// too many links, EINVAL for a path holding a NUL byte, and the open's own errors otherwise.
std::expected<files::UniqueFd, int> open_beneath(RootFolder root, std::string_view relative,
                                                 int flags, mode_t mode = 0);

// The path beneath `root` that `relative` names once every symbolic link in it (the last
// component's too) is followed: plain names joined by "/", "." for the root itself. A last
// component that does not exist is kept, naming a file to create in an existing folder. The
// errors are those of open_beneath. Always the component walk: the kernel does not tell.
std::expected<std::string, int> resolve_beneath(RootFolder root, std::string_view relative);

// Opens `relative` beneath `root` without following any symbolic link (ELOOP for one), so that
// a path from resolve_beneath opens exactly the file it names, or fails if something on the
// way was swapped for a link meanwhile.
std::expected<files::UniqueFd, int> open_beneath_no_links(RootFolder root,
                                                          std::string_view relative, int flags,
                                                          mode_t mode = 0);

// The component walk alone, as used when the kernel cannot do the resolution.
std::expected<files::UniqueFd, int> open_beneath_by_walk(RootFolder root, std::string_view relative,
                                                         int flags, mode_t mode = 0);

// Whether open_beneath asks the kernel first. Tests turn it off to run every case through the
// walk, as on a kernel without openat2; it turns off by itself when the kernel says ENOSYS, or
// EPERM to every openat2.
void set_kernel_resolution(bool enabled);
bool kernel_resolution();

}  // namespace tarno::chat_runner::tools
