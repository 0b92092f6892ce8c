#pragma once

// Dependency tracking: an Observer (a component, an effect, a memo) records
// every Source it reads while it is the current observer, and is told when
// one of them changes. Everything here belongs to the UI thread.

#include <memory>
#include <vector>

namespace tarno::reactive::detail {

class Source;

class Observer {
 public:
  Observer() = default;
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;
  virtual ~Observer();

  virtual void source_changed() = 0;

  void clear_sources();
  void add_source(const std::shared_ptr<Source>& source);

 private:
  std::vector<std::shared_ptr<Source>> sources_;
};

class Source : public std::enable_shared_from_this<Source> {
 public:
  virtual ~Source() = default;
  // Subscribes the current observer, if there is one.
  void track();
  // Tells every subscribed observer, in subscription order.
  void notify();
  std::size_t observer_count() const { return observers_.size(); }

 private:
  friend class Observer;
  std::vector<Observer*> observers_;
};

Observer* current_observer();

// The UI thread is the one that made the latest Root. Writing state on
// another thread is a race the dispatcher exists to avoid; debug builds stop
// at once with a message instead of corrupting the tree later.
void set_ui_thread();
void check_ui_thread();

// Makes `observer` (or nobody, for nullptr) the current observer for a scope.
class ObserverScope {
 public:
  explicit ObserverScope(Observer* observer);
  ~ObserverScope();
  ObserverScope(const ObserverScope&) = delete;
  ObserverScope& operator=(const ObserverScope&) = delete;

 private:
  Observer* previous_;
};

}  // namespace tarno::reactive::detail
