// The Skills calls: the catalogue, versions with their uploads and moves, evaluations, Passage
// proposals and bindings. A member sees the organisation's Skills and their own private ones.

#include <openssl/evp.h>

#include <algorithm>
#include <regex>

#include "api/records/skill_binding_form.hpp"
#include "api/records/skill_proposal_rules.hpp"
#include "api/records/skill_version.hpp"
#include "json/base64.hpp"
#include "json/value_tree.hpp"
#include "test_service/calls.hpp"
#include "test_service/generated.hpp"
#include "test_service/skill_args.hpp"

namespace tarno::test_service {
namespace {

// 8u << 20 is 8 * 1,048,576 = 8,388,608 bytes. The limit applies to the decoded archive, whose
// base64 text is about a third longer, and an archive of exactly this size still passes.
constexpr std::size_t kArchiveLimit = 8u << 20;

// The organisation is compared first, so nothing crosses from one organisation to another. Within
// it, any scope other than "private" is open to all members, and a private Skill only to its
// owner. The status plays no part, so a revoked Skill stays visible.
bool visible(const StoredSkill& skill, const Member& member) {
  if (skill.org_id != member.org_id) return false;
  return skill.view.scope != "private" || skill.view.owner_id == member.user_id;
}

// Returns a pointer into the stored list, so callers edit the Skill in place; adding to that list
// may move its elements, so don't keep the pointer past an insertion. A hidden Skill gets the same
// 404 as an unknown id, which keeps its existence from the caller.
std::expected<StoredSkill*, Answer> find_skill(CallContext& call, const Member& member,
                                               std::string_view id) {
  for (auto& s : call.state.skills.skills)
    if (s.view.id == id && visible(s, member)) return &s;
  return std::unexpected(error_answer(404, "no Skill " + std::string(id)));
}

std::string version_id(const api::SkillVersionView& v) {
  return api::skill_version_text(v, "id").value_or("");
}

// A version has no owner or organisation of its own here: access is decided by looking up its
// Skill with find_skill. When that lookup fails, its error is dropped and the loop goes on, so the
// caller gets the version's 404 rather than one naming the Skill.
std::expected<StoredSkillVersion*, Answer> find_version(CallContext& call, const Member& member,
                                                        std::string_view id) {
  for (auto& v : call.state.skills.versions) {
    if (version_id(v.view) != id) continue;
    if (auto skill = find_skill(call, member, v.skill_id); skill) return &v;
  }
  return std::unexpected(error_answer(404, "no Skill version " + std::string(id)));
}

// Writes through the JSON tree, adding the key or replacing its value and leaving the other keys
// as they were.
void set_member(json::Value& object, const char* key, nlohmann::json value) {
  object.tree()[key] = std::move(value);
}

// An uncompressed tar: the first 512-byte header carries the "ustar" magic and a checksum
// (the header's bytes summed with the checksum field read as spaces) that matches it.
bool is_tar(std::string_view bytes) {
  // The size check must come first: substr would throw on input shorter than 257 bytes, and the
  // loops below index up to byte 511.
  if (bytes.size() < 512) return false;
  const std::string_view header = bytes.substr(0, 512);
  // Only five characters are compared, because POSIX and GNU tar put different bytes after
  // "ustar".
  if (header.substr(257, 5) != "ustar") return false;
  // The cast to unsigned char matters where char is signed: a byte such as 0xC3 must add 195, not
  // subtract 61. The eight checksum bytes, 148 to 155, count as spaces and so add 8 * 32 = 256.
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i)
    sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(header[i]);
  unsigned stored = 0;
  bool digits = false;
  // Reads the checksum as octal text, skipping the spaces and NULs that pad it; any other
  // character rejects the archive. The digits "175" give 1, then 1 * 8 + 7 = 15, then 15 * 8 + 5 =
  // 125. Eight octal digits at most stay below 2^24, so the value can't overflow.
  for (std::size_t i = 148; i < 156; ++i) {
    const char c = header[i];
    if (c >= '0' && c <= '7') {
      stored = stored * 8 + static_cast<unsigned>(c - '0');
      digits = true;
    } else if (c != ' ' && c != '\0') {
      return false;
    }
  }
  // Requiring a digit tells a field holding only padding from a written zero. Only this first
  // header is checked; the entries after it are not read.
  return digits && stored == sum;
}

std::string archive_sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two characters, high half first, so 0x3f becomes "3f" and a SHA-256 digest of
  // 32 bytes becomes 64 characters.
  for (unsigned i = 0; i < size; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0xf]);
  }
  return out;
}

