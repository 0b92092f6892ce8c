// Feeds arbitrary service answers to the client's answer reading, `decode_answer<R>` with its
// depth-limited reader, for the result type of every endpoint row in api/endpoints.hpp; a status
// outside 2xx goes to the error-answer reader instead. Byte 0 picks the endpoint row (modulo the
// number of rows, in the order of the header: session, direct, then open rows), byte 1 picks the
// status from a short table; the rest is the body.
//
// Asserts: a 2xx answer that reads gives a record that writes, and whose text reads back through
// the same call as the same record; any other status is an error; a 2xx answer that does not
// read is a decoding error with a reason; every error's text for the user is valid UTF-8.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "api/endpoint.hpp"
#include "api/endpoints.hpp"
#include "api/service_call_error.hpp"
#include "json/format.hpp"
#include "json/write.hpp"

namespace {

namespace api = tarno::api;
namespace json = tarno::json;

constexpr std::array<std::uint16_t, 16> kStatuses = {200, 200, 201, 204, 299, 100, 199, 302,
                                                     400, 401, 403, 404, 422, 429, 500, 503};

void check_error(const api::ServiceCallError& error, bool success_status) {
  if (success_status &&
      (error.kind != api::ServiceCallErrorKind::Deserialization || error.message.empty()))
    __builtin_trap();
  if (!json::is_valid_utf8(error.display_text())) __builtin_trap();
}

template <class R>
void read_answer(std::uint16_t status, std::string_view body) {
  const bool success = status >= 200 && status <= 299;
  auto decoded = api::decode_answer<R>(api::HttpAnswer{status, std::string(body)});
  if (!decoded) return check_error(decoded.error(), success);
  if (!success) __builtin_trap();
  if constexpr (!std::is_same_v<R, api::Nothing>) {
    const auto written = json::to_text(*decoded);
    if (!written) __builtin_trap();
    const auto again = api::decode_answer<R>(api::HttpAnswer{200, *written});
    if (!again || !(*again == *decoded)) __builtin_trap();
  }
}

using Reader = void (*)(std::uint16_t, std::string_view);

// The rows name the result types as the API's own namespace sees them.
using namespace tarno::api;
#define TARNO_FUZZ_ROW(name, Result, path, ...) &read_answer<Result>,
const std::vector<Reader> kRows = {
    TARNO_API_SESSION_ENDPOINTS(TARNO_FUZZ_ROW)
    TARNO_API_DIRECT_ENDPOINTS(TARNO_FUZZ_ROW)
    TARNO_API_OPEN_ENDPOINTS(TARNO_FUZZ_ROW)};
#undef TARNO_FUZZ_ROW

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto reader = kRows[data[0] % kRows.size()];
  const auto status = kStatuses[data[1] % kStatuses.size()];
  reader(status, std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  return 0;
}
