#include "ui/console/console_link.hpp"

#include <array>
#include <map>

#include "ui/console/text_case.hpp"

namespace tarno::ui::console {

using namespace tarno::reactive;

namespace {

// The officially assigned ISO 3166-1 alpha-2 codes.
constexpr std::string_view assigned =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ "
    "BR BS BT BV BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM "
    "DO DZ EC EE EG EH ER ES ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS "
    "GT GU GW GY HK HM HN HR HT HU ID IE IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN "
    "KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY MA MC MD ME MF MG MH MK ML MM MN MO MP MQ "
    "MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU NZ OM PA PE PF PG PH PK PL PM "
    "PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM SN SO SR SS ST SV "
    "SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE VG VI "
    "VN VU WF WS YE YT ZA ZM ZW";

std::string svg_document(std::string_view body) {
  return R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 20" preserveAspectRatio="none">)" +
         std::string(body) + "</svg>";
}

std::string rect(int x, int y, int w, int hgt, std::string_view fill) {
  return "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(hgt) + "\" fill=\"" +
         std::string(fill) + "\"/>";
}

std::string vertical(std::string_view a, std::string_view b, std::string_view c) {
  return rect(0, 0, 10, 20, a) + rect(10, 0, 10, 20, b) + rect(20, 0, 10, 20, c);
}

std::string horizontal(std::string_view a, std::string_view b, std::string_view c) {
  return rect(0, 0, 30, 7, a) + rect(0, 7, 30, 6, b) + rect(0, 13, 30, 7, c);
}

std::string nordic(std::string_view field, std::string_view cross,
                   std::string_view inner = {}) {
  std::string s = rect(0, 0, 30, 20, field) + rect(8, 0, 6, 20, cross) + rect(0, 7, 30, 6, cross);
  if (!inner.empty()) s += rect(9, 0, 4, 20, inner) + rect(0, 8, 30, 4, inner);
  return s;
}

const std::map<std::string, std::string, std::less<>>& drawings() {
  static const std::map<std::string, std::string, std::less<>> d = [] {
    std::map<std::string, std::string, std::less<>> m;
    std::string us = rect(0, 0, 30, 20, "#B22234");
    for (int i = 1; i < 13; i += 2) us += "<rect x=\"0\" y=\"" + std::to_string(i * 20 / 13.0).substr(0, 5) + "\" width=\"30\" height=\"1.54\" fill=\"#fff\"/>";
    us += rect(0, 0, 12, 11, "#3C3B6E");
    m["US"] = us;
    std::string eu = rect(0, 0, 30, 20, "#003399");
    for (int i = 0; i < 12; ++i) {
      static constexpr std::array<std::pair<double, double>, 12> at{{{15, 4}, {18, 4.8}, {20.2, 7}, {21, 10}, {20.2, 13}, {18, 15.2}, {15, 16}, {12, 15.2}, {9.8, 13}, {9, 10}, {9.8, 7}, {12, 4.8}}};
      eu += "<circle cx=\"" + std::to_string(at[i].first).substr(0, 4) + "\" cy=\"" +
            std::to_string(at[i].second).substr(0, 4) + "\" r=\"0.9\" fill=\"#FFCC00\"/>";
    }
    m["EU"] = eu;
    m["GB"] = rect(0, 0, 30, 20, "#012169") +
              R"(<path d="M0 0L30 20M30 0L0 20" stroke="#fff" stroke-width="4"/>)"
              R"(<path d="M0 0L30 20M30 0L0 20" stroke="#C8102E" stroke-width="1.5"/>)" +
              rect(12, 0, 6, 20, "#fff") + rect(0, 7, 30, 6, "#fff") + rect(13, 0, 4, 20, "#C8102E") +
              rect(0, 8, 30, 4, "#C8102E");
    m["FR"] = vertical("#002395", "#fff", "#ED2939");
    m["DE"] = horizontal("#000", "#DD0000", "#FFCE00");
    m["NL"] = horizontal("#AE1C28", "#fff", "#21468B");
    m["BE"] = vertical("#000", "#FAE042", "#ED2939");
    m["IT"] = vertical("#009246", "#fff", "#CE2B37");
    m["ES"] = rect(0, 0, 30, 5, "#AA151B") + rect(0, 5, 30, 10, "#F1BF00") + rect(0, 15, 30, 5, "#AA151B");
    m["IE"] = vertical("#169B62", "#fff", "#FF883E");
    m["AT"] = horizontal("#ED2939", "#fff", "#ED2939");
    m["PT"] = rect(0, 0, 12, 20, "#006600") + rect(12, 0, 18, 20, "#FF0000") +
              R"(<circle cx="12" cy="10" r="3.5" fill="#FFCC00"/>)";
    m["PL"] = rect(0, 0, 30, 10, "#fff") + rect(0, 10, 30, 10, "#DC143C");
    m["CZ"] = rect(0, 0, 30, 10, "#fff") + rect(0, 10, 30, 10, "#D7141A") +
              R"(<path d="M0 0L15 10L0 20z" fill="#11457E"/>)";
    m["HU"] = horizontal("#CE2939", "#fff", "#477050");
    m["RO"] = vertical("#002B7F", "#FCD116", "#CE1126");
    m["LU"] = horizontal("#ED2939", "#fff", "#00A1DE");
    m["SE"] = nordic("#006AA7", "#FECC00");
    m["DK"] = nordic("#C8102E", "#fff");
    m["FI"] = nordic("#fff", "#002F6C");
    m["NO"] = nordic("#BA0C2F", "#fff", "#00205B");
    m["IS"] = nordic("#02529C", "#fff", "#DC1E35");
    m["CH"] = rect(0, 0, 30, 20, "#DA291C") + rect(13, 4, 4, 12, "#fff") + rect(9, 8, 12, 4, "#fff");
    m["CN"] = rect(0, 0, 30, 20, "#DE2910") +
              R"(<path d="M5 2.5l1.2 3.6H10l-3 2.2 1.1 3.6L5 9.7 1.9 11.9 3 8.3 0 6.1h3.8z" fill="#FFDE00"/>)";
    return m;
  }();
  return d;
}

constexpr std::string_view neutral =
    R"(<rect width="30" height="20" fill="#1B2430"/>)"
    R"(<g fill="none" stroke="#7C8B9C" stroke-width="0.8"><circle cx="15" cy="10" r="7"/>)"
    R"(<ellipse cx="15" cy="10" rx="3" ry="7"/><path d="M8 10h14M9.2 6.5h11.6M9.2 13.5h11.6"/></g>)";

std::string no_spaces(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') out.push_back(c);
  return out;
}

}  // namespace

std::optional<std::string> flag_key(std::string_view country) {
  std::string key = to_upper_full(trim(country));
  if (key.size() != 2) return std::nullopt;
  if (key == "UK") return "GB";
  if (key == "EU") return key;
  if (key[0] < 'A' || key[0] > 'Z' || key[1] < 'A' || key[1] > 'Z') return std::nullopt;
  for (std::size_t i = 0; i + 2 <= assigned.size(); i += 3)
    if (assigned.substr(i, 2) == key) return key;
  return std::nullopt;
}

SafeHtml flag_svg(std::string_view country) {
  const auto key = flag_key(country);
  if (key) {
    auto it = drawings().find(*key);
    if (it != drawings().end()) return SafeHtml::trusted(svg_document(it->second));
  }
  return SafeHtml::trusted(svg_document(neutral));
}

Node flag(Scope&, const FlagProps& p) {
  const auto key = flag_key(p.country);
  const std::string label =
      key ? to_upper_full(no_spaces(p.country)) + " flag" : std::string("Unspecified region");
  return h("span")
      .cls("flag-svg " + p.cls)
      .attr("role", "img")
      .attr("aria-label", label)
      .inner_html(flag_svg(p.country));
}

}  // namespace tarno::ui::console
