# shellcheck shell=sh
# Part of msx.bat: the game's machine state, saved when openMSX quits and
# loaded again to continue.

# The game's machine state, kept when openMSX quits: openMSX is handed a Tcl
# script whose "after quit" hook saves the state and a picture of the screen
# (with -raw: a plain screenshot can crash openMSX as it ends) under
# system/states, named by the game's SHA1, each written under a new name
# and renamed into place. To continue, the script loads the saved state at
# the start, the cartridge's folder lent to openMSX's file pool meanwhile
# (the state names the copy of a zip member by a path that is gone); a state
# openMSX cannot load leaves its reason in SHA1.bad and the game starts
# afresh on the machine find_machine chose. The paths reach the script
# through the environment, never as part of its text.
session=
forget_session() {
  [ -n "$session" ] || return 0
  rm -f -- "$session"
  session=
}
# keep_state: the script in $session (empty when there is none to hand).
keep_state() {
  state_id=$(printf '%s' "$key" | tr 'A-F' 'a-f')
  case $state_id in
    *[!0-9a-f]*) state_id= ;;
    ????????????????????????????????????????) ;;
    *) state_id= ;;
  esac
  [ -n "$state_id" ] || return 0
  mkdir -p system/states 2>/dev/null || return 0
  session=$(mktemp system/session.XXXXXX.tcl 2>/dev/null) || {
    session=
    return 0
  }
  BRAMBLE_STATE=$PWD/system/states/$state_id
  export BRAMBLE_STATE
  if [ -n "$resume" ] && [ -f "system/states/$state_id.oms" ]; then
    BRAMBLE_CONTINUE=$BRAMBLE_STATE
    BRAMBLE_CONTINUE_FAILED=$BRAMBLE_STATE.bad
    case $cart in */*) BRAMBLE_POOL=$PWD/${cart%/*} ;; *) BRAMBLE_POOL=$PWD ;; esac
    export BRAMBLE_CONTINUE BRAMBLE_CONTINUE_FAILED BRAMBLE_POOL
    rm -f -- "$BRAMBLE_CONTINUE_FAILED"
  fi
  cat >"$session" <<'TCL'
if {[info exists env(BRAMBLE_CONTINUE)]} {
  set bramble_pool $::__filepool
  lappend ::__filepool [list -path $env(BRAMBLE_POOL) -types {rom disk tape}]
  if {[catch {loadstate $env(BRAMBLE_CONTINUE)} bramble_why]} {
    set bramble_out [open $env(BRAMBLE_CONTINUE_FAILED) w]
    puts $bramble_out $bramble_why
    close $bramble_out
  }
  set ::__filepool $bramble_pool
}
after quit {
  savestate $env(BRAMBLE_STATE).new
  screenshot -raw $env(BRAMBLE_STATE).new.png
  file rename -force $env(BRAMBLE_STATE).new.oms $env(BRAMBLE_STATE).oms
  file rename -force $env(BRAMBLE_STATE).new.png $env(BRAMBLE_STATE).png
}
TCL
}
