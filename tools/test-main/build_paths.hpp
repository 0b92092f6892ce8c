#pragma once

// Paths of the programs and folders a test program uses, as the build knows them. CMake's
// `tarno_build_path` writes each into a small generated file of the test program's own rather
// than into the test files' compile flags: a flag that names the checkout's folder made every
// object of a clone in another folder a ccache miss.

#include <string_view>

namespace tarno::testing {

// The path recorded under `name`; a program asking for one its build did not record stops with
// a message naming it.
const char* build_path(std::string_view name);

// Called by the generated files before main.
bool record_build_path(std::string_view name, const char* path);

}  // namespace tarno::testing
