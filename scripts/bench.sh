#!/usr/bin/env bash
# Runs the benchmarks (release build): the game's and the server's load test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/default"
"$build/bench/game/quizdor_bench" --benchmark_counters_tabular=true
# The GUI pass of the touch-scrolled list at 100, 1000 and 100000 rows.
"$build/bench/game/quizdor_gui_bench" --benchmark_counters_tabular=true
"$build/bench/game/quizdor_startup_bench"
# The windowed game on its own Xvfb: start-up to the first presented frame, the frame
# time, and the idle menu's CPU presenting only changes and presenting every frame.
"$build/bench/game/quizdor_window_bench" 15 5
# The game's start against a bare SDL program that opens the same window and renderer and
# presents once, in alternation on an Xvfb of its own: both medians and their ratio.
"$build/bench/game/quizdor_first_frame_bench" 9
# Two headless game processes play two matches against one server: the time from a
# question opening on the server to both clients drawing it, and their counts' agreement.
"$build/bench/game/quizdor_match_draw_bench" 2
# The server's loopback load test (listeners, answers, fan-out latency, memory).
"$root/scripts/server-bench.sh" "$build"
# 10,000 listeners on a server pinned to two cores, SQLite and two instances on PostgreSQL:
# the closed loop and the highest answer rate held at p99 <= 50 ms (about 3 minutes;
# BENCH_SCALE=0 leaves it out).
if [[ ${BENCH_SCALE:-1} != 0 ]]; then "$root/scripts/server-scale.sh" "$build"; fi
