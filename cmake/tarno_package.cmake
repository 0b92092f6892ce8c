# Unity batches: a target's .cpp files are compiled TARNO_UNITY_BATCH at a time as one unit, so
# the headers and templates they share are parsed and generated once per batch instead of once per
# file (the sanitized build spends most of its time there). The batch files live in the build
# folder and include their sources by a path relative to it: a clone in another folder writes
# the same bytes, so ccache shares the objects (CMake's own unity files name absolute paths).
# A source with the property TARNO_OWN_UNIT is compiled alone (a file that takes minutes by
# itself would hold up its whole batch), as is one with compile settings of its own.
# The batches are made once the target's folder is read to the end, so that sources and settings
# added after the target was created count.
function(tarno_unity target)
  if(TARNO_UNITY)
    # A deferred call reads its arguments when it runs: the name is written into it now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL tarno_unity_batches [[${target}]])")
  endif()
endfunction()

function(tarno_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(batch_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}.unity")
  set(batched "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${source_dir}" NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(own "${path}" TARNO_OWN_UNIT)
    # A file with settings of its own (a definition naming a program's path) keeps them.
    foreach(setting COMPILE_DEFINITIONS COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES)
      get_source_file_property(value "${path}" ${setting})
      if(value)
        set(own ON)
      endif()
    endforeach()
    if(path MATCHES "\\.cpp$" AND NOT own)
      list(APPEND batched "${path}")
    endif()
  endforeach()
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  set(index 0)
  set(in_batch 0)
  set(content "")
  set(batch_files "")
  foreach(path IN LISTS batched)
    file(RELATIVE_PATH relative "${batch_dir}" "${path}")
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL TARNO_UNITY_BATCH)
      file(CONFIGURE OUTPUT "${batch_dir}/unity_${index}.cpp" CONTENT "${content}" @ONLY)
      list(APPEND batch_files "${batch_dir}/unity_${index}.cpp")
      math(EXPR index "${index} + 1")
      set(in_batch 0)
      set(content "")
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT "${batch_dir}/unity_${index}.cpp" CONTENT "${content}" @ONLY)
    list(APPEND batch_files "${batch_dir}/unity_${index}.cpp")
  endif()
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_files})
endfunction()

# One static library per package, built from every source file under its src/,
# with src/ as the include root (includes read "json/value.hpp", "core/domain/...").
# PRECOMPILE names the package's own widely included headers: they are precompiled for the
# package and for every package and test executable that links it.
function(tarno_package name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;PRECOMPILE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp")
  if(NOT sources)
    # A package that has only headers so far.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}/src")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    set_property(TARGET ${name} PROPERTY TARNO_PRECOMPILE ${ARG_PRECOMPILE})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  tarno_unity(${name})
  target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}/src")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(TARGET ${name} PROPERTY TARNO_PRECOMPILE ${ARG_PRECOMPILE})
  tarno_precompile(${name})
endfunction()

