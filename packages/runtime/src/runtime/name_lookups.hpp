#pragma once

// Host name lookups for the WebSocket client, and the sharing of them among the connects of one
// link.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/channel.hpp"

namespace tarno::runtime {

// Finds the addresses of a host name, as numeric text ("127.0.0.1", "::1"), or says why not.
// It blocks, so it runs on the blocking pool.
using NameResolver =
    std::function<std::expected<std::vector<std::string>, std::string>(const std::string& host)>;

// The lookups of the connects that share it (a link's, across its reconnects), one at a time.
// A lookup cannot be abandoned, only the wait for it: a connect that finds one of its host under
// way waits for that answer instead of starting another, so a resolver that stalls holds one
// blocking-pool thread however often the link tries again. While a lookup of another host is
// under way, a connect's lookup fails at once.
class NameLookups {
 public:
  using Answer = std::expected<std::vector<std::string>, std::string>;

  NameLookups();
  // `host`'s addresses arrive through `answer`: from the lookup of it under way, or from one
  // started now on the blocking pool with `resolver`.
  void look_up(const std::string& host, const NameResolver& resolver, Sender<Answer> answer);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tarno::runtime
