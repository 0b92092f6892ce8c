#!/usr/bin/env bash
# The summary scripts/measure-endurance prints of a run (--summary): the web process's growth per
# streamed token, and the slopes through the first and the last 15 minutes that tell a growth
# that levels off from one that does not. Made-up runs with known answers.
# Usage: summary_test.sh MEASURE_ENDURANCE
source "$(dirname "$0")/../../shell-tests/checks.sh"
measure=$1

# A run of $2 minutes into folder $1: one sample and one round a minute; the web process's
# anonymous memory in KiB at minute m is given by the awk expression $3, and 300 tokens stream
# each minute.
make_run() {
  local dir=$1 minutes=$2 anon=$3
  mkdir -p "$dir"
  echo "commit test, $minutes minutes, stream-only" >"$dir/run.txt"
  awk -v minutes="$minutes" 'BEGIN {
    printf "minute\tprocess\tpid\trss_kib\tanon_kib\tdescriptors\tthreads\tload1\n"
    for (m = 0; m <= minutes; m++) {
      printf "%d\tui\t10\t%d\t%d\t40\t12\t1.0\n", m, 90000, 30000
      printf "%d\tweb\t11\t%d\t%d\t21\t9\t1.0\n", m, 150000 + ('"$anon"'), '"$anon"'
    }
  }' >"$dir/samples.tsv"
  awk -v minutes="$minutes" 'BEGIN {
    print "pid=10"
    for (m = 1; m <= minutes; m++)
      printf "round {\"minute\":%d,\"ok\":true,\"round\":%d,\"streamed_tokens\":%d}\n", m, m, 300 * m
    print "done failed_rounds=0 failed_steps=0"
  }' >"$dir/rounds.log"
}

# Steady: 600 KiB a minute, 300 tokens a minute: 2 KiB a token, the same slope throughout.
make_run "$work/steady" 30 "40000 + 600 * m"
out=$("$measure" --summary "$work/steady")
grep -q '^streamed tokens per hour after the warm-up: 18000$' <<<"$out" ||
  fail "steady: tokens per hour: $out"
grep -q '^web      growth per streamed token: rss 2.00 KiB, anon 2.00 KiB$' <<<"$out" ||
  fail "steady: per token: $out"
grep -q '^web      anon growth per hour, first 15.0 min 35.2 MiB/h, last 15.0 min 35.2 MiB/h (1.00 of the first)$' <<<"$out" ||
  fail "steady: first and last: $out"

# A last sample read while the processes ended has no memory figures: it is no fall to zero.
printf '31\tui\t10\t\t\t0\t0\t1.0\n31\tweb\t11\t\t\t0\t1\t1.0\n' >>"$work/steady/samples.tsv"
out=$("$measure" --summary "$work/steady")
grep -q '^web      growth per streamed token: rss 2.00 KiB, anon 2.00 KiB$' <<<"$out" ||
  fail "ended: per token: $out"
grep -q '^web      anon growth per hour, first 15.0 min 35.2 MiB/h, last 15.0 min 35.2 MiB/h (1.00 of the first)$' <<<"$out" ||
  fail "ended: first and last: $out"

# Levelling off: 800 KiB a minute for 15 minutes, then 200.
make_run "$work/levels" 30 "m <= 15 ? 40000 + 800 * m : 52000 + 200 * (m - 15)"
out=$("$measure" --summary "$work/levels")
grep -q '^web      anon growth per hour, first 15.0 min 46.9 MiB/h, last 15.0 min 11.7 MiB/h (0.25 of the first)$' <<<"$out" ||
  fail "levels: first and last: $out"

# A shorter run compares its halves; a run without replies has no figure per token.
make_run "$work/short" 8 "m <= 4 ? 40000 + 800 * m : 43200 + 400 * (m - 4)"
sed -i 's/,"streamed_tokens":[0-9]*//' "$work/short/rounds.log"
out=$("$measure" --warmup 0 --summary "$work/short")
grep -q '^web      anon growth per hour, first 4.0 min 46.9 MiB/h, last 4.0 min 23.4 MiB/h (0.50 of the first)$' <<<"$out" ||
  fail "short: halves: $out"
if grep -q 'per streamed token\|streamed tokens per hour' <<<"$out"; then fail "short: a figure per token without tokens: $out"; fi

if ((failures > 0)); then exit 1; fi
echo "summary_test: all passed"
