#!/bin/bash
# Each installed program under address-space limits (ulimit -v) from the
# smallest at which the dynamic loader can start it up to 100 MB, in a real
# terminal: it ends normally (as at 100 MB) or with its standard failure
# report, never with a signal, a hang or a message of its own or of a
# library's. Every 100 KB is visited where the outcome changes and in the
# 2 MB above, a grid of limits elsewhere.
# Nothing runs before main that could fail (no static object that allocates),
# memory that runs out later ends in the report's "Out of memory", not in an
# abort inside a throw, and where memory runs out before the program's
# screen is up (or inside ncurses, which would end the process itself) the
# report is one made ready at the start of main.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_have python3 "the memory sweep" || e2e_pass

# sweep PROGRAM WORD MODULE STATUS: the outcome at each limit the search
# visits, checked; MODULE is the name in PROGRAM's failure report, STATUS its
# exit status after one.
# memory_limit.py finds where the loader starts the program and where its
# outcome last differs from the one at 100 MB (where memory runs short during
# the start), each to 100 KB, and visits every 100 KB from the first up to
# 2 MB above the second, besides a grid from 2 MB to 100 MB; see its search().
sweep() {
  local program=$1 word=$2 module=$3 status=$4 must_meet=${5:-yes} out lowest
  out=$(python3 "$(dirname "$0")/memory_limit.py" "$E2E_DIR" "$program" "$word") ||
    e2e_fail "$program: the sweep itself failed"
  # The loader's own failures come at the bottom; the sweep counts from the
  # first limit above the last of them.
  lowest=$(printf '%s\n' "$out" | awk '$2 == "loader" { last = $1 } END { print last + 0 }')
  printf '%s\n' "$out" | awk -v lowest="$lowest" -v program="$program" '
    $1 > lowest && ($2 == "signal" || $2 == "hang" || $2 == "loader") { print program ": ulimit -v " $0; bad = 1 }
    END { exit bad }' >&2 || e2e_fail "$program ended with a signal, hung or failed to load above the loader's limit"
  # Above it, every run ends as at 100 MB (without a report there) or in
  # PROGRAM's own failure report with its exit status.
  printf '%s\n' "$out" | awk -F '\t' -v lowest="$lowest" -v program="$program" -v module="$module" -v status="$status" '
    { split($1, f, " "); limit[NR] = f[1]; ended[NR] = f[2] " " f[3]; report[NR] = (f[4] == "report"); line[NR] = $2
      if (f[1] == 100000) reference = NR }
    END {
      for (n = 1; n <= NR; n++) {
        if (limit[n] + 0 <= lowest || ended[n] == "loader ") continue
        if (report[n]) ok = ended[n] == "exit " status && index(line[n], " in module " module) > 0
        else ok = !report[reference] && ended[n] == ended[reference]
        if (!ok) { print program ": ulimit -v " limit[n] " KB: " ended[n] (report[n] ? " report" : "") ": " line[n]; bad = 1 }
      }
      exit bad
    }' >&2 || e2e_fail "$program ended neither as at 100 MB nor in its own failure report above the loader's limit"
  printf '%s\n' "$out" | grep -q '^100000 exit 0' || e2e_fail "$program did not end normally at 100 MB: $(printf '%s\n' "$out" | tail -1)"
  # The band was visited whole: every 100 KB from the loader's limit to 2 MB
  # above the last outcome unlike the one at 100 MB (how the run ended, and
  # whether its last line speaks of memory).
  printf '%s\n' "$out" | awk -F '\t' -v lowest="$lowest" -v program="$program" '
    { split($1, f, " "); outcome[f[1]] = f[2] " " f[3] " " f[4] (tolower($2) ~ /memory|bad_alloc/ ? " short" : "") }
    END {
      for (limit in outcome) if (limit + 0 > lowest && outcome[limit] != outcome[100000] && limit + 0 > last) last = limit + 0
      top = (last > lowest ? last : lowest + 100) + 2000
      if (top > 100000) top = 100000
      for (limit = lowest + 100; limit <= top; limit += 100)
        if (!(limit in outcome)) { print program ": ulimit -v " limit " KB was not visited"; bad = 1 }
      exit bad
    }' >&2 || e2e_fail "$program: the sweep left out limits of the band above the loader's limit"
  [ "$must_meet" = no ] || printf '%s\n' "$out" | grep -q "report	Out of memory in module $module" ||
    e2e_fail "$program: no limit met its out-of-memory report"
  e2e_log "$program ($word): $(printf '%s\n' "$out" | awk -v lowest="$lowest" '$1 > lowest' | wc -l) limits from $((lowest + 100)) KB to 100 MB: $(printf '%s\n' "$out" | awk -F '\t' -v lowest="$lowest" '{ split($1, f, " ") } f[1] > lowest { print f[2], f[3], f[4] }' | sort | uniq -c | tr -s ' \n' ' ')"
}

# The four sweeps at once: their runs mostly wait for the programs' own
# pauses, and each works in copies of the front-end of its own.
pids=()
sweep update.exe - UPDATE 0 & pids+=($!)       # no control file: the banner, then the failure report
# The refusal screen needs little more than the program's start: the band
# where memory runs short after the loader may fall between two steps. The
# sweep above meets update.exe's report.
sweep update.exe exit UPDATE 0 no & pids+=($!)    # the refusal screen
sweep launcher exit LAUNCHER 0 & pids+=($!)    # the cycle's last turn
sweep loader.exe loader LOADER 1 & pids+=($!)  # the menu, left with F10
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ "$failed" = 0 ] || e2e_fail "a sweep failed (its lines above)"

e2e_pass
