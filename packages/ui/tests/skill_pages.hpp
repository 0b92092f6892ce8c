#pragma once

// The Skills page mounted as the app mounts it: the fake Skills service, the
// signed-in account of the frame and a router, with a small demo catalogue
// the tests change before mounting.

#include <memory>
#include <string>

#include "fake_session.hpp"
#include "reactive/test_app.hpp"
#include "skill_fakes.hpp"
#include "ui/chat/skills/skills_page.hpp"
#include "ui/shell_data.hpp"

namespace tarno::ui::testing {

inline api::SkillView skill_record(std::string id, std::string scope, std::string owner = "u1",
                                   std::optional<std::string> current = std::nullopt) {
  return api::SkillView{id,    id + "-slug", "Skill " + id, "About " + id, std::move(scope),
                        owner, "active",     current,       "",            ""};
}

inline api::SkillProposalView proposal_record(std::string id, std::string target,
                                              std::string status) {
  api::SkillProposalView p;
  p.id = std::move(id);
  p.target_skill_id = std::move(target);
  p.status = std::move(status);
  p.source_passage_id = "passage-1";
  p.proposed_content_hash = "sha256:abc";
  p.created_at = "2026-02-10T11:00:00Z";
  return p;
}

struct PageHostProps {
  FakeSkills* service;
  ShellData* shell;
  reactive::Router* router;
  reactive::Node child;
  bool operator==(const PageHostProps&) const = default;
};

inline reactive::Node page_host(reactive::Scope& cx, const PageHostProps& p) {
  reactive::provide_context(cx, p.service->calls());
  reactive::provide_context(cx, *p.shell);
  reactive::provide_context(cx, *p.router);
  return p.child;
}

// The demo: an organisation Skill "s1" whose newer approved version waits as
// an update, with a proposal under review; a private Skill "s2" of the
// signed-in user; the Skill features on; an administrator signed in.
inline void seed_demo(FakeSkills& s) {
  s.skills = {skill_record("s1", "organization", "u9", "v1"), skill_record("s2", "private")};
  s.versions["s1"] = {version("v1", "approved", "1.0.0", "2026-01-05"),
                      version("v2", "approved", "1.1.0", "2026-01-12")};
  s.proposals = {proposal_record("p1", "s1", "review")};
  s.flags = {flag("private_skills"), flag("organization_skills", true, {"private_skills"})};
  s.account.user_id = "u1";
  s.account.role = "admin";
}

struct SkillPageApp {
  FakeSkills service;
  ShellData shell;
  reactive::Router router{{"/chat/app/skills", "/chat/app/skills/:id"}, "/chat/app/skills"};
  std::unique_ptr<reactive::TestApp> app;

  void mount(std::optional<std::string> skill_id = std::nullopt) {
    if (skill_id) (void)router.push("/chat/app/skills/" + *skill_id);
    app = std::make_unique<reactive::TestApp>(reactive::component(
        page_host, PageHostProps{&service, &shell, &router,
                                 chat::SkillsWorkbenchPage({std::move(skill_id)})}));
    app->settle();
  }
  std::size_t calls(const std::string& line) const {
    return static_cast<std::size_t>(std::ranges::count(service.log, line));
  }
  const reactive::DomNode& body() { return app->dom().body(); }
  std::vector<const reactive::DomNode*> by_class(std::string_view c) {
    return reactive::find_all_by_class(body(), c);
  }
};

}  // namespace tarno::ui::testing
