#pragma once

// One service endpoint as a value: its path and its named parameters in body order, with
// the result it reads. Calling it encodes the body, sends it and decodes the answer:
//
//   inline constexpr auto chat_messages =
//       endpoint<std::vector<ChatMessageView>>("/api/chat/conversations/messages", text("token"),
//       text("id"));
//   chat_messages(token, id, [](CallResult<std::vector<ChatMessageView>> r) { ... });

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/secret_text.hpp"
#include "api/transport.hpp"
#include "json/read.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace tarno::api {

// The result of an endpoint that answers nothing: an empty body or null, never {}.
struct Nothing {};
bool read_json(json::Reader& reader, Nothing& value);

template <class R>
struct ResultOf {
  using type = R;
};
template <>
struct ResultOf<Nothing> {
  using type = void;
};

// A body member: its name, typed.
template <class T>
struct Param {
  std::string_view name;
};
template <class T>
constexpr Param<T> param(std::string_view name) {
  return {name};
}
constexpr Param<std::string> text(std::string_view name) {
  return {name};
}
// Text that is wiped from memory after use: the session token.
constexpr Param<SecretText> secret_text(std::string_view name) {
  return {name};
}
constexpr Param<std::optional<std::string>> optional_text(std::string_view name) {
  return {name};
}
constexpr Param<std::vector<std::string>> texts(std::string_view name) {
  return {name};
}
constexpr Param<bool> boolean(std::string_view name) {
  return {name};
}
constexpr Param<std::uint16_t> u16(std::string_view name) {
  return {name};
}
constexpr Param<std::uint32_t> u32(std::string_view name) {
  return {name};
}
constexpr Param<std::optional<std::uint32_t>> optional_u32(std::string_view name) {
  return {name};
}
constexpr Param<std::uint64_t> u64(std::string_view name) {
  return {name};
}
constexpr Param<std::int64_t> i64(std::string_view name) {
  return {name};
}
constexpr Param<std::optional<std::int64_t>> optional_i64(std::string_view name) {
  return {name};
}
constexpr Param<json::Value> any_value(std::string_view name) {
  return {name};
}

// Reads a 2xx answer as R, or turns any other answer into its error.
template <class R>
CallResult<typename ResultOf<R>::type> decode_answer(CallResult<HttpAnswer> answer) {
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(detail::error_from_answer(*answer));
  // An unknown member is skipped whatever its value, however deep it nests.
  auto value = json::from_text<R>(answer->body.empty() ? std::string_view("null") : answer->body,
                                  json::DepthLimit::read_values);
  if (!value) return std::unexpected(ServiceCallError::decoding(value.error().text()));
  if constexpr (std::is_same_v<R, Nothing>)
    return {};
  else
    return std::move(*value);
}

template <class R, class... P>
class Endpoint {
 public:
  using Result = typename ResultOf<R>::type;

  constexpr Endpoint(std::string_view path, Param<P>... params)
      : path_(path), names_{params.name...} {}

  // Sends the call; `done` runs on the transport's thread.
  void operator()(const P&... args, Completion<Result> done) const {
    (*this)(args..., std::move(done), CallCancel{});
  }
  // The same, with a way to give up on it (see CallCancel).
  void operator()(const P&... args, Completion<Result> done, CallCancel cancel) const {
    detail::send(
        path_, encode(args...),
        [done = std::move(done)](CallResult<HttpAnswer> answer) mutable {
          done(decode_answer<R>(std::move(answer)));
        },
        std::move(cancel));
  }

  // The compact JSON body: the members in order, an absent optional as null.
  std::expected<std::string, json::Error> encode(const P&... args) const {
    json::TextWriter writer;
    writer.begin_object();
    [[maybe_unused]] std::size_t index = 0;
    ((writer.key(names_[index++]), write_json(writer, args)), ...);
    writer.end_object();
    if (writer.failed()) return std::unexpected(json::Error{writer.failure()});
    return writer.take();
  }

  constexpr std::string_view path() const { return path_; }
  constexpr const std::array<std::string_view, sizeof...(P)>& names() const { return names_; }

 private:
  std::string_view path_;
  std::array<std::string_view, sizeof...(P)> names_;
};

template <class R, class... P>
constexpr Endpoint<R, P...> endpoint(std::string_view path, Param<P>... params) {
  return Endpoint<R, P...>(path, params...);
}

}  // namespace tarno::api
