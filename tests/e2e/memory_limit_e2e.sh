#!/bin/bash
# Each installed program under address-space limits (ulimit -v) from the
# smallest at which the dynamic loader can start it up to 100 MB, in a real
# terminal: it ends with its own message or normally, never with a signal.
# Nothing runs before main that could fail (no static object that allocates),
# and memory that runs out later ends in the program's own "not enough
# memory" path, not in an abort inside a throw.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_have python3 "the memory sweep" || e2e_pass

# sweep PROGRAM WORD: the outcome at each limit, checked. A first pass in
# steps of 1 MB finds where the loader starts the program; a second one, in
# steps of 100 KB, goes over the 4 MB above that, where memory runs short
# during the start.
sweep() {
  local program=$1 word=$2 out lowest
  local -a coarse fine
  mapfile -t coarse < <(seq 4000 1000 100000)
  out=$(python3 "$(dirname "$0")/memory_limit.py" "$E2E_DIR" "$program" "$word" "${coarse[@]}") ||
    e2e_fail "$program: the sweep itself failed"
  lowest=$(printf '%s\n' "$out" | awk '$2 == "loader" { last = $1 } END { print last + 0 }')
  mapfile -t fine < <(seq "$((lowest + 100))" 100 "$((lowest + 4000))")
  out=$(printf '%s\n' "$out"
    python3 "$(dirname "$0")/memory_limit.py" "$E2E_DIR" "$program" "$word" "${fine[@]}") ||
    e2e_fail "$program: the sweep itself failed"
  out=$(printf '%s\n' "$out" | sort -n -k1,1)
  # The loader's own failures come at the bottom; the sweep counts from the
  # first limit above the last of them.
  lowest=$(printf '%s\n' "$out" | awk '$2 == "loader" { last = $1 } END { print last + 0 }')
  printf '%s\n' "$out" | awk -v lowest="$lowest" -v program="$program" '
    $1 > lowest && ($2 == "signal" || $2 == "hang" || $2 == "loader") { print program ": ulimit -v " $0; bad = 1 }
    END { exit bad }' >&2 || e2e_fail "$program ended with a signal, hung or failed to load above the loader's limit"
  printf '%s\n' "$out" | grep -q '^100000 exit 0' || e2e_fail "$program did not end normally at 100 MB: $(printf '%s\n' "$out" | tail -1)"
  printf '%s\n' "$out" | grep -q "$program: not enough memory\|not enough memory" ||
    e2e_log "$program: no limit met its own not-enough-memory message"
  e2e_log "$program ($word): from $((lowest + 100)) KB to 100 MB: $(printf '%s\n' "$out" | awk -v lowest="$lowest" '$1 > lowest { print $2, ($2 == "exit" ? $3 : "") }' | sort | uniq -c | tr -s ' \n' ' ')"
}

# The four sweeps at once: their runs mostly wait for the programs' own
# pauses, and each works in copies of the front-end of its own.
pids=()
sweep update.exe - & pids+=($!)       # no control file: the banner, then the failure report
sweep update.exe exit & pids+=($!)    # the refusal screen
sweep launcher exit & pids+=($!)      # the cycle's last turn
sweep loader.exe loader & pids+=($!)  # the menu, left with Esc
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || e2e_fail "a sweep failed (its lines above)"

e2e_pass
