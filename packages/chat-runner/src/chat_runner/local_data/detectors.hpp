#pragma once

// The regular expressions of local data: the token form, and the detectors that name what a
// protected text holds. Built once, on first use, and shared read-only by every thread.

#include <cstddef>
#include <functional>
#include <string_view>

namespace tarno::chat_runner::local_data {

// Categories a token may carry.
inline constexpr std::string_view kCategoryEmail = "email";
inline constexpr std::string_view kCategoryLocalContent = "local_content";
inline constexpr std::string_view kCategoryNetworkAddress = "network_address";
inline constexpr std::string_view kCategoryPaymentCard = "payment_card";
inline constexpr std::string_view kCategoryProtectedText = "protected_text";
inline constexpr std::string_view kCategorySecret = "secret";

// The names of the detectors that match `text`, as a bit set in byte order of the names: bit 0
// "email", 1 "network_address", 2 "payment_card", 3 "secret". A text that is not UTF-8 matches
// none (it still becomes a token, as protected text).
unsigned detected_categories(std::string_view text);
inline constexpr std::string_view kDetectedNames[] = {kCategoryEmail, kCategoryNetworkAddress,
                                                      kCategoryPaymentCard, kCategorySecret};

// The same without the cheap screening that skips a pattern which cannot match; the tests
// compare the two.
unsigned detected_categories_unscreened(std::string_view text);

// The same with the screen's portable pass, which otherwise runs only on processors without
// AVX2; the tests compare it with the others.
unsigned detected_categories_portable(std::string_view text);

// Calls `found(offset, length)` for each non-overlapping match of the token pattern in `text`,
// left to right.
void for_each_token(std::string_view text,
                    const std::function<void(std::size_t, std::size_t)>& found);

}  // namespace tarno::chat_runner::local_data
