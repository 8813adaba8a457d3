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

# Fine steps where memory runs short during the start, coarser ones above.
mapfile -t limits < <(seq 4000 100 9000; seq 10000 1000 16000; seq 24000 12000 96000; echo 100000)

# sweep PROGRAM WORD: the outcome at each limit, checked.
sweep() {
  local program=$1 word=$2 out lowest
  out=$(python3 "$(dirname "$0")/memory_limit.py" "$E2E_DIR" "$program" "$word" "${limits[@]}") ||
    e2e_fail "$program: the sweep itself failed"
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

sweep update.exe -       # no control file: the banner, then the failure report
sweep update.exe exit    # the refusal screen
sweep launcher exit      # the cycle's last turn
sweep loader.exe loader  # the menu, left with Esc

e2e_pass
