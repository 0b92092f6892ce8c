// Every text colour of the app's stylesheets meets 4.5:1 (WCAG AA) against the background it
// is drawn on: the rule's own background when it sets one (a translucent one laid over each
// surface of the page), otherwise each surface a text can sit on (the window, the rail, the
// panels, the raised cards and a hovered row), and the background or dimming of every state of
// an element that holds it (a selected card, a paused row). Disabled controls are exempt, as
// WCAG has it. The focus ring is a whole outline wherever it is used.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <set>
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

// The theme's tokens, and the surfaces a text can sit on (those the theme defines).
struct Theme {
  std::map<std::string, std::string> vars;
  std::vector<Colour> surfaces;
};

Theme theme_of(const std::vector<Rule>& rules) {
  Theme theme;
  for (const auto& rule : rules)
    if (rule.selector == ":root")
      for (const auto& [name, value] : rule.declarations)
        if (name.starts_with("--")) theme.vars[name] = value;
  for (const char* name : {"--tarno-bg", "--tarno-bg-rail", "--tarno-surface",
                           "--tarno-surface-raised", "--tarno-surface-hover"})
    if (const auto it = theme.vars.find(name); it != theme.vars.end())
      if (const auto colour = colour_of(resolve(it->second, theme.vars)))
        theme.surfaces.push_back(*colour);
  return theme;
}

TEST(StylesheetContrast, EveryTextMeetsFourAndAHalfToOneOnItsBackground) {
  const auto rules = every_rule();
  const auto [vars, surfaces] = theme_of(rules);
  ASSERT_EQ(surfaces.size(), 5u) << "the theme's tokens were not found";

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

// The parts of one selector: split at its commas, each part's compounds split at the combinators.
std::vector<std::string> selector_parts(const std::string& selector) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= selector.size()) {
    auto end = selector.find(',', start);
    if (end == std::string::npos) end = selector.size();
    if (auto part = trim(std::string_view(selector).substr(start, end - start)); !part.empty())
      parts.push_back(std::move(part));
    start = end + 1;
  }
  return parts;
}

std::vector<std::string> compounds_of(const std::string& part) {
  static const std::regex combinator(R"(\s*[>+~]\s*|\s+)");
  std::vector<std::string> compounds;
  for (std::sregex_token_iterator it(part.begin(), part.end(), combinator, -1), end; it != end;
       ++it)
    if (it->length() > 0) compounds.push_back(it->str());
  return compounds;
}

// The classes a compound requires; those under :not() are not.
std::set<std::string> classes_of(const std::string& compound) {
  static const std::regex negation(R"(:not\([^)]*\))");
  static const std::regex name(R"(\.([\w-]+))");
  const auto required = std::regex_replace(compound, negation, "");
  std::set<std::string> classes;
  for (std::sregex_iterator it(required.begin(), required.end(), name), end; it != end; ++it)
    classes.insert((*it)[1].str());
  return classes;
}

bool subset(const std::set<std::string>& small, const std::set<std::string>& large) {
  return !small.empty() && std::includes(large.begin(), large.end(), small.begin(), small.end());
}

// What the markup puts inside an element (of all the classes on the left) whose name the
// selectors of its parts do not carry.
const std::vector<std::pair<std::set<std::string>, std::set<std::string>>> kHolds = {
    {{"chat-mp-card"},
     {"chat-mp-card-h", "chat-mp-card-id", "chat-mp-card-desc", "chat-mp-card-meta", "capi"}},
    {{"chat-mp-card", "blocked"}, {"chat-mp-policy-note"}},
    {{"station-chamber-row"},
     {"station-chamber-summary", "station-chamber-policy", "station-chamber-roots",
      "station-chamber-remove-confirm"}},
    {{"station-capability"}, {"station-capability-meta"}},
};

// An element's state that changes what its text is drawn on: its background, its opacity.
struct Layer {
  std::string sheet, selector;
  std::set<std::string> classes;  // of the element the state belongs to
  std::optional<Colour> background;
  double opacity = 1;
  bool sets_colour = false;
};

