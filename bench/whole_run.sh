#!/bin/bash
# A whole update run in a real terminal (a tmux pane of 80x25) at a fast
# clock: an update file of 6,275 games against a database of 10 of them, so
# the merge appends the other 6,265 and the sort orders all 6,275. Measures,
# five times, the time from the Yes to "Continue with update (Y/N)?" until
# "Done." stands beside "Shorting database:" (the merge, the cache reset, the
# summary and the sort as the terminal shows them), and compares the median
# with the same merge and sort on arrays in memory, and with the whole program
# run on the same files without a terminal, each measured in the same rounds.
#
# The fast clock is the time of day, which every wait of the utility reads:
# faketime runs it E2E_SPEED times the real rate. The terminal is measured
# twice in each round. First with the steady clock at the real rate, as a
# terminal sees it: the screen is painted at most 60 times a real second,
# besides the pictures at every clock and key read. Then with the steady
# clock sped up as well, so the painting limit lets E2E_SPEED times as many
# pictures through; that figure shows what the pictures cost.
#
#   bash bench/whole_run.sh build                # time of day 1000 times
#   E2E_SPEED=100 bash bench/whole_run.sh build  # 100 times
#   E2E_SPEED=1 bash bench/whole_run.sh build    # at the real clock
set -u
E2E_SPEED=${E2E_SPEED:-1000}
. "$(dirname "$0")/../tests/e2e/lib.sh"
build=${1:?build directory}
figures=$build/bench/run_figures
[ -x "$figures" ] || { echo "build the launcher, loader, update_utility and run_figures targets first" >&2; exit 1; }
e2e_init "$build"

# terminal_run: one run in the pane; prints the seconds from the Yes to Done.
terminal_run() {
  rm -f "$E2E_DIR"/system/* "$E2E_DIR"/update/*
  printf 'update 2\r\n' >"$E2E_DIR/system/loader.ini"
  "$figures" files "$E2E_DIR" || e2e_fail "run_figures files"
  e2e_start ./update.exe
  e2e_wait_text 'Continue with update (Y/N)?'
  # The shell's own clock, read in place: no process starts at either end of
  # the span. The screen is looked at again 1 ms after each look (a look,
  # capture-pane and grep, takes about 2 ms), so the span ends within a few
  # milliseconds of the moment "Done." is shown.
  local start end limit
  start=${EPOCHREALTIME/,/.}
  e2e_keys y
  limit=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen | grep -qF 'Shorting database: Done.'; do
    [ "$SECONDS" -lt "$limit" ] || e2e_fail "no Done. within ${E2E_TIMEOUT}s"
    sleep 0.001
  done
  end=${EPOCHREALTIME/,/.}
  e2e_press_until x e2e_ended
  e2e_expect_exit 0
  [ "$(stat -c %s "$E2E_DIR/system/msx.bin")" = $((6275 * 115)) ] || e2e_fail "msx.bin does not hold 6,275 games"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}

steadies=()
fasts=()
memories=()
scripteds=()
for _ in 1 2 3 4 5; do
  # The baselines in the same rounds, so that a busy moment of the machine
  # weighs on all of them alike.
  memories+=("$("$figures" memory)")
  scripteds+=("$("$figures" scripted)")
  steadies+=("$(E2E_REAL_STEADY=1 terminal_run)") || exit 1
  fasts+=("$(E2E_REAL_STEADY=0 terminal_run)") || exit 1
done
median_of() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
memory=$(median_of "${memories[@]}")
scripted=$(median_of "${scripteds[@]}")
steady=$(median_of "${steadies[@]}")
fast=$(median_of "${fasts[@]}")
printf 'time of day %s times the real rate; medians of 5\n' "$E2E_SPEED"
awk -v m="$memory" -v s="$scripted" -v t="$steady" -v f="$fast" \
  -v ts="${steadies[*]}" -v fs="${fasts[*]}" 'BEGIN {
  printf "in-memory merge and sort: %s s\n", m
  printf "terminal run (Yes to Done.), steady clock real: %s s, %.2f times (%s)\n", t, t / m, ts
  printf "terminal run, steady clock fast as well: %s s, %.2f times (%s)\n", f, f / m, fs
  printf "the whole program without a terminal (scripted console): %s s, %.2f times\n", s, s / m }'
