// 5,000 tokens streamed into one chat message, through the whole C++ path a
// token takes: signal write, render, diff, the transcript's pinning message,
// and the JSON batch for the page.
// Goals: bytes sent per token constant (at most 200 B) and C++ time per
// token at most 50 µs. The raw baseline, measured in the same run, is the
// least any design must do: append the token to a string and encode one
// append edit for it.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/hooks.hpp"
#include "reactive/page_json.hpp"
#include "reactive/root.hpp"
#include "reactive/script.hpp"
#include "reactive/markup_nodes.hpp"
#include "reactive/timers.hpp"

namespace {

using namespace tarno::reactive;
using Clock = std::chrono::steady_clock;

constexpr int tokens = 5000;

// Encodes every batch as the desktop bridge does and counts the bytes.
class JsonCountingRenderer final : public Renderer {
 public:
  void connect(PageSink*) override {}
  void apply(std::span<const Edit> batch) override {
    auto json = batch_to_json(batch);
    bytes += json ? json->size() : 0;
  }
  std::size_t bytes = 0;
};

// Tokens as a model sends them: words with their leading space, a paragraph
// break now and then.
std::string token(int i) {
  static const char* const words[] = {" the", " model", " streams", " a",   " reply", " token",
                                      " by",  " token", ",",        " and", " it",    " grows"};
  std::string t = words[i % 12];
  if (i % 60 == 59) t += "\n\n";
  return t;
}

struct TurnProps {
  Signal<std::string> text;
  Signal<bool> streaming;
  bool operator==(const TurnProps&) const = default;
};

// Keeps the transcript pinned to the bottom: the listener is installed once,
// and each update costs one short message instead of the script's text.
constexpr const char* pin_script = R"(
const el = document.getElementById('chat-transcript');
if (el && !el.dataset.tarnoAutopinBound) {
  el.dataset.tarnoAutopinBound = 'true'; el.dataset.tarnoAutopin = 'true';
  el.addEventListener('scroll', () => {
    el.dataset.tarnoAutopin = String(el.scrollHeight - el.scrollTop - el.clientHeight <= 48);
  }, {passive: true});
}
for (;;) {
  await channel.recv();
  requestAnimationFrame(() => {
    if (el && el.dataset.tarnoAutopin !== 'false') el.scrollTop = el.scrollHeight;
  });
})";

void use_pinning(Scope& cx, const TurnProps& p) {
  auto& channel = cx.hook<ScriptChannel>([] { return ScriptChannel(); });
  use_effect(cx, [&cx, &channel] {
    if (!channel) channel = open_script(cx, pin_script, [](JsonText) {});
  });
  use_effect(cx, [&channel, p] {
    p.text();
    p.streaming();
    if (channel) channel.send("1");
  });
}

// A transcript row: speaker, body, caret while streaming, and the pinning.
Node plain_turn(Scope& cx, const TurnProps& p) {
  use_pinning(cx, p);
  return h("div")
      .cls("chat-turn assistant")
      .children({
          h("div").cls("chat-turn-h").child(h("span").cls("chat-who").child("Assistant")),
          h("div").cls("chat-msg").child(p.text()),
          when(p.streaming(), h("span").cls("chat-caret").attr("aria-label", "Streaming")),
      });
}

SafeHtml paragraphs(std::string_view markdown) {
  return SafeHtml::trusted("<p>" + escape_html(markdown) + "</p>");
}

Node markup_turn(Scope& cx, const TurnProps& p) {
  use_pinning(cx, p);
  return h("div")
      .cls("chat-turn assistant")
      .children({
          h("div").cls("chat-turn-h").child(h("span").cls("chat-who").child("Assistant")),
          h("div").cls("chat-msg md").children(markup_nodes(paragraphs(p.text()))),
          when(p.streaming(), h("span").cls("chat-caret").attr("aria-label", "Streaming")),
      });
}

