# shellcheck shell=sh
# Part of msx.bat: the machine the game plays on, from the settings table
# machines.tsv or the menu's choice.

# The machine the settings name: the first character the kind, the second
# the region. The first of a kind's machines whose configuration openMSX has
# is taken (the free C-BIOS ones first); where none is installed, the first,
# and openMSX says which of its system ROMs is missing.
machine_installed() {
  for folder in "${OPENMSX_USER_DATA:-${HOME:-}/.openMSX/share}" "${OPENMSX_SYSTEM_DATA:-/usr/share/openmsx}"; do
    if [ -f "$folder/machines/$1.xml" ] || [ -f "$folder/machines/$1/hardwareconfig.xml" ]; then return 0; fi
  done
  return 1
}
choose_machine() {
  machine=$1
  for candidate in "$@"; do
    if machine_installed "$candidate"; then
      machine=$candidate
      return 0
    fi
  done
}

# The machine and the extension to hand openMSX ($machine and $extension,
# empty for none), and how the Playing screen names them ($machine_name).
find_machine() {
  kind=${settings%"${settings#?}"}
  region=${settings#?}
  region=${region%"${region#?}"}
  # The row of the settings in machines.tsv, the settings table beside
  # msx.bat (in the front-end directory, or in the install's program folder):
  # the kind and region, else the kind with * for any region.
  case $0 in
    */*) table=${0%/*}/machines.tsv ;;
    *) table=machines.tsv ;;
  esac
  [ -r "$table" ] || cannot "the settings table $table is missing"
  tab=$(printf '\t')
  machines=
  kind_machines=
  while IFS=$tab read -r type row_settings _ row_machines; do
    [ "$type" = machine ] || continue
    if [ "$row_settings" = "$kind$region" ]; then
      machines=$row_machines
      break
    fi
    [ "$row_settings" != "$kind*" ] || kind_machines=$row_machines
  done <"$table"
  [ -n "$machines" ] || machines=$kind_machines
  machine=
  extension=
  if [ -n "$chosen_machine" ]; then
    # The menu's choice: configuration names of openMSX's folders, never an
    # option nor a path.
    unescape "$chosen_machine"
    machine=$unescaped
    unescape "$chosen_extension"
    extension=$unescaped
    for name in "$machine" "$extension"; do
      case $name in -* | */* | *"$newline"*) cannot "$chosen names a machine openMSX could misread" ;; esac
    done
  else
    # The names hold no blank nor pattern character: one word each.
    # shellcheck disable=SC2086
    [ -z "$machines" ] || choose_machine $machines
  fi
  machine_name=${machine:-"openMSX's default machine"}
  [ -z "$extension" ] || machine_name="$machine_name with $extension"
}