// The handlers here share one opening: parse the body, resolve the token to a member, and return
// either step's error unchanged. `member` holds a pointer, hence the double dereference where a
// helper takes a Member.
Answer list_skills(CallContext& call) {
  auto args = read_args<TokenArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::SkillView> list;
  for (const auto& s : call.state.skills.skills)
    if (visible(s, **member)) list.push_back(s.view);
  return json_answer(list);
}

Answer get_skill(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto skill = find_skill(call, **member, args->id);
  if (!skill) return skill.error();
  return json_answer((*skill)->view);
}

Answer create_skill(CallContext& call) {
  auto args = read_args<NewSkillArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const auto& in = args->input;
  // All checks run before anything is stored, so a refused request leaves the state as it was.
  if (in.scope != "private" && in.scope != "organization")
    return error_answer(400, "the scope must be private or organization");
  if (in.name.empty() || in.name.size() > 128)
    return error_answer(400, "a name of 1 to 128 characters is required");
  // Built once, on first use. The whole slug must match: "pdf-tools2" passes, while "a--b", "-a"
  // and an empty slug fail. The length is tested first, so the regex never runs on more than 64
  // characters.
  static const std::regex slug_pattern("[a-z0-9]+(?:-[a-z0-9]+)*");
  if (in.slug.size() > 64 || !std::regex_match(in.slug, slug_pattern))
    return error_answer(400,
                        "the slug must be lower-case letters and digits joined by single hyphens");
  if (in.description.size() > 4096) return error_answer(400, "the description is too long");
  // Slugs are unique across the organisation, not just among the Skills this member can see, so
  // this loop compares org_id and doesn't use visible().
  for (const auto& s : call.state.skills.skills)
    if (s.org_id == (*member)->org_id && s.view.slug == in.slug)
      return error_answer(409, "a Skill with the slug " + in.slug + " exists");
  const auto now = now_text();
  // A new Skill is active but has no current version; transition_version fills that in when one of
  // its versions is approved.
  StoredSkill created{(*member)->org_id,
                      api::SkillView{random_uuid(), in.slug, in.name, in.description, in.scope,
                                     (*member)->user_id, "active", std::nullopt, now, now}};
  call.state.skills.skills.push_back(created);
  call.changed = true;
  return json_answer(created.view);
}

// Revoking marks the Skill and keeps it in the list; its versions and bindings are not touched.
// Revoking it again succeeds and only renews updated_at.
Answer revoke_skill(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto skill = find_skill(call, **member, args->id);
  if (!skill) return skill.error();
  (*skill)->view.status = "revoked";
  (*skill)->view.updated_at = now_text();
  call.changed = true;
  return Answer{200, ""};
}

Answer list_versions(CallContext& call) {
  auto args = read_args<IdArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  // The lookup is made only for its access check; without it, a member could list the versions of
  // a Skill hidden from them by giving its id.
  if (auto skill = find_skill(call, **member, args->id); !skill) return skill.error();
  std::vector<api::SkillVersionView> list;
  for (const auto& v : call.state.skills.versions)
    if (v.skill_id == args->id) list.push_back(v.view);
  return json_answer(list);
}