TEST(StylesheetContrast, TextHoldsItsContrastInEveryStateOfWhatHoldsIt) {
  const auto rules = every_rule();
  const auto [vars, surfaces] = theme_of(rules);
  ASSERT_EQ(surfaces.size(), 5u) << "the theme's tokens were not found";

  static const std::regex exempt(R"(:disabled|\[disabled\]|\.disabled|\[aria-disabled)");
  // The background a rule paints: nothing, a colour, or something else (a gradient).
  enum class Paint { None, Colour, Other };
  const auto paint = [&](const Rule& rule, Colour& colour) {
    for (const char* property : {"background-color", "background"}) {
      const auto it = rule.declarations.find(property);
      if (it == rule.declarations.end()) continue;
      const auto own = colour_of(resolve(it->second, vars));
      if (!own) return Paint::Other;
      colour = *own;
      return Paint::Colour;
    }
    return Paint::None;
  };

  // The plain background of an element of one class, under its states.
  std::map<std::string, Colour> base;
  std::vector<Layer> layers;
  for (const auto& rule : rules) {
    if (std::regex_search(rule.selector, exempt)) continue;
    Colour background;
    const auto painted = paint(rule, background);
    double opacity = 1;
    static const std::regex number(R"(\d*\.?\d+)");
    if (const auto it = rule.declarations.find("opacity");
        it != rule.declarations.end() && std::regex_match(it->second, number))
      opacity = std::stod(it->second);
    for (const auto& part : selector_parts(rule.selector)) {
      const auto compounds = compounds_of(part);
      if (compounds.empty() || compounds.back().find("::") != std::string::npos) continue;
      const auto classes = classes_of(compounds.back());
      if (classes.empty()) continue;
      if (compounds.size() == 1 && classes.size() == 1 &&
          compounds.back() == "." + *classes.begin() && painted == Paint::Colour)
        base[*classes.begin()] = background;
      if (painted == Paint::Other || (painted == Paint::None && opacity >= 1)) continue;
      layers.push_back({rule.sheet, part, classes,
                        painted == Paint::Colour ? std::optional(background) : std::nullopt,
                        opacity, rule.declarations.contains("color")});
    }
  }
  ASSERT_FALSE(layers.empty());

  const auto fade = [](const Colour& colour, double opacity, const Colour& below) {
    return over(Colour{colour.r, colour.g, colour.b, opacity}, below);
  };
  std::size_t checked = 0;
  for (const auto& rule : rules) {
    const auto colour = rule.declarations.find("color");
    if (colour == rule.declarations.end() || std::regex_search(rule.selector, exempt)) continue;
    const auto text = colour_of(resolve(colour->second, vars));
    Colour own;
    if (!text || paint(rule, own) != Paint::None) continue;  // on its own background: above
    for (const auto& part : selector_parts(rule.selector)) {
      const auto compounds = compounds_of(part);
      if (compounds.empty()) continue;
      const auto subject = classes_of(compounds.back());
      for (const auto& layer : layers) {
        if (layer.selector == part) continue;
        // The state of the text's own element recolours it itself when it sets a colour.
        const bool same =
            compounds.back().find("::") == std::string::npos && subset(subject, layer.classes);
        if (same && layer.sets_colour) continue;
        bool inside = same;
        for (std::size_t i = 0; i + 1 < compounds.size() && !inside; ++i)
          inside = subset(classes_of(compounds[i]), layer.classes);
        for (const auto& [holder, held] : kHolds) {
          if (!subset(holder, layer.classes)) continue;
          for (const auto& compound : compounds)
            for (const auto& name : classes_of(compound)) inside = inside || held.contains(name);
        }
        if (!inside) continue;
        std::optional<Colour> painted = layer.background;
        for (const auto& name : layer.classes)
          if (!painted && base.contains(name)) painted = base.at(name);
        for (const auto& surface : surfaces) {
          const auto under = painted ? over(*painted, surface) : surface;
          const auto ink = fade(over(*text, under), layer.opacity, surface);
          const auto ground = fade(under, layer.opacity, surface);
          const double ratio = contrast(ink, ground);
          EXPECT_GE(ratio, 4.5) << rule.sheet << " `" << part << "` color " << colour->second
                                << " under " << layer.sheet << " `" << layer.selector << "` on rgb("
                                << surface.r << " " << surface.g << " " << surface.b << ")";
          ++checked;
          if (ratio < 4.5) break;  // one surface is enough to show it
        }
      }
    }
  }
  EXPECT_GT(checked, 50u) << "too few texts were found inside a state";
}

