#pragma once

// The message ids of the down frames accepted on one connection: the 4096 most recent distinct
// ids. A refused duplicate does not refresh its id's place.

#include <cstddef>
#include <deque>
#include <string_view>
#include <unordered_set>

#include "core/domain/identifiers.hpp"

namespace tarno::chat_runner::station_link {

class ReplayWindow {
 public:
  static constexpr std::size_t kCapacity = 4096;

  // True when the id was new and is now recorded; false when it is already in the window.
  bool insert(const core::Uuid& id);

 private:
  struct Hash {
    std::size_t operator()(const core::UuidBytes& bytes) const {
      return std::hash<std::string_view>{}(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
  };
  std::unordered_set<core::UuidBytes, Hash> ids_;
  std::deque<core::UuidBytes> order_;
};

}  // namespace tarno::chat_runner::station_link
