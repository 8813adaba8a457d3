#!/bin/bash
# The installed zipcopy.exe under address-space limits (ulimit -v), in steps
# of 4 KB over the 4 MB above the smallest limit at which the dynamic loader
# can start it, and at 100 MB: in each of its three ways (a member by index
# with its SHA1, a member by name, a plain file checked) it ends with its own
# line or with the whole copy, never with a signal. Short of memory, libzip
# says "Malloc failure" and the message built around it needed memory too.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
e2e_have python3 "the zipcopy memory sweep" || e2e_pass

zipcopy=$E2E_DIR/zipcopy.exe
work=$E2E_WORK/sweep
mkdir -p "$work"
cd "$work" || e2e_fail "cd"
python3 - <<'EOF' || e2e_fail "making the archive"
import os, zipfile
rom = os.urandom(32768)
open("GAME.ROM", "wb").write(rom)
with zipfile.ZipFile("game.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("GAME.ROM", rom)
EOF
sha1=$(sha1sum GAME.ROM | cut -c1-40)

# run LIMIT WAY: the outcome at that limit, one line: "LIMIT WAY STATUS LINE".
run() {
  local limit=$1 way=$2 status
  rm -f copy err
  case $way in
    index) (ulimit -v "$limit"; exec "$zipcopy" game.zip GAME.ROM copy 0 "$sha1") 2>err ;;
    name) (ulimit -v "$limit"; exec "$zipcopy" game.zip GAME.ROM copy) 2>err ;;
    check) (ulimit -v "$limit"; exec "$zipcopy" --check GAME.ROM "$sha1") 2>err ;;
  esac
  status=$?
  printf '%s %s %s %s\n' "$limit" "$way" "$status" "$(head -n 1 err | cut -c1-60)"
  # A copy said to be whole is the member's bytes; a failed one is gone.
  if [ "$way" != check ]; then
    if [ "$status" -eq 0 ]; then
      cmp -s copy GAME.ROM || e2e_fail "ulimit -v $limit, $way: the copy is not the member"
    elif [ -e copy ] && [ "$status" -ne 127 ]; then
      e2e_fail "ulimit -v $limit, $way: a failed copy was left behind"
    fi
  fi
}

# The lowest limit the loader starts it at, in steps of 64 KB.
lowest=
for limit in $(seq 4000 64 60000); do
  read -r _ _ status _ <<<"$(run "$limit" name)"
  if [ "$status" -ne 127 ]; then
    lowest=$((limit - 64))
    break
  fi
done
[ -n "$lowest" ] || e2e_fail "zipcopy.exe did not start below 60 MB"

results=$work/results
: >"$results"
for limit in $(seq "$lowest" 4 "$((lowest + 4000))") 100000; do
  for way in index name check; do run "$limit" "$way" >>"$results"; done
done
# 127 is the loader's own failure (no room for the libraries), below the
# program; every other failure is zipcopy.exe's own line.
awk '$3 > 128 || ($3 != 0 && $3 != 127 && $4 != "zipcopy.exe:") { print "ulimit -v " $0; bad = 1 } END { exit bad }' \
  "$results" >&2 || e2e_fail "zipcopy.exe ended with a signal or without its own line"
for way in index name check; do
  grep -q "^100000 $way 0 " "$results" || e2e_fail "$way: did not succeed at 100 MB"
done
grep -q 'not enough memory' "$results" || e2e_fail "no limit met zipcopy.exe's not-enough-memory line"
e2e_log "from $lowest KB: $(awk '{ print $2, $3 }' "$results" | sort | uniq -c | tr -s ' \n' ' ')"
e2e_pass
