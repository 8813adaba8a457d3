# shellcheck shell=sh
# Part of msx.bat: the medium openMSX is handed, a copy where it must be one,
# checked against what the menu saw, and the further disks of a set.
#
# A disk image or a tape is handed to openMSX as a copy in system/, removed
# when openMSX has ended, so that the user's file is never written to; a
# set's disks are copied all, and $swap_key_name puts the next one in drive A.

# The ROM is no longer what the menu saw (zipcopy.exe's status 2): the
# menu's record of roms/ goes, so that it looks at every file again.
changed() {
  forget_copy
  rm -f system/roms.bin system/roms.old system/load.bin
  say_and_wait "The ROM of $title has changed since the menu looked at roms/; the menu will look at roms/ again"
}

find_zipcopy() {
  [ -z "$zipcopy" ] || return 0
  # The front-end directory's own first, then the one beside msx.bat (the
  # install's program folder), then PATH.
  zipcopy=./zipcopy.exe
  [ -x "$zipcopy" ] || zipcopy=$(dirname -- "$0")/zipcopy.exe
  [ -x "$zipcopy" ] || zipcopy=$(command -v zipcopy.exe) ||
    refuse "zipcopy.exe, which copies a zip member out and checks a ROM, is not here"
}
# copy_out FILE MEMBER FOLDER [INDEX SHA1]: the copy of FILE (of its
# MEMBER, when one is named: the member of INDEX, checked against SHA1, when
# both are given) in FOLDER, named as it is (other bytes as "_"), in $copied.
copy_out() {
  [ -d "$3" ] || mkdir -- "$3" || refuse "no copy of it could be made in system/"
  if [ -n "$2" ]; then source_name=$2; else source_name=$1; fi
  name=$(printf '%s' "${source_name##*/}" | LC_ALL=C tr -c 'A-Za-z0-9._-' '_')
  # Never "." or "..", nor a hidden name.
  case $name in '' | .*) name=member$name ;; esac
  if [ "${#name}" -gt 100 ]; then
    ending=
    case $name in *.*) ending=.${name##*.} ;; esac
    [ "${#ending}" -le 10 ] || ending=
    name=$(printf "%.$((100 - ${#ending}))s" "$name")$ending
  fi
  copied=$3/$name
  if [ -n "$2" ]; then
    find_zipcopy
    zip_index=${4-}
    zip_sha1=${5-}
    set -- "$1" "$2" "$copied"
    [ -z "$zip_index" ] || [ -z "$zip_sha1" ] || set -- "$@" "$zip_index" "$zip_sha1"
    why=$("$zipcopy" "$@" 2>&1)
    copied_status=$?
    [ "$copied_status" -ne 2 ] || changed
    if [ "$copied_status" -ne 0 ]; then
      forget_copy
      why=$(printf '%s' "$why" | head -n 1)
      cannot "its member could not be copied out of the zip ($(printable "${why#zipcopy.exe: }"))"
    fi
  elif ! cp -- "$1" "$copied" 2>/dev/null; then
    forget_copy
    cannot "it could not be copied to system/"
  fi
}
# refuse WHY: the copies made so far removed, msx.bat says why it cannot.
refuse() {
  forget_copy
  cannot "$1"
}

# The game's own medium, in $cart: a member of a zip, a disk or a tape as a
# copy, named as the member or the file is (other bytes as "_", and cut to
# 100 bytes with its ending kept, well below what a file name may be), in a
# new folder of its own in system/ ($copy_dir). A plain ROM file is checked
# where it is.
prepare_media() {
  cart=$rom
  zipcopy=
  if [ -n "$member" ] || [ "$media" != cartridge ]; then
    copy_folder=media
    [ "$media" != cartridge ] || copy_folder=zip-member
    copy_dir=$(mktemp -d "system/$copy_folder.XXXXXX" 2>/dev/null) ||
      cannot "no copy of it could be made in system/"
  fi
  if [ -n "$copy_dir" ]; then
    copy_out "$rom" "$member" "$copy_dir" "$index" "$sha1"
    cart=$copied
  fi
  # A plain file, where it is or as its copy, must still be what the menu saw.
  if [ -z "$member" ] && [ -n "$sha1" ]; then
    find_zipcopy
    why=$("$zipcopy" --check "$cart" "$sha1" 2>&1)
    checked=$?
    [ "$checked" -ne 2 ] || changed
    if [ "$checked" -ne 0 ]; then
      forget_copy
      why=$(printf '%s' "$why" | head -n 1)
      cannot "its ROM file could not be read ($(printable "${why#zipcopy.exe: }"))"
    fi
  fi
}

# The further disks of a set, each checked as the first, copied beside it;
# a script of openMSX's Tcl binds the swap key to the next one. $disks is
# how many the set has.
copy_further_disks() {
  disks=1
  if [ "$media" = disk ] && [ -n "$more_disks" ]; then
    tcl_disks="{$cart}"
    tab=$(printf '\t')
    while IFS= read -r disk_line; do
      [ -n "$disk_line" ] || continue
      unescape "${disk_line%%"$tab"*}"
      disk_file=$unescaped
      disk_member=
      case $disk_line in *"$tab"*)
        unescape "${disk_line#*"$tab"}"
        disk_member=$unescaped
        ;;
      esac
      case $disk_file in roms/?*) ;; *) refuse "a disk that $chosen names is not under roms/" ;; esac
      if outside "$disk_file"; then refuse "a disk that $chosen names is not under roms/"; fi
      [ -f "$disk_file" ] || refuse "there is no file in roms/ for its disk $((disks + 1))"
      disks=$((disks + 1))
      copy_out "$disk_file" "$disk_member" "$copy_dir/$disks"
      tcl_disks="$tcl_disks {$copied}"
    done <<DISKS
$more_disks
DISKS
    # The copies' names hold only letters, digits and "._-/": safe in braces.
    cat >"$copy_dir/swap.tcl" <<SCRIPT
set bramble_disks [list $tcl_disks]
set bramble_disk 0
proc bramble_next_disk {} {
  global bramble_disks bramble_disk
  set bramble_disk [expr {(\$bramble_disk + 1) % [llength \$bramble_disks]}]
  diska [lindex \$bramble_disks \$bramble_disk]
  catch {message "Drive A: disk [expr {\$bramble_disk + 1}] of [llength \$bramble_disks]"}
}
bind $swap_key bramble_next_disk
SCRIPT
  fi
}
