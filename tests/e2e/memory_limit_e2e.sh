#!/bin/bash
# Each installed program under address-space limits (ulimit -v) from the
# smallest at which the dynamic loader can start it up to 100 MB, in a real
# terminal: it ends with its own message or normally, never with a signal.
# Every 100 KB is visited where the outcome changes and in the 2 MB above, a
# grid of limits elsewhere.
# Nothing runs before main that could fail (no static object that allocates),
# and memory that runs out later ends in the program's own "not enough
# memory" path, not in an abort inside a throw.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_have python3 "the memory sweep" || e2e_pass

# sweep PROGRAM WORD: the outcome at each limit the search visits, checked.
# memory_limit.py finds where the loader starts the program and where its
# outcome last differs from the one at 100 MB (where memory runs short during
# the start), each to 100 KB, and visits every 100 KB from the first up to
# 2 MB above the second, besides a grid from 2 MB to 100 MB; see its search().
sweep() {
  local program=$1 word=$2 out lowest
  out=$(python3 "$(dirname "$0")/memory_limit.py" "$E2E_DIR" "$program" "$word") ||
    e2e_fail "$program: the sweep itself failed"
  # The loader's own failures come at the bottom; the sweep counts from the
  # first limit above the last of them.
  lowest=$(printf '%s\n' "$out" | awk '$2 == "loader" { last = $1 } END { print last + 0 }')
  printf '%s\n' "$out" | awk -v lowest="$lowest" -v program="$program" '
    $1 > lowest && ($2 == "signal" || $2 == "hang" || $2 == "loader") { print program ": ulimit -v " $0; bad = 1 }
    END { exit bad }' >&2 || e2e_fail "$program ended with a signal, hung or failed to load above the loader's limit"
  printf '%s\n' "$out" | grep -q '^100000 exit 0' || e2e_fail "$program did not end normally at 100 MB: $(printf '%s\n' "$out" | tail -1)"
  # The band was visited whole: every 100 KB from the loader's limit to 2 MB
  # above the last outcome unlike the one at 100 MB (how the run ended, and
  # whether its last line speaks of memory).
  printf '%s\n' "$out" | awk -F '\t' -v lowest="$lowest" -v program="$program" '
    { split($1, f, " "); outcome[f[1]] = f[2] " " f[3] (tolower($2) ~ /memory|bad_alloc/ ? " short" : "") }
    END {
      for (limit in outcome) if (limit + 0 > lowest && outcome[limit] != outcome[100000] && limit + 0 > last) last = limit + 0
      top = (last > lowest ? last : lowest + 100) + 2000
      if (top > 100000) top = 100000
      for (limit = lowest + 100; limit <= top; limit += 100)
        if (!(limit in outcome)) { print program ": ulimit -v " limit " KB was not visited"; bad = 1 }
      exit bad
    }' >&2 || e2e_fail "$program: the sweep left out limits of the band above the loader's limit"
  printf '%s\n' "$out" | grep -q "$program: not enough memory\|not enough memory" ||
    e2e_log "$program: no limit met its own not-enough-memory message"
  e2e_log "$program ($word): $(printf '%s\n' "$out" | awk -v lowest="$lowest" '$1 > lowest' | wc -l) limits from $((lowest + 100)) KB to 100 MB: $(printf '%s\n' "$out" | awk -v lowest="$lowest" '$1 > lowest { print $2, ($2 == "exit" ? $3 : "") }' | sort | uniq -c | tr -s ' \n' ' ')"
}

# The four sweeps at once: their runs mostly wait for the programs' own
# pauses, and each works in copies of the front-end of its own.
pids=()
sweep update.exe - & pids+=($!)       # no control file: the banner, then the failure report
sweep update.exe exit & pids+=($!)    # the refusal screen
sweep launcher exit & pids+=($!)      # the cycle's last turn
sweep loader.exe loader & pids+=($!)  # the menu, left with F10
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || e2e_fail "a sweep failed (its lines above)"

e2e_pass
