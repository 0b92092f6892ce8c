/*
 * Lets the user pick a Skill package, checks it, reads it and uploads it as a new version. The
 * change handler runs in steps: name check, reported size check, read, check of the bytes read,
 * then upload. The signals for busy, file name and error carry the progress back to the panel,
 * which draws them on its next render. A successful upload raises the reload counter shared
 * through the props.
 */
#include "ui/chat/skills/archive_upload.hpp"

#include <optional>

#include "reactive/files.hpp"
#include "reactive/hooks.hpp"
#include "ui/chat/page_text.hpp"
#include "ui/chat/skills/skill_calls.hpp"
#include "ui/chat/workbench_copy.hpp"
#include "ui/i18n/lang.hpp"

namespace tarno::ui::chat {

using namespace tarno::reactive;
namespace field = workbench_copy;

bool is_skill_archive_name(std::string_view name) {
  // Keeps the unsigned subtraction below from wrapping on short names. A name of exactly ".tar"
  // passes.
  if (name.size() < 4) return false;
  // For "Pack.TAR" the tail ".TAR" is lowered to ".tar" and accepted; for "pack.tar.gz" it is
  // "r.gz" and refused.
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return tail == ".tar";
}

// Both ends are inclusive: 1 and 8388608 bytes pass, 0 and 8388609 don't.
bool is_skill_archive_size(std::uint64_t bytes) {
  return bytes >= 1 && bytes <= kSkillArchiveMaxBytes;
}

Node skill_archive_upload(Scope& cx, const SkillArchiveUploadProps& p) {
  const auto& copy = i18n::use_copy(cx, workbench_copy::TABLE);
  const SkillCalls calls = use_skill_calls(cx);
  auto busy = use_signal(cx, false);
  auto selected_file = use_signal(cx, std::optional<std::string>{});
  auto error = use_signal(cx, std::optional<std::string>{});

  // Owned strings, so the handler and the later read callback can keep their own copies.
  const std::string not_tar(copy[field::archive_not_tar]);
  const std::string bad_size(copy[field::archive_size]);
  const auto on_change = [&cx, calls, busy, selected_file, error, not_tar, bad_size,
                          skill_id = p.skill_id, reload = p.reload](const Event& e) {
    // A dismissed picker can bring no files; the earlier name and error then stay as they were.
    // Only the first file is used if several arrive.
    if (busy.peek() || e.files.empty()) return;
    const FileInfo file = e.files.front();
    // Set before the checks, so a refused file's name appears beside the reason.
    selected_file.set(file.name);
    if (!is_skill_archive_name(file.name)) {
      error.set(not_tar);
      return;
    }
    // The size the page reports is checked before anything is read, so an
    // oversized file is never pulled into memory; the bytes read are checked
    // again below, since the file may have changed on disk meanwhile.
    if (!is_skill_archive_size(file.size)) {
      error.set(bad_size);
      return;
    }
    // Stays true across both the read and the upload. Every way out of the callbacks below has to
    // clear it, or the input stays disabled.
    busy.set(true);
    error.set(std::nullopt);
    spawn(cx, read_file(cx, file, kSkillArchiveMaxBytes),
          [&cx, calls, busy, error, bad_size, skill_id,
           reload](std::expected<std::string, ScriptError> bytes) {
            if (!bytes) {
              error.set(error_text(bytes.error().message));
              busy.set(false);
              return;
            }
            if (!is_skill_archive_size(bytes->size())) {
              error.set(bad_size);
              busy.set(false);
              return;
            }
            // Started only from the read's callback, because it needs the complete bytes, which
            // are sent base64 encoded.
            spawn(cx, calls.upload_version(skill_id, base64_encode(*bytes)),
                  [busy, error, reload](api::CallResult<api::UploadedSkillVersionView> answer) {
                    if (answer)
                      reload.set(reload.peek() + 1);
                    else
                      error.set(error_text(answer.error()));
                    // Reached on success and on failure alike, so another file can be chosen after
                    // either.
                    busy.set(false);
                  });
          });
  };

  const bool is_busy = busy();
  const std::string heading(copy[field::publish_version]);
  Node name;
  // The name remains on show after the upload ends, until another file is picked.
  if (selected_file()) name = h("code").child(*selected_file());
  Node alert;
  if (error()) alert = h("p").cls("workbench-form-error").attr("role", "alert").child(*error());
  return h("section")
      .cls("skill-upload-panel")
      .attr("aria-label", heading)
      .children({
          h("div").children({
              h("h2").child(heading),
              h("p").id("skill-archive-hint").child(std::string(copy[field::archive_hint])),
          }),
          h("label")
              .cls("btn-c skill-file-button")
              .children({
                  h("input")
                      .cls("chat-sr-only")
                      .attr("type", "file")
                      .attr("name", "skill_archive")
                      .attr("accept", ".tar,application/x-tar")
                      .attr("aria-describedby", "skill-archive-hint")
                      .flag("disabled", is_busy)
                      .on_change(on_change),
                  text(std::string(copy[is_busy ? field::loading : field::choose_archive])),
              }),
          name,
          alert,
      });
}

}  // namespace tarno::ui::chat
