/*
 * Passes a test's simulated user actions to an in-memory document, then drains the dispatcher so
 * that the test sees the page after the posted work has run. The mounted view is rendered by
 * root_, which shares dom_, dispatcher_ and timers_ with this object. settle() touches only the
 * dispatcher, so the clock and the worker's jobs wait for advance() and run_workers(). A
 * FireResult is taken before the draining and describes the event alone.
 */
#include "reactive/test_app.hpp"

namespace tarno::reactive {

// root_ is declared last in the class, so the three members passed here are built before it and
// destroyed after it.
TestApp::TestApp() : root_(dom_, dispatcher_, timers_) {}

TestApp::TestApp(Node view) : TestApp() {
  mount(std::move(view));
}

void TestApp::mount(Node view) {
  root_.render(std::move(view));
  settle();
}

void TestApp::settle() {
  dispatcher_.run_until_idle();
}

void TestApp::advance(Milliseconds by) {
  timers_.advance(by);
  settle();
}

void TestApp::run_workers() {
  while (worker_.run_all() > 0) settle();
  // Still needed when the first pass found no job and the loop body never ran.
  settle();
}

FireResult TestApp::click(const DomNode* target, Modifiers modifiers, int button) {
  return settled(dom_.click(target, modifiers, button));
}
FireResult TestApp::mousedown(const DomNode* target, Modifiers modifiers, int button) {
  return settled(dom_.mousedown(target, modifiers, button));
}
FireResult TestApp::type(const DomNode* target, std::string value) {
  return settled(dom_.type(target, std::move(value)));
}
FireResult TestApp::change(const DomNode* target, std::string value, bool checked) {
  return settled(dom_.change(target, std::move(value), checked));
}
FireResult TestApp::keydown(const DomNode* target, std::string key, Modifiers modifiers) {
  return settled(dom_.keydown(target, std::move(key), modifiers));
}
FireResult TestApp::keyup(const DomNode* target, std::string key, Modifiers modifiers) {
  return settled(dom_.keyup(target, std::move(key), modifiers));
}
FireResult TestApp::paste(const DomNode* target, std::string text) {
  return settled(dom_.paste(target, std::move(text)));
}
FireResult TestApp::choose_files(const DomNode* input, std::vector<TestFile> files) {
  return settled(dom_.choose_files(input, std::move(files)));
}
FireResult TestApp::drop_files(const DomNode* target, std::vector<TestFile> files,
                               std::string text) {
  return settled(dom_.drop_files(target, std::move(files), std::move(text)));
}
FireResult TestApp::scroll(const DomNode* target, double scroll_top, double scroll_height,
                           double client_height) {
  return settled(dom_.scroll(target, scroll_top, scroll_height, client_height));
}
FireResult TestApp::fire(const DomNode* target, Event event) {
  return settled(dom_.fire(target, std::move(event)));
}
FireResult TestApp::submit(const DomNode* form) {
  return settled(dom_.submit(form));
}
FireResult TestApp::tab(bool backwards) {
  return settled(dom_.tab(backwards));
}

FireResult TestApp::focus(const DomNode* target) {
  return settled(dom_.focus(target));
}
FireResult TestApp::blur(const DomNode* target) {
  return settled(dom_.blur(target));
}

std::size_t TestApp::edit_count() const {
  return dom_.edit_count();
}

// From the last batches back to the mark: a long test reads the edits of each step cheaply.
std::vector<std::string> TestApp::edits_since(std::size_t mark) const {
  const auto& batches = dom_.batches();
  std::size_t seen = dom_.edit_count();
  auto first = batches.end();
  while (first != batches.begin() && seen > mark) seen -= (--first)->size();
  std::vector<std::string> out;
  for (auto b = first; b != batches.end(); ++b) {
    for (const Edit& e : *b) {
      // seen is now the index of e: in that example edit 3 is skipped and edits 4 to 8 are
      // returned. A mark equal to the count gives an empty list.
      if (seen++ >= mark) out.push_back(describe(e));
    }
  }
  return out;
}

}  // namespace tarno::reactive
