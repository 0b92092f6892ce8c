#pragma once

// Everything a page test needs in one object: a root over an in-memory
// document, a hand-drained dispatcher, a fake clock and a hand-run worker.
// Every action settles afterwards: posted work, frames and effects run until
// nothing is left.

#include <string>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/root.hpp"
#include "reactive/test_dom.hpp"
#include "reactive/timers.hpp"
#include "reactive/worker.hpp"

namespace tarno::reactive {

class TestApp {
 public:
  TestApp();
  explicit TestApp(Node view);

  void mount(Node view);
  void settle();
  // Advances the fake clock, then settles.
  void advance(Milliseconds by);
  // Runs the worker's queued jobs, then settles.
  void run_workers();

  TestDom& dom() { return dom_; }
  ManualDispatcher& dispatcher() { return dispatcher_; }
  ManualTimers& timers() { return timers_; }
  ManualWorker& worker() { return worker_; }
  Root& root() { return root_; }

  std::string html() const { return dom_.html(); }
  const DomNode* by_id(std::string_view id) const { return dom_.by_id(id); }
  const DomNode* by_test_id(std::string_view id) const { return dom_.by_test_id(id); }
  const DomNode* by_text(std::string_view text) const { return dom_.by_text(text); }
  const DomNode* by_role(std::string_view role, std::string_view name = {}) const {
    return dom_.by_role(role, name);
  }
  const DomNode* by_label(std::string_view label) const { return dom_.by_label(label); }

  FireResult click(const DomNode* target, Modifiers modifiers = {}, int button = primary_button);
  FireResult mousedown(const DomNode* target, Modifiers modifiers = {},
                       int button = primary_button);
  FireResult type(const DomNode* target, std::string value);
  FireResult change(const DomNode* target, std::string value, bool checked = false);
  FireResult keydown(const DomNode* target, std::string key, Modifiers modifiers = {});
  FireResult keyup(const DomNode* target, std::string key, Modifiers modifiers = {});
  FireResult paste(const DomNode* target, std::string text);
  FireResult choose_files(const DomNode* input, std::vector<TestFile> files);
  FireResult drop_files(const DomNode* target, std::vector<TestFile> files, std::string text = {});
  FireResult scroll(const DomNode* target, double scroll_top, double scroll_height,
                    double client_height);
  // Any event, by its fields.
  FireResult fire(const DomNode* target, Event event);
  FireResult submit(const DomNode* form);
  FireResult focus(const DomNode* target);
  FireResult blur(const DomNode* target);
  FireResult tab(bool backwards = false);

  // Edits applied since the call that returned `mark` (see edit_count()).
  std::size_t edit_count() const;
  std::vector<std::string> edits_since(std::size_t mark) const;

 private:
  FireResult settled(FireResult r) {
    settle();
    return r;
  }

  ManualDispatcher dispatcher_;
  ManualTimers timers_;
  ManualWorker worker_;
  TestDom dom_;
  Root root_;
};

}  // namespace tarno::reactive