Answer upload_version(CallContext& call) {
  auto args = read_args<UploadArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto skill = find_skill(call, **member, args->skill_id);
  if (!skill) return skill.error();
  // The checks go from cheap to costly, and each depends on the one before: decoding (400), then
  // size (413), then tar header (422). Hashing comes last, on accepted bytes only.
  const auto bytes = json::decode_base64(args->archive_base64);
  if (!bytes) return error_answer(400, "the archive is not base64");
  if (bytes->empty() || bytes->size() > kArchiveLimit)
    return error_answer(413, "the archive must contain 1 byte to 8 MiB");
  if (!is_tar(*bytes)) return error_answer(422, "the archive is not an uncompressed tar package");
  const std::string hash = "sha256:" + archive_sha256_hex(*bytes);
  // One pass yields both the number of versions the Skill already has and whether one of them has
  // the same content hash. Versions of other Skills don't count, so the same archive under two
  // Skills isn't reported as reused.
  std::size_t count = 0;
  bool reused = false;
  for (const auto& v : call.state.skills.versions) {
    if (v.skill_id != args->skill_id) continue;
    ++count;
    reused = reused || api::skill_version_text(v.view, "content_hash") == hash;
  }
  api::SkillVersionView v;
  // The minor number is the count plus one: the first upload is 0.1.0, and with two versions
  // stored the next is 0.3.0. A reused archive still gets a new draft with its own id; `reused`
  // only informs the caller.
  v.version = json::Value(nlohmann::json{
      {"id", random_uuid()},
      {"status", "draft"},
      {"semantic_version", "0." + std::to_string(count + 1) + ".0"},
      {"content_hash", hash},
      {"publisher", {{"id", (*member)->user_id}}},
      {"publisher_signature", {{"key_id", "local-publisher-key-1"}}},
      {"required_capabilities", nlohmann::json::array()},
  });
  // The manifest and platform are fixed values, the same for each upload; nothing is read from the
  // archive.
  v.manifest = json::Value(nlohmann::json{{"data_flow", "local_only"}, {"network", "none"}});
  v.platforms = {"macos_arm64"};
  v.package_bytes = bytes->size();
  v.created_at = now_text();
  // This appends to the versions list, not the Skills list, so the `skill` pointer is still good
  // on the next line.
  call.state.skills.versions.push_back(StoredSkillVersion{args->skill_id, v});
  (*skill)->view.updated_at = v.created_at;
  call.changed = true;
  return json_answer(api::UploadedSkillVersionView{v, reused});
}

Answer transition_version(CallContext& call) {
  auto args = read_args<VersionTransitionArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto version = find_version(call, **member, args->version_id);
  if (!version) return version.error();
  auto& view = (*version)->view;
  const std::string current = api::skill_version_text(view, "status").value_or("");
  const std::string& target = args->transition.status;
  // The permitted moves depend on the current status, so it is read before set_member overwrites
  // it.
  const auto allowed = api::next_skill_version_statuses(current);
  if (std::ranges::find(allowed, target) == allowed.end())
    return error_answer(409, "a " + current + " version cannot become " + target);
  set_member(view.version, "status", target);
  const auto now = now_text();
  // The first approval makes this the Skill's current version. Once one is set, approving another
  // version stamps published_at but leaves current_version_id alone.
  if (target == "approved") {
    view.published_at = now;
    for (auto& s : call.state.skills.skills)
      if (s.view.id == (*version)->skill_id && !s.view.current_version_id)
        s.view.current_version_id = args->version_id;
  }
  if (target == "revoked") view.revoked_at = now;
  call.changed = true;
  return json_answer(view);
}

// Field is a pointer to a member of SkillsState, so one body serves both evaluation lists. The
// result type is taken from the chosen list itself; remove_cvref_t strips the reference that
// decltype gives for that expression.
template <auto Field>
Answer version_evaluations(CallContext& call) {
  auto args = read_args<VersionArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  if (auto version = find_version(call, **member, args->version_id); !version)
    return version.error();
  std::remove_cvref_t<decltype(call.state.skills.*Field)> list;
  for (const auto& e : call.state.skills.*Field)
    if (e.skill_version_id == args->version_id) list.push_back(e);
  return json_answer(list);
}

Answer list_proposals(CallContext& call) {
  auto args = read_args<LimitArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  std::vector<api::SkillProposalView> list;
  // Proposals come in stored order, and the limit counts only those of the member's organisation,
  // since others are passed over first.
  for (const auto& p : call.state.skills.proposals)
    if (p.tenant_id == (*member)->org_id && list.size() < args->limit) list.push_back(p);
  return json_answer(list);
}

