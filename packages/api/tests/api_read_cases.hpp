#pragma once

// Table rows for the API record tests: a JSON text, and "ok" or the reading error's message.
// Each test file keeps its cases in a namespace named after the file: its `using namespace`
// then reaches no other file when the files are compiled as one unit.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/read.hpp"
#include "json/write.hpp"

namespace api_cases {

template <class T>
std::string read_outcome(std::string_view text) {
  auto result = tarno::json::from_text<T>(text);
  return result ? std::string("ok") : result.error().message;
}

template <class T>
std::string read_list_outcome(std::string_view text) {
  return read_outcome<std::vector<T>>(text);
}

struct ReadCase {
  std::string (*read)(std::string_view);
  const char* text;
  const char* expected;
};

template <class T>
T read(std::string_view text) {
  auto result = tarno::json::from_text<T>(text);
  if (!result) throw std::runtime_error(result.error().text());  // test-only: fails the test
  return *std::move(result);
}

template <class T>
std::string written(const T& value) {
  return tarno::json::to_text(value).value();
}

}  // namespace api_cases

// One parameterised suite per record family: each row reads or fails with its message.
#define API_READ_CASES(Suite, ...)                                                       \
  class Suite : public ::testing::TestWithParam<api_cases::ReadCase> {};                 \
  TEST_P(Suite, ReadsOrFailsWithItsMessage) {                                            \
    EXPECT_EQ(GetParam().read(GetParam().text), GetParam().expected) << GetParam().text; \
  }                                                                                      \
  INSTANTIATE_TEST_SUITE_P(Cases, Suite, ::testing::Values(__VA_ARGS__))