struct Figures {
  double ns_per_token = 0;
  double bytes_per_token = 0;
  double bytes_per_token_first_500 = 0;
  double bytes_per_token_last_500 = 0;
};

Figures stream(ComponentFn<TurnProps> turn) {
  JsonCountingRenderer renderer;
  ManualDispatcher dispatcher;
  ManualTimers timers;
  Root root(renderer, dispatcher, timers);
  auto text = make_signal(std::string());
  auto streaming = make_signal(true);
  root.render(component(turn, TurnProps{text, streaming}));
  const std::size_t mounted = renderer.bytes;
  std::size_t first = 0;
  std::size_t before_last = 0;
  const auto start = Clock::now();
  for (int i = 0; i < tokens; ++i) {
    if (i == 500) first = renderer.bytes - mounted;
    if (i == tokens - 500) before_last = renderer.bytes;
    text.update([&](std::string& s) { s += token(i); });
    dispatcher.run_until_idle();  // one frame per token: the worst case
  }
  const auto elapsed = Clock::now() - start;
  Figures f;
  f.ns_per_token = std::chrono::duration<double, std::nano>(elapsed).count() / tokens;
  f.bytes_per_token = static_cast<double>(renderer.bytes - mounted) / tokens;
  f.bytes_per_token_first_500 = static_cast<double>(first) / 500;
  f.bytes_per_token_last_500 = static_cast<double>(renderer.bytes - before_last) / 500;
  return f;
}

Figures raw_baseline() {
  std::string text;
  std::size_t bytes = 0;
  const auto start = Clock::now();
  for (int i = 0; i < tokens; ++i) {
    const std::string t = token(i);
    text += t;
    const Edit e = edit::AppendText{7, t};
    auto json = batch_to_json(std::span(&e, 1));
    bytes += json ? json->size() : 0;
    benchmark::DoNotOptimize(text.data());
  }
  const auto elapsed = Clock::now() - start;
  Figures f;
  f.ns_per_token = std::chrono::duration<double, std::nano>(elapsed).count() / tokens;
  f.bytes_per_token = static_cast<double>(bytes) / tokens;
  return f;
}

void report(benchmark::State& state, ComponentFn<TurnProps> turn) {
  Figures total;
  Figures raw;
  for (auto _ : state) {
    const Figures f = stream(turn);
    const Figures r = raw_baseline();
    total.ns_per_token += f.ns_per_token;
    total.bytes_per_token = f.bytes_per_token;
    total.bytes_per_token_first_500 = f.bytes_per_token_first_500;
    total.bytes_per_token_last_500 = f.bytes_per_token_last_500;
    raw.ns_per_token += r.ns_per_token;
    raw.bytes_per_token = r.bytes_per_token;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["us_per_token"] = total.ns_per_token / n / 1000;
  state.counters["bytes_per_token"] = total.bytes_per_token;
  state.counters["bytes_first_500"] = total.bytes_per_token_first_500;
  state.counters["bytes_last_500"] = total.bytes_per_token_last_500;
  state.counters["raw_us_per_token"] = raw.ns_per_token / n / 1000;
  state.counters["raw_bytes_per_token"] = raw.bytes_per_token;
  state.counters["time_vs_raw"] = total.ns_per_token / raw.ns_per_token;
  state.counters["bytes_vs_raw"] = total.bytes_per_token / raw.bytes_per_token;
}

// Plain text: every token is one append edit.
void BM_Stream5000TokensPlainText(benchmark::State& state) {
  report(state, &plain_turn);
}
BENCHMARK(BM_Stream5000TokensPlainText)->Unit(benchmark::kMillisecond);

// Markup: the message is written as markup again per token and placed as nodes, which the diff
// turns into an append of the token's text; what that costs beside the plain text's append.
void BM_Stream5000TokensPlacedFromMarkup(benchmark::State& state) {
  report(state, &markup_turn);
}
BENCHMARK(BM_Stream5000TokensPlacedFromMarkup)->Unit(benchmark::kMillisecond);

}  // namespace
