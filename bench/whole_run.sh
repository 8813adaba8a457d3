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
#   bash bench/whole_run.sh build            # faketime speed-up 100
#   E2E_SPEED=1 bash bench/whole_run.sh build  # at the real clock
set -u
E2E_SPEED=${E2E_SPEED:-100}
. "$(dirname "$0")/../tests/e2e/lib.sh"
build=${1:?build directory}
figures=$build/bench/run_figures
[ -x "$figures" ] || { echo "build the run_figures target first" >&2; exit 1; }
e2e_init "$build"

times=()
memories=()
scripteds=()
for _ in 1 2 3 4 5; do
  # The baselines in the same rounds, so that a busy moment of the machine
  # weighs on all three alike.
  memories+=("$("$figures" memory)")
  scripteds+=("$("$figures" scripted)")
  rm -f "$E2E_DIR"/system/* "$E2E_DIR"/update/*
  printf 'update 2\r\n' >"$E2E_DIR/system/loader.ini"
  "$figures" files "$E2E_DIR" || e2e_fail "run_figures files"
  e2e_start ./update.exe
  e2e_wait_text 'Continue with update (Y/N)?'
  # The shell's own clock, read in place: no process starts at either end of
  # the span. The screen is looked at again 1 ms after each look (a look,
  # capture-pane and grep, takes about 2 ms), so the span ends within a few
  # milliseconds of the moment "Done." is shown.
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
  times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')")
done
median_of() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
median=$(median_of "${times[@]}")
memory=$(median_of "${memories[@]}")
scripted=$(median_of "${scripteds[@]}")
printf 'terminal run (Yes to Done.), speed-up %s: %s s (median of 5: %s)\n' "$E2E_SPEED" "$median" "${times[*]}"
awk -v t="$median" -v m="$memory" -v s="$scripted" 'BEGIN {
  printf "in-memory merge and sort: %s s; the terminal run against it: %.2f times\n", m, t / m
  printf "the whole program without a terminal (scripted console): %s s, %.2f times\n", s, s / m }'
