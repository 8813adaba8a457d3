#!/bin/bash
# A whole update run in a real terminal (a tmux pane of 80x25) at a fast
# clock: an update file of 6,275 games against a database of 10 of them, so
# the merge appends the other 6,265 and the sort orders all 6,275. Measures,
# five times, the time from the Yes to "Continue with update (Y/N)?" until
# "Done." stands beside "Shorting database:" (the merge, the cache reset, the
# summary and the sort as the terminal shows them). The span is taken on the
# terminal's side by run_figures record, which tmux runs beside the pane
# (pipe-pane -IO): from the moment it types the key into the pane to its read
# of the pane's output that completes "Done.", both on one clock, with no
# look at the screen meanwhile. The key is typed once the question stands,
# while its trail still fades for a few steps of the day clock: the key's
# "Yes" is first painted 0.3 to 0.5 ms after the key at 1000 times, 0.17 s
# after it at the real clock (printed beside the figures); the span includes
# that.
#
# The rows, each measured in every one of the same five rounds and set
# against the first two:
#   memory     the merge and the sort of the run on arrays in memory, the
#              competent way (run_figures memory)
#   writes     the same with the calls the run must make to leave its files:
#              the backup in one write, one pwrite an appended game to the
#              mapped database, the sort in that mapping, the caches emptied,
#              the control file's word; no flush (run_figures writes)
#   terminal   the run in the pane, with the steady clock at the real rate and
#              with it fast as well (below)
#   scripted   the whole program on the same files with the scripted console
#              instead of a terminal, from its start to its end
#              (run_figures scripted)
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
figures=$(cd "$build" && pwd)/bench/run_figures
[ -x "$figures" ] || { echo "build the launcher, loader, update_utility and run_figures targets first" >&2; exit 1; }
e2e_init "$build"

# terminal_run: one run in the pane; prints the seconds from the Yes to Done.
# and, after them, those from the key to the first picture of its "Yes".
# The span is timed from the terminal's side, not by looking at the screen:
# run_figures record types the key and gets the pane's output stream as tmux
# reads it, and reads the steady clock as the key goes and as the bytes of
# "Done." arrive. The screen is looked at once "Done." has come, to check that
# it stands.
terminal_run() {
  rm -f "$E2E_DIR"/system/* "$E2E_DIR"/update/*
  printf 'update 2\r\n' >"$E2E_DIR/system/loader.ini"
  "$figures" files "$E2E_DIR" || e2e_fail "run_figures files"
  e2e_start ./update.exe
  e2e_wait_text 'Continue with update (Y/N)?'
  local record=$E2E_WORK/record limit
  rm -rf "$record"
  mkdir "$record" || e2e_fail "mkdir $record"
  tmux -L "$E2E_SOCKET" pipe-pane -IO -t e2e \
    "exec $(printf '%q record %q %q %q' "$figures" "$record" "${E2E_SIZE#*x}" "${E2E_SIZE%x*}")" ||
    e2e_fail "tmux pipe-pane failed"
  e2e_wait_until test -e "$record/ready"
  local pressed seen span began ended answered
  pressed=${EPOCHREALTIME/,/.}
  printf y >"$record/key"
  # Files only are looked at meanwhile, so tmux is left to the run.
  limit=$((SECONDS + E2E_TIMEOUT))
  until [ -e "$record/span" ]; do
    [ "$SECONDS" -lt "$limit" ] || e2e_fail "no Done. within ${E2E_TIMEOUT}s"
    sleep 0.005
  done
  seen=${EPOCHREALTIME/,/.}
  e2e_wait_text 'Shorting database: Done.' 5
  read -r span began ended answered <"$record/span"
  # The ends lie between the key and the script's sight of the figure.
  awk -v p="$pressed" -v b="$began" -v e="$ended" -v s="$seen" 'BEGIN { exit !(p < b && b < e && e <= s) }' ||
    e2e_fail "the span $began to $ended does not lie between the key ($pressed) and its sight ($seen)"
  tmux -L "$E2E_SOCKET" pipe-pane -t e2e
  e2e_press_until x e2e_ended
  e2e_expect_exit 0
  [ "$(stat -c %s "$E2E_DIR/system/msx.bin")" = $((6275 * 115)) ] || e2e_fail "msx.bin does not hold 6,275 games"
  printf '%s %s' "$span" "$answered"
}

steadies=()
fasts=()
answers=()
memories=()
writes=()
scripteds=()
for _ in 1 2 3 4 5; do
  # The baselines in the same rounds, so that a busy moment of the machine
  # weighs on all of them alike.
  memories+=("$("$figures" memory)")
  writes+=("$("$figures" writes)")
  scripteds+=("$("$figures" scripted)")
  got=$(E2E_REAL_STEADY=1 terminal_run) || exit 1
  steadies+=("${got% *}")
  answers+=("${got#* }")
  got=$(E2E_REAL_STEADY=0 terminal_run) || exit 1
  fasts+=("${got% *}")
done
median_of() { printf '%s\n' "$@" | sort -n | sed -n 3p; }
memory=$(median_of "${memories[@]}")
written=$(median_of "${writes[@]}")
scripted=$(median_of "${scripteds[@]}")
steady=$(median_of "${steadies[@]}")
fast=$(median_of "${fasts[@]}")
answer=$(median_of "${answers[@]}")
printf 'time of day %s times the real rate; medians of 5\n' "$E2E_SPEED"
# Each median, its ratios, and the five rounds' figures in their order.
awk -v m="$memory" -v w="$written" -v s="$scripted" -v t="$steady" -v f="$fast" -v a="$answer" \
  -v ms="${memories[*]}" -v ws="${writes[*]}" -v ss="${scripteds[*]}" \
  -v ts="${steadies[*]}" -v fs="${fasts[*]}" 'BEGIN {
  printf "in-memory merge and sort: %s s (%s)\n", m, ms
  printf "the same with the writes the run must make: %s s, %.2f times memory (%s)\n", w, w / m, ws
  printf "terminal run (Yes to Done.), steady clock real: %s s, %.2f times memory, %.2f times with writes (%s)\n", t, t / m, t / w, ts
  printf "  of which the key to the first picture of its Yes: %.1f ms\n", a * 1000
  printf "terminal run, steady clock fast as well: %s s, %.2f times memory, %.2f times with writes (%s)\n", f, f / m, f / w, fs
  printf "the whole program without a terminal (scripted console): %s s, %.2f times memory, %.2f times with writes (%s)\n", s, s / m, s / w, ss }'