# One GoogleTest executable per package, from every *.cpp under tests/ but those whose path
# matches EXCLUDE (a regular expression; they go into a program of their own, see
# tarno_test_program), registered with tarno_test_entries (SHARDS and GROUPS are passed on).
function(tarno_package_tests name)
  if(NOT TARNO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS;EXCLUDE" "DEPS;GROUPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(NOT sources)
    return()
  endif()
  tarno_test_program(${name}_tests SOURCES ${sources} DEPS ${name} ${ARG_DEPS}
    SHARDS ${ARG_SHARDS} GROUPS ${ARG_GROUPS})
endfunction()

# A GoogleTest executable of the package's from SOURCES, with tests/ as an include root.
# A program of its own keeps small what its tests fork: a fork copies the page tables of the
# whole process, and a sanitized program of every test of a package holds hundreds of MB.
function(tarno_test_program target)
  if(NOT TARNO_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;DEPS;GROUPS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  tarno_unity(${target})
  target_include_directories(${target} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests")
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest tarno_test_main GTest::gmock)
  tarno_precompile(${target})
  tarno_test_entries(${target} SHARDS ${ARG_SHARDS} GROUPS ${ARG_GROUPS})
endfunction()

# Registers a GoogleTest program with CTest as a few entries, each running its share of the cases
# in one process: a program start costs about a second under the sanitizers, so one entry per case
# spent most of the tests' time starting programs. Each GROUPS item "name|filter" is an entry of
# its own (cases that need a process to themselves, or long ones kept apart so that no entry runs
# long); the other cases are split into SHARDS entries (default 1) by GoogleTest's own sharding.
# CTest still runs the entries in parallel, and a failing entry's output names the failed cases.
function(tarno_test_entries target)
  cmake_parse_arguments(ARG "" "SHARDS" "GROUPS" ${ARGN})
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  # Brief output: only the failed cases' output, whole.
  set(common_env "GTEST_BRIEF=1")
  set(grouped "")
  foreach(group IN LISTS ARG_GROUPS)
    string(REPLACE "|" ";" group "${group}")
    list(GET group 0 group_name)
    list(GET group 1 group_filter)
    add_test(NAME ${target}_${group_name} COMMAND ${target} --gtest_filter=${group_filter})
    # Groups are the long entries: started first, so that none is left to run alone at the end.
    # The kill tests fork a sanitized child per kill, a thousand times: on a loaded or small
    # machine one entry can take well over ten minutes.
    set_tests_properties(${target}_${group_name} PROPERTIES TIMEOUT 1800 COST 100
      ENVIRONMENT "${common_env}")
    string(REPLACE ":" ";" patterns "${group_filter}")
    list(APPEND grouped ${patterns})
  endforeach()
  set(rest "*")
  if(grouped)
    list(JOIN grouped ":" negative)
    set(rest "*:-${negative}")
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${target}_shard${index} COMMAND ${target} --gtest_filter=${rest})
    set_tests_properties(${target}_shard${index} PROPERTIES TIMEOUT 600 ENVIRONMENT
      "${common_env};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# Precompiled headers: the standard headers nearly every file includes, and the heavy headers of
# the libraries the target links (directly, or publicly through a package). Measured in the debug
# build, where most of a file's time goes to code generation, not parsing, so the set stays small:
# a header few files include costs every file the time to load a larger header image.
# g++ only: clang's precompiled headers record the headers' file times, which a fresh clone
# changes, so a cached one would be refused.
set(TARNO_PCH_STANDARD
    <algorithm> <array> <cstddef> <cstdint> <expected> <functional> <map> <memory> <optional>
    <set> <span> <string> <string_view> <tuple> <type_traits> <utility> <variant> <vector>)
set(TARNO_PCH_fmt::fmt <fmt/format.h>)
set(TARNO_PCH_GTest::gtest <gtest/gtest.h>)

function(tarno_precompile target)
  if(NOT TARNO_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(headers ${TARNO_PCH_STANDARD})
  get_target_property(pending ${target} LINK_LIBRARIES)
  set(seen "")
  while(pending)
    list(POP_FRONT pending lib)
    # A static library's private dependencies show as $<LINK_ONLY:...>: their headers are not
    # visible to the target.
    if(lib MATCHES "^\\$<" OR lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    list(APPEND headers ${TARNO_PCH_${lib}})
    if(TARGET ${lib})
      get_target_property(own ${lib} TARNO_PRECOMPILE)
      if(own)
        foreach(header ${own})
          list(APPEND headers "\"${header}\"")
        endforeach()
      endif()
      get_target_property(interface ${lib} INTERFACE_LINK_LIBRARIES)
      if(interface)
        list(APPEND pending ${interface})
      endif()
    endif()
  endwhile()
  get_target_property(own ${target} TARNO_PRECOMPILE)
  if(own)
    foreach(header ${own})
      list(APPEND headers "\"${header}\"")
    endforeach()
  endif()
  list(REMOVE_DUPLICATES headers)
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

# tarno_build_path(target NAME path): the test program `target` finds `path` (generator
# expressions allowed) as tarno::testing::build_path("NAME") (tools/test-main/build_paths.hpp).
# The path goes into a small generated file compiled by itself, not into the target's compile
# flags, where naming the checkout's folder would make every object of a clone elsewhere a
# ccache miss.
function(tarno_build_path target name path)
  get_target_property(target_binary_dir ${target} BINARY_DIR)
  set(file "${target_binary_dir}/${target}.paths/${name}.cpp")
  file(GENERATE OUTPUT "${file}" CONTENT
"#include \"build_paths.hpp\"

static const bool recorded = tarno::testing::record_build_path(\"${name}\", \"${path}\");
")
  target_sources(${target} PRIVATE "${file}")
  set_source_files_properties("${file}" TARGET_DIRECTORY ${target}
                              PROPERTIES TARNO_OWN_UNIT ON GENERATED ON)
endfunction()