Answer transition_proposal(CallContext& call) {
  auto args = read_args<ProposalTransitionArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto it = std::ranges::find_if(call.state.skills.proposals, [&](const api::SkillProposalView& p) {
    return p.id == args->proposal_id && p.tenant_id == (*member)->org_id;
  });
  if (it == call.state.skills.proposals.end())
    return error_answer(404, "no proposal " + args->proposal_id);
  const auto& t = args->transition;
  const auto allowed = api::next_skill_proposal_statuses(it->status);
  if (std::ranges::find(allowed, t.status) == allowed.end())
    return error_answer(409, "a " + it->status + " proposal cannot become " + t.status);
  // Approval alone needs a version: it must be named (400), be one the member can see (404) and
  // belong to the proposal's target Skill (400). These checks precede the writes below, so a
  // refusal can't leave the proposal half updated.
  if (t.status == "approved") {
    if (!t.resulting_skill_version_id) return error_answer(400, "an approval names its version");
    auto version = find_version(call, **member, *t.resulting_skill_version_id);
    if (!version) return version.error();
    if ((*version)->skill_id != it->target_skill_id)
      return error_answer(400, "the version belongs to another Skill");
  }
  // The request's values replace the stored ones outright. The decision history is not appended
  // to, so the caller sends it whole, and a request without a resulting version clears an earlier
  // one.
  it->status = t.status;
  it->reviewer_state = t.reviewer_state;
  it->decision_history = t.decision_history;
  it->resulting_skill_version_id = t.resulting_skill_version_id;
  it->updated_at = now_text();
  call.changed = true;
  return json_answer(*it);
}

Answer list_bindings(CallContext& call) {
  auto args = read_args<BindingTargetArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  // Builds the target in the form bindings store, because the filter below compares whole values
  // rather than kind and id separately.
  const auto target = api::binding_target(args->target_kind, args->target_id);
  std::vector<api::SkillBindingView> list;
  for (const auto& b : call.state.skills.bindings)
    if (b.tenant_id == (*member)->org_id && b.target == target) list.push_back(b);
  return json_answer(list);
}

// Bindings are matched by organisation alone, whoever created them. The pointer leads into the
// stored list, so the callers' edits take effect there.
std::expected<api::SkillBindingView*, Answer> find_binding(CallContext& call, const Member& member,
                                                           std::string_view id) {
  for (auto& b : call.state.skills.bindings)
    if (b.id == id && b.tenant_id == member.org_id) return &b;
  return std::unexpected(error_answer(404, "no binding " + std::string(id)));
}

// Only an approved version of the binding's own Skill can be bound.
std::optional<Answer> bindable(CallContext& call, const Member& member, std::string_view skill_id,
                               std::string_view version) {
  // An empty result means the version may be bound; otherwise it holds the answer to send. A
  // version that is unknown or hidden gives 404, one from another Skill 400, and one not approved
  // 409.
  auto found = find_version(call, member, version);
  if (!found) return found.error();
  if ((*found)->skill_id != skill_id)
    return error_answer(400, "the version belongs to another Skill");
  if (api::skill_version_text((*found)->view, "status") != "approved")
    return error_answer(409, "only an approved version can be bound");
  return std::nullopt;
}

