/*
 * Checks how the program's arguments, without the program name, choose between the desktop and the
 * managed Station service, and which of them are passed on as deep links. A table drives
 * parse_desktop_entrypoint through its three outcomes, and a separate test covers forwarded_links.
 * The two functions are tested apart and share no state.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/entry/desktop_entrypoint.hpp"
#include "desktop/entry/desktop_mode.hpp"

namespace tarno::desktop::entry {
namespace entrypoint_test {

using station::managed_service::ManagedServiceErrorKind;

// Lowercase, while the managed_upper_hex case passes the same id in capitals: both must give an
// equal StationId.
constexpr std::string_view station_text = "6f1c2a4e-8d3b-4f0a-9c7e-2b5d8e1f3a60";

struct EntryCase {
  const char* name;
  // Views into string literals, which live as long as the program, so the table may be copied
  // freely.
  std::vector<std::string_view> arguments;
  enum { desktop, managed, refused } expected;
};

// Prints the name rather than the arguments, some of which are not valid UTF-8.
void PrintTo(const EntryCase& c, std::ostream* os) {
  *os << c.name;
}

class Entrypoint : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Entrypoint, DecidesTheMode) {
  const EntryCase& c = GetParam();
  const auto mode = parse_desktop_entrypoint(c.arguments);
  switch (c.expected) {
    case EntryCase::desktop:
      ASSERT_TRUE(mode);
      EXPECT_EQ(*mode, DesktopEntrypoint(DesktopMode{}));
      break;
    case EntryCase::managed:
      ASSERT_TRUE(mode);
      EXPECT_EQ(*mode, DesktopEntrypoint(
                           ManagedServiceMode{core::StationId::from_str(station_text).value()}));
      break;
    case EntryCase::refused:
      // A refusal looks the same whichever rule was broken: swapped options, a nil id and an extra
      // argument share one kind and one text.
      ASSERT_FALSE(mode);
      EXPECT_EQ(mode.error().kind, ManagedServiceErrorKind::InvalidEntrypoint);
      EXPECT_EQ(mode.error().text(), "invalid managed-service entrypoint");
      break;
  }
}

// Managed mode needs exactly three arguments in this order: the service option, the id option, a
// valid id that is not nil. Otherwise an argument equal to either option refuses the start,
// wherever it stands. The match is on the whole argument, so "--station-service=1" and
// "x--station-service" are ignored and the desktop opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, Entrypoint,
    ::testing::Values(
        EntryCase{"none", {}, EntryCase::desktop},
        EntryCase{"deep_links", {"tarno://gates/x", "TARNO://stations/y"}, EntryCase::desktop},
        EntryCase{
            "managed", {"--station-service", "--station-id", station_text}, EntryCase::managed},
        EntryCase{"managed_upper_hex",
                  {"--station-service", "--station-id", "6F1C2A4E-8D3B-4F0A-9C7E-2B5D8E1F3A60"},
                  EntryCase::managed},
        EntryCase{"options_swapped",
                  {"--station-id", "--station-service", station_text},
                  EntryCase::refused},
        EntryCase{"fourth_argument",
                  {"--station-service", "--station-id", station_text, "tarno://x"},
                  EntryCase::refused},
        EntryCase{"nil_id",
                  {"--station-service", "--station-id", "00000000-0000-0000-0000-000000000000"},
                  EntryCase::refused},
        EntryCase{"id_does_not_parse",
                  {"--station-service", "--station-id", "station-1"},
                  EntryCase::refused},
        EntryCase{"id_option_alone", {"--station-id"}, EntryCase::refused},
        EntryCase{"service_option_alone", {"--station-service"}, EntryCase::refused},
        // A non-UTF-8 id fails the managed entry; elsewhere such an argument is skipped.
        EntryCase{"id_not_utf8", {"--station-service", "--station-id", "\xff"}, EntryCase::refused},
        EntryCase{"option_after_a_link", {"tarno://x", "--station-id"}, EntryCase::refused},
        EntryCase{
            "option_with_a_value", {"--station-service=1", "--station-id=2"}, EntryCase::desktop},
        EntryCase{"option_inside_an_argument", {"x--station-service"}, EntryCase::desktop},
        EntryCase{"not_utf8_only", {"\xc3", "tarno://x"}, EntryCase::desktop}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST(ForwardedLinks, TheStartsDeepLinksAsGiven) {
  const std::vector<std::string_view> arguments = {
      "tarno://gates/A?x=1", "--print-first-paint",  "TARNO://stations/1", "tarno:", "tarno",
      "tarno://\xff",        "https://example.com/", "tarno:%41"};
  EXPECT_EQ(forwarded_links(arguments),
            (std::vector<std::string>{"tarno://gates/A?x=1", "tarno:", "tarno:%41"}));
}

}  // namespace entrypoint_test
}  // namespace tarno::desktop::entry
