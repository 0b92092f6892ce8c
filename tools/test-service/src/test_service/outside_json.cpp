#include "test_service/outside_json.hpp"

#include "json/reader.hpp"

namespace tarno::test_service {

nlohmann::json parse_outside(std::string_view text) {
  // The parse itself does not recurse; what is past the depth is dropped as it is read.
  bool too_deep = false;
  auto parsed = nlohmann::json::parse(
      text,
      [&](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        too_deep = too_deep || depth > json::Reader::kMaxDepth;
        return !too_deep;
      },
      false);
  return too_deep ? nlohmann::json(nlohmann::json::value_t::discarded) : parsed;
}

}  // namespace tarno::test_service