Answer create_binding(CallContext& call) {
  auto args = read_args<NewBindingArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  const auto& in = args->input;
  if (auto skill = find_skill(call, **member, in.skill_id); !skill) return skill.error();
  const auto& selector = in.selector.tree();
  // The order of the tests matters: value() throws on anything but an object, and operator[] on a
  // const object must not be given a missing key, so contains() goes before it.
  if (!selector.is_object() || selector.value("kind", "") != "exact" ||
      !selector.contains("value") || !selector["value"].is_string())
    return error_answer(400, "the selector must name one exact version");
  const auto& target = in.target.tree();
  // A target that isn't an object yields an empty kind, which fails the next test before the "id"
  // lookups are reached.
  const std::string kind = target.is_object() ? target.value("kind", "") : "";
  if ((kind != "station" && kind != "chamber") || !target.contains("id") ||
      !target["id"].is_string())
    return error_answer(400, "the target must be a Station or a Chamber");
  if (auto refused = bindable(call, **member, in.skill_id, selector["value"].get<std::string>()))
    return *refused;
  // A Skill has at most one binding per target, whatever version it selects; to change the
  // version, use retarget_binding.
  for (const auto& b : call.state.skills.bindings)
    if (b.skill_id == in.skill_id && b.target == in.target)
      return error_answer(409, "this target already has a binding of the Skill");
  const auto now = now_text();
  // The `false` leaves a new binding disabled until set_binding_enabled turns it on.
  api::SkillBindingView created{
      random_uuid(), (*member)->org_id,   in.skill_id,        in.selector, in.target,
      false,         in.policy_overrides, (*member)->user_id, now,         now};
  call.state.skills.bindings.push_back(created);
  call.changed = true;
  return json_answer(created);
}

Answer set_binding_enabled(CallContext& call) {
  auto args = read_args<BindingEnabledArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto binding = find_binding(call, **member, args->binding_id);
  if (!binding) return binding.error();
  (*binding)->enabled = args->enabled;
  (*binding)->updated_at = now_text();
  call.changed = true;
  return json_answer(**binding);
}

// What moves is the version, not the target: the binding keeps its Station or Chamber and its
// enabled flag, and only the selector is replaced. The new version passes the same bindable() test
// as at creation, against the binding's own Skill.
Answer retarget_binding(CallContext& call) {
  auto args = read_args<BindingRetargetArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto binding = find_binding(call, **member, args->binding_id);
  if (!binding) return binding.error();
  if (auto refused = bindable(call, **member, (*binding)->skill_id, args->version_id))
    return *refused;
  (*binding)->selector = api::exact_selector(args->version_id);
  (*binding)->updated_at = now_text();
  call.changed = true;
  return json_answer(**binding);
}

Answer delete_binding(CallContext& call) {
  auto args = read_args<BindingArgs>(call.body);
  if (!args) return args.error();
  auto member = signed_in(call, args->token);
  if (!member) return member.error();
  auto binding = find_binding(call, **member, args->binding_id);
  if (!binding) return binding.error();
  // The element is picked out by its address, so exactly the one find_binding returned is removed.
  // The pointer must not be used afterwards, and deleting the same id again gives 404.
  std::erase_if(call.state.skills.bindings,
                [target = *binding](const api::SkillBindingView& b) { return &b == target; });
  call.changed = true;
  return Answer{200, ""};
}

}  // namespace

// Each path maps to one handler; the two evaluation paths use the same template with different
// lists.
void add_skill_calls(CallTable& table) {
  table.emplace("/api/chat/skills/list", &list_skills);
  table.emplace("/api/chat/skills/get", &get_skill);
  table.emplace("/api/chat/skills/create", &create_skill);
  table.emplace("/api/chat/skills/revoke", &revoke_skill);
  table.emplace("/api/chat/skills/versions/list", &list_versions);
  table.emplace("/api/chat/skills/versions/upload", &upload_version);
  table.emplace("/api/chat/skills/versions/transition", &transition_version);
  table.emplace("/api/chat/skills/trusted-evaluations/list",
                &version_evaluations<&SkillsState::trusted_evaluations>);
  table.emplace("/api/chat/skills/evaluations/list",
                &version_evaluations<&SkillsState::evaluations>);
  table.emplace("/api/chat/skills/proposals/list", &list_proposals);
  table.emplace("/api/chat/skills/proposals/transition", &transition_proposal);
  table.emplace("/api/chat/skills/bindings/list", &list_bindings);
  table.emplace("/api/chat/skills/bindings/create", &create_binding);
  table.emplace("/api/chat/skills/bindings/enabled", &set_binding_enabled);
  table.emplace("/api/chat/skills/bindings/retarget", &retarget_binding);
  table.emplace("/api/chat/skills/bindings/delete", &delete_binding);
}

}  // namespace tarno::test_service
