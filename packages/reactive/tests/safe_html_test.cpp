/*
 * Feeds markup and URLs to the functions that filter them, then to mounted elements. Two tables
 * give sanitize_html and is_allowed_url one input per case, and the markup is compared whole, so
 * quoting, attribute order and closing tags count too. The last tests build nodes with the same
 * kinds of input and read back what TestApp holds, which shows that the URL and handler rules also
 * apply to attributes and properties set from code.
 */
#include "reactive/safe_html.hpp"

#include <gtest/gtest.h>

#include "reactive/test_app.hpp"
#include "reactive/url_check.hpp"

namespace tarno::reactive {
namespace {

struct SanitiseCase {
  // Becomes the suffix of the test's name, so it must stay unique once everything but letters and
  // digits has turned into underscores.
  const char* name;
  const char* in;
  const char* out;
};

class Sanitise : public ::testing::TestWithParam<SanitiseCase> {};

TEST_P(Sanitise, KeepsFormattingAndDropsWhatCouldRunOrLeak) {
  EXPECT_EQ(sanitize_html(GetParam().in).markup(), GetParam().out);
}

// Character references are decoded before a link is judged: a tab or colon written as one still
// costs the link its href, while the element and its text stay. An unknown element loses only its
// tags, but script, style, svg and select go with their content. An image from another host,
// "//host" included, turns into a link labelled with its alt text or, lacking that, its URL; a
// relative one stays an image. In the nesting case the closing p first closes the open b, and the
// later closing b is then dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, Sanitise,
    ::testing::Values(
        SanitiseCase{"formatting", "<p>a <strong>b</strong> <em>c</em></p><ul><li>d</li></ul>",
                     "<p>a <strong>b</strong> <em>c</em></p><ul><li>d</li></ul>"},
        SanitiseCase{"handlers", R"h(<img src="/x.png" onerror="alert(1)" ONLOAD=x>)h",
                     R"(<img src="/x.png">)"},
        SanitiseCase{"script and content", "a<script>alert('<p>')</script>b<style>*{}</style>c",
                     "abc"},
        SanitiseCase{"svg with content", "<svg><script>x</script><text>t</text></svg>ok", "ok"},
        SanitiseCase{"unknown element keeps text", "<blink>hi</blink><form>f</form>", "hif"},
        SanitiseCase{"javascript link", R"h(<a href="java&#x09;script:alert(1)">x</a>)h",
                     "<a>x</a>"},
        SanitiseCase{"entity hides scheme", R"h(<a href="javascript&colon;alert(1)">x</a>)h",
                     "<a>x</a>"},
        SanitiseCase{"web link", R"h(<a href="https://example.com/?a=1&amp;b=2" title=t>x</a>)h",
                     R"(<a href="https://example.com/?a=1&amp;b=2" title="t">x</a>)"},
        SanitiseCase{"styles and ids",
                     R"h(<p style="position:fixed" id="chat-transcript" class=x>p</p>)h",
                     "<p>p</p>"},
        SanitiseCase{"comments and doctype", "<!doctype html><!-- <b> -->t<?x?>", "t"},
        SanitiseCase{"stray brackets are text", "1 < 2 && 3 > 2 <",
                     "1 &lt; 2 &amp;&amp; 3 &gt; 2 &lt;"},
        SanitiseCase{"unclosed tag is text", R"h(<img src=x onerror=alert(1))h",
                     "&lt;img src=x onerror=alert(1)"},
        SanitiseCase{"nesting repaired", "<p><b>x</p>y</b><i>z", "<p><b>x</b></p>y<i>z</i>"},
        SanitiseCase{"task list checkbox", R"h(<input type="checkbox" checked onclick=x>)h",
                     R"(<input type="checkbox" checked="" disabled="">)"},
        SanitiseCase{"other inputs go", R"h(<input type="text" value="v"><input>)h", ""},
        SanitiseCase{"quotes in attributes", R"h(<a title='say "hi" <b>'>x</a>)h",
                     R"(<a title="say &quot;hi&quot; &lt;b&gt;">x</a>)"},
        SanitiseCase{"remote image becomes a link",
                     R"h(<img src="https://example.com/a.png?x=1&amp;y" alt="chart">)h",
                     R"h(<a href="https://example.com/a.png?x=1&amp;y">chart</a>)h"},
        SanitiseCase{"remote image without text", "<img src=\" HT\tTPS://e.com/b.png\">",
                     "<a href=\" HT\tTPS://e.com/b.png\"> HT\tTPS://e.com/b.png</a>"},
        SanitiseCase{"dropped element nested in itself",
                     "<select><select></select>hidden</select>after", "after"},
        SanitiseCase{"stray closing script drops nothing", "a</script>b", "ab"},
        SanitiseCase{"protocol-relative image becomes a link", R"h(<img src="//host/x.png">)h",
                     R"h(<a href="//host/x.png">//host/x.png</a>)h"},
        SanitiseCase{"known entities stay", "&lt;b&gt; &amp; &#65; &bogus; &",
                     "&lt;b&gt; &amp; A &amp;bogus; &amp;"}),
    [](const auto& info) {
      std::string name = info.param.name;
      for (char& c : name) {
        // isalnum is undefined for negative values other than EOF, and a plain char can be
        // negative, hence the cast. "web link" becomes "web_link", since Google Test refuses a
        // name with a space.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(SafeHtml, EscapeShowsMarkupAsText) {
  EXPECT_EQ(SafeHtml::escape("<b a=\"1\">'&'</b>").markup(),
            "&lt;b a=&quot;1&quot;&gt;&#39;&amp;&#39;&lt;/b&gt;");
}

struct UrlCase {
  const char* url;
  bool allowed;
};

class UrlCheck : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlCheck, AllowsWebMailDeepLinksAndRelativeOnly) {
  EXPECT_EQ(is_allowed_url(GetParam().url), GetParam().allowed) << GetParam().url;
}

// Browsers skip leading spaces and control characters, and drop tabs and newlines inside a URL, so
// those spellings of javascript: must be refused like the plain one. A colon after "?" starts no
// scheme, which keeps "settings?tab=a:b" relative. The scheme counts as a whole: tarno: passes and
// tarno-app: does not.
INSTANTIATE_TEST_SUITE_P(
    Cases, UrlCheck,
    ::testing::Values(
        UrlCase{"https://example.com/a", true}, UrlCase{"HTTP://example.com", true},
        UrlCase{"mailto:ada@example.com", true}, UrlCase{"tarno://passages/7", true},
        UrlCase{"/chat/app", true}, UrlCase{"settings?tab=a:b", true}, UrlCase{"#top", true},
        UrlCase{"", true}, UrlCase{"javascript:alert(1)", false},
        UrlCase{"  JavaScript:alert(1)", false}, UrlCase{"java\tscript:alert(1)", false},
        UrlCase{"java\nscript:alert(1)", false}, UrlCase{"\x01javascript:alert(1)", false},
        UrlCase{"java\xC2\xA0script:x", false}, UrlCase{"data:text/html,x", false},
        UrlCase{"vbscript:x", false}, UrlCase{"file:///etc/passwd", false},
        UrlCase{"tarno-app://app/", false}));

TEST(UrlCheck, ScriptAttributesAreRecognisedInAnyCase) {
  for (const char* name : {"onclick", "ONERROR", "onLoad", " onfocus", "srcdoc"})
    EXPECT_TRUE(is_script_attribute(name)) << name;
  // "data-on" contains "on" without starting with it, so a mere substring search would fail here.
  for (const char* name : {"href", "class", "aria-label", "data-on"})
    EXPECT_FALSE(is_script_attribute(name)) << name;
}

// A refused URL is replaced by "#", so the attribute itself stays, whereas handler attributes and
// the onclick and innerHTML properties leave no trace in the markup.
TEST(Elements, RefuseHandlerAttributesAndCheckUrls) {
  const std::string from_data = "java\tscript:alert(1)";
  TestApp app(h("div").children({
      h("a")
          .id("a")
          .attr("href", from_data)
          .attr("onclick", "alert(1)")
          .attr("OnMouseOver", "x")
          .child("a"),
      h("a").id("b").attr("href", "https://example.com").child("b"),
      h("img").id("c").attr("src", "javascript:x"),
      h("input").id("d").prop("onclick", std::string("x")).prop("innerHTML", std::string("<b>")),
  }));
  EXPECT_EQ(app.html(),
            R"h(<div><a id="a" href="#">a</a><a id="b" href="https://example.com">b</a>)h"
            R"h(<img id="c" src="#"><input id="d"></div>)h");
}

TEST(Elements, InnerHtmlTakesSanitisedMarkup) {
  TestApp app(h("div").id("md").inner_html(sanitize_html(R"h(<b>ok</b><img src=x onerror=y>)h")));
  EXPECT_EQ(app.by_id("md")->inner_html(), R"h(<b>ok</b><img src="x">)h");
}

}  // namespace
}  // namespace tarno::reactive
