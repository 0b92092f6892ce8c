#pragma once

// The active Station's head as a person sees it: the state gauge beside or under the Station's
// name, neither of them squeezed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "focus_walk.hpp"

namespace tarno::desktop::platform {

// With the Station on: the gauge's level is a gauge's, not a sliver, and stands full; the
// gauge's label, its state and the "This computer" label over the name read on one line each.
inline void expect_station_gauge_whole(const PageEval& eval) {
  const nlohmann::json gauge = eval(
      "const head = document.querySelector('.station-primary .station-card-head');"
      "const g = head.querySelector('.station-gauge');"
      "const level = g.querySelector('.station-gauge-level').getBoundingClientRect();"
      "const lines = (e) => { if (!e) return 0;"
      "  const r = document.createRange(); r.selectNodeContents(e);"
      "  return new Set([...r.getClientRects()].map(b => Math.round(b.top))).size; };"
      "return {width: Math.round(level.width), height: Math.round(level.height),"
      "        box: Math.round(g.getBoundingClientRect().height),"
      "        label: lines(g.querySelector('.station-gauge-label')),"
      "        state: lines(g.querySelector('.station-gauge-state')),"
      "        computer: lines(head.querySelector('.station-label'))};",
      "null");
  ASSERT_TRUE(gauge.is_object()) << gauge.dump();
  EXPECT_GE(gauge["width"].get<int>(), 24) << gauge.dump();
  EXPECT_GE(gauge["height"].get<int>(), gauge["box"].get<int>() - 8) << gauge.dump();
  EXPECT_EQ(gauge["label"], 1) << gauge.dump();
  EXPECT_EQ(gauge["state"], 1) << gauge.dump();
  EXPECT_EQ(gauge["computer"], 1) << gauge.dump();
}

}  // namespace tarno::desktop::platform