// A card that cannot be chosen says why ("Not enabled for this account"): the card may fade the
// rest of what it holds, but the reason is text to read, so it keeps 4.5:1 on the card however
// the card's own rules, the rules between it and the reason, and the reason's own fade it.
TEST(StylesheetContrast, TheReasonADisabledCardGivesKeepsItsContrast) {
  const auto rules = every_rule();
  const auto [vars, surfaces] = theme_of(rules);
  ASSERT_EQ(surfaces.size(), 5u) << "the theme's tokens were not found";

  struct Reason {
    std::string name;
    std::set<std::string> card;     // the disabled card's classes
    std::string between;            // the class of the element between card and reason, if any
    std::string compound;           // the reason's own compound, as the stylesheets name it
    std::vector<std::string> keys;  // what a :not() names to leave the reason out
  };
  const Reason reasons[] = {
      {"choice", {"station-choice", "disabled"}, "", ".station-soon", {"station-soon"}},
      {"capability",
       {"station-capability", "disabled"},
       "station-capability-meta",
       "small[role=\"status\"]",
       {"station-capability-meta", "role=\"status\""}},
  };
  static const std::regex number(R"(\d*\.?\d+)");
  const auto opacity_of = [](const Rule& rule) {
    const auto it = rule.declarations.find("opacity");
    return it != rule.declarations.end() && std::regex_match(it->second, number)
               ? std::stod(it->second)
               : 1.0;
  };
  for (const auto& reason : reasons) {
    const auto& name = reason.name;
    double card_opacity = 1, reason_opacity = 1;
    std::optional<Colour> card_paint;
    std::vector<std::pair<std::string, Colour>> inks;
    for (const auto& rule : rules)
      for (const auto& part : selector_parts(rule.selector)) {
        const auto compounds = compounds_of(part);
        if (compounds.empty() || part.find("::") != std::string::npos) continue;
        const auto& last = compounds.back();
        const auto front = classes_of(compounds.front());
        const bool in_card = subset(front, reason.card);
        if (last == reason.compound &&
            (compounds.size() == 1 || in_card ||
             (!reason.between.empty() && front.contains(reason.between)))) {
          reason_opacity *= opacity_of(rule);
          if (const auto c = rule.declarations.find("color"); c != rule.declarations.end())
            if (const auto ink = colour_of(resolve(c->second, vars)))
              inks.emplace_back(rule.sheet + " `" + part + "`", *ink);
          continue;
        }
        if (!in_card) continue;
        if (compounds.size() == 1) {
          // The card itself: its fade, and its own background.
          card_opacity *= opacity_of(rule);
          for (const char* property : {"background-color", "background"})
            if (const auto it = rule.declarations.find(property); it != rule.declarations.end())
              if (const auto paint = colour_of(resolve(it->second, vars))) card_paint = paint;
          continue;
        }
        // Something inside the card: the element between it and the reason, or any element
        // unless a :not() leaves the reason's branch out.
        const bool between = !reason.between.empty() && classes_of(last).contains(reason.between);
        static const std::regex generic(R"(^\*?(:not\([^)]*\))*$)");
        bool spared = !std::regex_match(last, generic);
        for (const auto& key : reason.keys) spared = spared || last.find(key) != std::string::npos;
        if (between || !spared) reason_opacity *= opacity_of(rule);
      }
    ASSERT_FALSE(inks.empty()) << "no colour for " << reason.compound << " in " << name;
    for (const auto& [where, ink] : inks)
      for (const auto& surface : surfaces) {
        const auto under = card_paint ? over(*card_paint, surface) : surface;
        const auto text = over(Colour{ink.r, ink.g, ink.b, ink.a * reason_opacity}, under);
        const double ratio =
            contrast(over(Colour{text.r, text.g, text.b, card_opacity}, surface),
                     over(Colour{under.r, under.g, under.b, card_opacity}, surface));
        EXPECT_GE(ratio, 4.5) << where << " in a disabled " << name << " card on rgb(" << surface.r
                              << " " << surface.g << " " << surface.b << ")";
      }
  }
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
