// One state change in one row of a 2,000- and a 10,000-row keyed list: the
// edits stay O(1) whether the change lives in the row's own signal or in the
// list's state.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "reactive/dispatcher.hpp"
#include "reactive/hooks.hpp"
#include "reactive/root.hpp"
#include "reactive/timers.hpp"

namespace {

using namespace tarno::reactive;

// Counts edits and drops them: the benchmark measures the core, not a page.
class CountingRenderer final : public Renderer {
 public:
  // The sink is ignored, so no page events come back; updates come only from the benchmark loops.
  void connect(PageSink*) override {}
  void apply(std::span<const Edit> batch) override { edits += batch.size(); }
  std::size_t edits = 0;
};

// The root is declared last because it is built from the other three; members are destroyed in
// reverse order, so it goes first, while they still exist.
struct Harness {
  CountingRenderer renderer;
  ManualDispatcher dispatcher;
  ManualTimers timers;
  Root root{renderer, dispatcher, timers};
};

// ---- the row owns the changing state ----

struct CellProps {
  std::string label;
  // The row gets the signal itself, not its current number, so a new count does not need new props
  // from the table.
  Signal<int> count;
  bool operator==(const CellProps&) const = default;
};

// Reading p.count() during this render ties the signal to this one row; table passes the signals
// on without reading them.
Node cell(Scope&, const CellProps& p) {
  return h("tr").children({h("td").child(p.label), h("td").child(std::to_string(p.count()))});
}

struct TableProps {
  std::vector<Signal<int>> counts;
  bool operator==(const TableProps&) const = default;
};

Node table(Scope&, const TableProps& p) {
  std::vector<Node> body;
  body.reserve(p.counts.size());
  for (std::size_t i = 0; i < p.counts.size(); ++i) {
    // Keys must be unique among siblings and stable between renders; the row index gives both
    // here, as rows are never moved.
    const std::string key = "row-" + std::to_string(i);
    body.push_back(component(cell, CellProps{key, p.counts[i]}, key));
  }
  return h("table").child(h("tbody").children(std::move(body)));
}

void BM_RowSignalChange(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Harness harness;
  TableProps props;
  for (int i = 0; i < rows; ++i) props.counts.push_back(make_signal(0));
  harness.root.render(component(table, props));
  // Edits made by the first render, subtracted below so that edits_per_update covers only the
  // changes.
  const std::size_t mounted = harness.renderer.edits;
  int value = 0;
  for (auto _ : state) {
    // The value rises each time, so every set is a real change. With 2,000 rows it hits row 1,000.
    props.counts[rows / 2].set(++value);
    // Draining the dispatcher inside the loop puts the resulting render and diff into the measured
    // time.
    harness.dispatcher.run_until_idle();
  }
  const double updates = static_cast<double>(state.iterations());
  state.counters["edits_per_update"] =
      static_cast<double>(harness.renderer.edits - mounted) / updates;
  state.counters["rows"] = rows;
}
BENCHMARK(BM_RowSignalChange)->Arg(2000)->Arg(10000);

// ---- the list owns the state; one row's data changes ----

struct LineProps {
  // The value is a plain int, so the defaulted comparison shows which rows changed: after one edit
  // in 2,000 rows, 1,999 compare equal.
  std::string label;
  int value;
  bool operator==(const LineProps&) const = default;
};

Node line(Scope&, const LineProps& p) {
  return h("tr").children({h("td").child(p.label), h("td").child(std::to_string(p.value))});
}

struct ListProps {
  Signal<std::vector<int>> values;
  bool operator==(const ListProps&) const = default;
};

// Reads the whole vector's signal, so a change to any element renders the list again and rebuilds
// every key and props object. That work grows with the row count even when the edits do not.
Node list(Scope&, const ListProps& p) {
  const auto& values = p.values();
  std::vector<Node> body;
  body.reserve(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string key = "row-" + std::to_string(i);
    body.push_back(component(line, LineProps{key, values[i]}, key));
  }
  return h("table").child(h("tbody").children(std::move(body)));
}

void BM_ListStateOneRowChange(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  Harness harness;
  auto values = make_signal(std::vector<int>(rows, 0));
  harness.root.render(component(list, ListProps{values}));
  const std::size_t mounted = harness.renderer.edits;
  for (auto _ : state) {
    // Changes one element in place, index 5,000 of 10,000, and leaves the others equal to their
    // previous values.
    values.update([rows](std::vector<int>& v) { ++v[rows / 2]; });
    harness.dispatcher.run_until_idle();
  }
  const double updates = static_cast<double>(state.iterations());
  state.counters["edits_per_update"] =
      static_cast<double>(harness.renderer.edits - mounted) / updates;
  state.counters["rows"] = rows;
}
BENCHMARK(BM_ListStateOneRowChange)->Arg(2000)->Arg(10000);

// ---- for scale: mounting the whole list ----

void BM_MountList(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // A new harness per iteration makes each render a first mount; building and tearing it down,
    // and filling the vector, are timed too.
    Harness harness;
    auto values = make_signal(std::vector<int>(rows, 0));
    harness.root.render(component(list, ListProps{values}));
    benchmark::DoNotOptimize(harness.renderer.edits);
  }
  state.counters["rows"] = rows;
}
BENCHMARK(BM_MountList)->Arg(2000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
