#pragma once

// One visitor out of several lambdas, for std::visit.

namespace tarno::chat_runner {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

}  // namespace tarno::chat_runner
