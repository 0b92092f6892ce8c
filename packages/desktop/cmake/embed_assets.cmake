# Script mode: writes OUTPUT, a C++ file that defines embedded_page_files()
# over the bytes of every file in INPUTS, named by the entry of NAMES at the
# same position (both lists separated by "|").
string(REPLACE "|" ";" INPUTS "${INPUTS}")
string(REPLACE "|" ";" NAMES "${NAMES}")
set(entries "")
set(arrays "")
set(index 0)
foreach(input IN LISTS INPUTS)
  list(GET NAMES ${index} name)
  file(READ "${input}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n    " bytes "${bytes}")
  string(APPEND arrays "constexpr unsigned char file_${index}[] = {\n    ${bytes}0x00};\n")
  string(APPEND entries "      {\"${name}\", std::string_view(reinterpret_cast<const char*>(file_${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from the assets folders; do not edit.
#include \"desktop/platform/page_assets.hpp\"

namespace tarno::desktop::platform {
namespace {
${arrays}}  // namespace

std::span<const EmbeddedFile> embedded_page_files() {
  static const EmbeddedFile files[] = {
${entries}  };
  return files;
}

}  // namespace tarno::desktop::platform
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
