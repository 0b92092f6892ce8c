/*
 * Holds one map from name to path: record_build_path fills it during static initialisation, and
 * build_path looks names up afterwards and aborts on a missing one.
 */
#include "build_paths.hpp"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace tarno::testing {
namespace {

// Filled by static initialisers in any order, hence made on first use.
std::map<std::string, const char*, std::less<>>& recorded() {
  static std::map<std::string, const char*, std::less<>> paths;
  return paths;
}

}  // namespace

const char* build_path(std::string_view name) {
  const auto found = recorded().find(name);
  if (found != recorded().end()) return found->second;
  std::fprintf(stderr, "no build path recorded for %.*s (see tarno_build_path in CMake)\n",
               static_cast<int>(name.size()), name.data());
  std::abort();
}

// Only the pointer is stored, so the text must outlive every lookup. A name recorded twice keeps
// the later path.
bool record_build_path(std::string_view name, const char* path) {
  recorded().insert_or_assign(std::string(name), path);
  return true;
}

}  // namespace tarno::testing
