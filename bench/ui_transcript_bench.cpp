// One streamed token into a long conversation: a 2,000-turn transcript whose last turn is a live
// assistant reply receives tokens through the chat link's own path (apply_incoming on the turn
// cells, then render, diff and the JSON batch for the page).
// Goals: one DOM edit per token, and C++ time per token at most 0.2 ms. A token that starts a
// new Markdown block (after a paragraph break) also creates that block's element, so the mean
// is a little above one; tokens_with_one_edit is the share of tokens that cost exactly one. The
// baseline, measured in the same run, is the same token stream into a transcript that holds only
// the live turn: the cost of re-rendering the last turn alone. time_vs_last_turn_alone near 1 means
// the other 1,999 turns cost nothing per token.

#include <benchmark/benchmark.h>

#include <chrono>
#include <span>
#include <string>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/page_json.hpp"
#include "reactive/root.hpp"
#include "reactive/timers.hpp"
#include "ui/chat/realtime_turns.hpp"
#include "ui/chat/transcript.hpp"

namespace {

using namespace tarno::reactive;
using namespace tarno::ui::chat::realtime;
using tarno::ui::chat::transcript::Transcript;
using Clock = std::chrono::steady_clock;

constexpr int kTurns = 2000;
constexpr int kTokens = 2000;

class CountingRenderer final : public Renderer {
 public:
  void connect(PageSink*) override {}
  void apply(std::span<const Edit> batch) override {
    edits += batch.size();
    auto json = batch_to_json(batch);
    bytes += json ? json->size() : 0;
  }
  std::size_t edits = 0;
  std::size_t bytes = 0;
};

std::string token(int i) {
  static const char* const words[] = {" the", " model", " streams", " a",   " reply", " token",
                                      " by",  " token", ",",        " and", " it",    " grows"};
  std::string t = words[i % 12];
  if (i % 60 == 59) t += "\n\n";
  return t;
}

std::vector<ChatTurn> history(int turns) {
  std::vector<ChatTurn> out;
  for (int i = 0; i + 1 < turns; ++i) {
    if (i % 2 == 0) {
      out.push_back(ChatTurn::user("Question " + std::to_string(i) + ": how does this work?"));
    } else {
      auto answer = ChatTurn::assistant();
      answer.streaming = false;
      answer.request_id = "req-" + std::to_string(i);
      answer.decision = "allow";
      answer.text =
          "It works **like this**:\n\n- one point\n- another point\n\nAnd a closing line.";
      out.push_back(std::move(answer));
    }
  }
  return out;
}

struct Figures {
  double ns_per_token = 0;
  double edits_per_token = 0;
  double bytes_per_token = 0;
  double share_with_one_edit = 0;  // the rest open a new Markdown block (a paragraph break)
};

Figures stream(int turns) {
  CountingRenderer renderer;
  ManualDispatcher dispatcher;
  ManualTimers timers;
  Root root(renderer, dispatcher, timers);
  TurnsSignal list{TurnList{}};
  replace_turns(list, history(turns));
  Signal<bool> streaming(true);
  Signal<bool> online(false);
  root.render(Transcript(list, streaming));
  dispatcher.run_until_idle();
  apply_incoming(list, online, streaming, Token{"Sure.", {}});  // the live turn
  dispatcher.run_until_idle();
  const std::size_t edits = renderer.edits;
  const std::size_t bytes = renderer.bytes;
  int one_edit = 0;
  const auto start = Clock::now();
  for (int i = 0; i < kTokens; ++i) {
    const std::size_t before = renderer.edits;
    apply_incoming(list, online, streaming, Token{token(i), {}});
    dispatcher.run_until_idle();  // one frame per token: the worst case
    one_edit += renderer.edits - before == 1 ? 1 : 0;
  }
  const auto elapsed = Clock::now() - start;
  Figures f;
  f.ns_per_token = std::chrono::duration<double, std::nano>(elapsed).count() / kTokens;
  f.edits_per_token = static_cast<double>(renderer.edits - edits) / kTokens;
  f.bytes_per_token = static_cast<double>(renderer.bytes - bytes) / kTokens;
  f.share_with_one_edit = static_cast<double>(one_edit) / kTokens;
  return f;
}

void BM_OneTokenInto2000TurnTranscript(benchmark::State& state) {
  Figures full;
  Figures alone;
  for (auto _ : state) {
    const Figures f = stream(kTurns);
    const Figures a = stream(1);
    full.ns_per_token += f.ns_per_token;
    full.edits_per_token = f.edits_per_token;
    full.bytes_per_token = f.bytes_per_token;
    full.share_with_one_edit = f.share_with_one_edit;
    alone.ns_per_token += a.ns_per_token;
    alone.edits_per_token = a.edits_per_token;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["us_per_token"] = full.ns_per_token / n / 1000;
  state.counters["dom_edits_per_token"] = full.edits_per_token;
  state.counters["tokens_with_one_edit"] = full.share_with_one_edit;
  state.counters["bytes_per_token"] = full.bytes_per_token;
  state.counters["last_turn_alone_us_per_token"] = alone.ns_per_token / n / 1000;
  state.counters["last_turn_alone_edits_per_token"] = alone.edits_per_token;
  state.counters["time_vs_last_turn_alone"] = full.ns_per_token / alone.ns_per_token;
}
BENCHMARK(BM_OneTokenInto2000TurnTranscript)->Unit(benchmark::kMillisecond);

}  // namespace
