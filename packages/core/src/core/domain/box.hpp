#pragma once

// A value held behind an owning pointer, so that a large payload keeps the enumeration that
// holds it small. Copies are deep and equality compares the values. A moved-from box holds
// nothing: copying it gives another empty box, and it equals only an empty box.

#include <memory>
#include <utility>

namespace tarno::core {

template <class T>
class Box {
 public:
  Box() : value_(std::make_unique<T>()) {}
  Box(T value) : value_(std::make_unique<T>(std::move(value))) {}  // NOLINT: implicit on purpose
  Box(const Box& other) : value_(copy_of(other)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) value_ = copy_of(other);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  // Dereferencing a moved-from box is not allowed; assign to it first.
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_.get(); }
  const T* operator->() const { return value_.get(); }

  friend bool operator==(const Box& a, const Box& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return *a.value_ == *b.value_;
  }

  template <class Reader>
  friend bool read_json(Reader& reader, Box& box) {
    return read_json(reader, *box.value_);
  }
  template <class Writer>
  friend void write_json(Writer& writer, const Box& box) {
    write_json(writer, *box.value_);
  }

 private:
  static std::unique_ptr<T> copy_of(const Box& other) {
    return other.value_ ? std::make_unique<T>(*other.value_) : nullptr;
  }

  std::unique_ptr<T> value_;
};

}  // namespace tarno::core
