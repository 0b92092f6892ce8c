// Every text colour of the app's stylesheets meets 4.5:1 (WCAG AA) against the background it
// is drawn on: the rule's own background when it sets one (a translucent one laid over each
// surface of the page), otherwise each surface a text can sit on (the window, the rail, the
// panels, the raised cards and a hovered row). Disabled controls are exempt, as WCAG has it. The
// focus ring is a whole outline wherever it is used.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/page_assets.hpp"

namespace tarno::desktop::platform {
namespace stylesheet_contrast_test {

struct Rule {
  std::string sheet;
  std::string selector;
  std::map<std::string, std::string> declarations;
};

struct Colour {
  double r = 0, g = 0, b = 0, a = 1;
};

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// The style rules of a sheet, the ones inside at-rules (media queries) included.
std::vector<Rule> rules_of(std::string_view sheet, std::string_view css) {
  std::string text;
  for (std::size_t i = 0; i < css.size();) {
    if (css.compare(i, 2, "/*") == 0) {
      const auto end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
    } else {
      text += css[i++];
    }
  }
  std::vector<Rule> rules;
  std::vector<std::string> open;  // selectors and at-rules around the current text
  std::string pending;
  for (const char c : text) {
    if (c == '{') {
      open.push_back(trim(pending));
      pending.clear();
    } else if (c == '}') {
      if (!open.empty() && !open.back().starts_with("@")) {
        Rule rule{std::string(sheet), open.back(), {}};
        std::size_t start = 0;
        while (start < pending.size()) {
          auto end = pending.find(';', start);
          if (end == std::string::npos) end = pending.size();
          const auto declaration = pending.substr(start, end - start);
          if (const auto colon = declaration.find(':'); colon != std::string::npos)
            rule.declarations[trim(declaration.substr(0, colon))] =
                trim(declaration.substr(colon + 1));
          start = end + 1;
        }
        rules.push_back(std::move(rule));
      }
      if (!open.empty()) open.pop_back();
      pending.clear();
    } else {
      pending += c;
    }
  }
  return rules;
}

std::string resolve(std::string value, const std::map<std::string, std::string>& vars) {
  static const std::regex var(R"(var\((--[\w-]+)\))");
  for (int depth = 0; depth < 8; ++depth) {
    std::smatch m;
    if (!std::regex_search(value, m, var)) break;
    const auto it = vars.find(m[1].str());
    value = m.prefix().str() + (it == vars.end() ? "?" : it->second) + m.suffix().str();
  }
  return trim(value);
}

std::optional<Colour> colour_of(const std::string& text) {
  std::smatch m;
  static const std::regex hex(R"(#([0-9a-fA-F]{3}|[0-9a-fA-F]{6}))");
  static const std::regex rgb(
      R"(rgba?\(\s*(\d+)[\s,]+(\d+)[\s,]+(\d+)\s*(?:[,/]\s*([\d.]+)(%?))?\s*\))");
  if (std::regex_match(text, m, hex)) {
    auto digits = m[1].str();
    if (digits.size() == 3)
      digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    return Colour{double(std::stoi(digits.substr(0, 2), nullptr, 16)),
                  double(std::stoi(digits.substr(2, 2), nullptr, 16)),
                  double(std::stoi(digits.substr(4, 2), nullptr, 16)), 1};
  }
  if (std::regex_match(text, m, rgb)) {
    double alpha = 1;
    if (m[4].matched) alpha = std::stod(m[4].str()) / (m[5].str() == "%" ? 100 : 1);
    return Colour{std::stod(m[1].str()), std::stod(m[2].str()), std::stod(m[3].str()), alpha};
  }
  if (text == "white") return Colour{255, 255, 255, 1};
  if (text == "black") return Colour{0, 0, 0, 1};
  return std::nullopt;  // inherit, currentColor, a gradient: drawn as something else
}

Colour over(const Colour& top, const Colour& below) {
  return {top.r * top.a + below.r * (1 - top.a), top.g * top.a + below.g * (1 - top.a),
          top.b * top.a + below.b * (1 - top.a), 1};
}

double luminance(const Colour& c) {
  const auto channel = [](double v) {
    v /= 255;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

double contrast(const Colour& a, const Colour& b) {
  const auto la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<Rule> every_rule() {
  std::vector<Rule> rules;
  for (const auto& file : embedded_page_files()) {
    if (!file.name.ends_with(".css")) continue;
    auto more = rules_of(file.name, file.bytes);
    rules.insert(rules.end(), more.begin(), more.end());
  }
  return rules;
}

TEST(StylesheetContrast, EveryTextMeetsFourAndAHalfToOneOnItsBackground) {
  const auto rules = every_rule();
  std::map<std::string, std::string> vars;
  for (const auto& rule : rules)
    if (rule.selector == ":root")
      for (const auto& [name, value] : rule.declarations)
        if (name.starts_with("--")) vars[name] = value;
  ASSERT_TRUE(vars.contains("--tarno-bg")) << "the theme's tokens were not found";

  std::vector<Colour> surfaces;
  for (const char* name : {"--tarno-bg", "--tarno-bg-rail", "--tarno-surface",
                           "--tarno-surface-raised", "--tarno-surface-hover"})
    surfaces.push_back(colour_of(resolve(vars.at(name), vars)).value());

  static const std::regex exempt(R"(:disabled|\[disabled\]|\.disabled|\[aria-disabled)");
  std::size_t checked = 0;
  for (const auto& rule : rules) {
    const auto colour = rule.declarations.find("color");
    if (colour == rule.declarations.end() || std::regex_search(rule.selector, exempt)) continue;
    const auto text = colour_of(resolve(colour->second, vars));
    if (!text) continue;
    std::vector<Colour> backgrounds;
    for (const char* property : {"background-color", "background"}) {
      const auto it = rule.declarations.find(property);
      if (it == rule.declarations.end()) continue;
      if (const auto own = colour_of(resolve(it->second, vars))) {
        if (own->a >= 1) {
          backgrounds = {*own};
        } else {
          for (const auto& surface : surfaces) backgrounds.push_back(over(*own, surface));
        }
      }
      break;
    }
    if (backgrounds.empty()) backgrounds = surfaces;
    for (const auto& background : backgrounds) {
      const double ratio = contrast(over(*text, background), background);
      EXPECT_GE(ratio, 4.5) << rule.sheet << " `" << rule.selector << "` color " << colour->second
                            << " on rgb(" << background.r << " " << background.g << " "
                            << background.b << ")";
      ++checked;
    }
  }
  EXPECT_GT(checked, 100u) << "too few text colours were found to check";
}

// `outline: var(--tarno-focus-ring)` is the one valid use of the token ("2px solid #…"): any
// other leaves the computed value invalid, and the focused element shows nothing.
TEST(StylesheetContrast, TheFocusRingIsAlwaysAWholeOutline) {
  std::size_t uses = 0;
  for (const auto& rule : every_rule())
    for (const auto& [property, value] : rule.declarations) {
      if (value.find("var(--tarno-focus-ring)") == std::string::npos) continue;
      ++uses;
      EXPECT_TRUE(property == "outline" && value == "var(--tarno-focus-ring)")
          << rule.sheet << " `" << rule.selector << "` " << property << ": " << value;
    }
  EXPECT_GT(uses, 0u);
}

}  // namespace stylesheet_contrast_test
}  // namespace tarno::desktop::platform
