# Sourced by the test scripts (POSIX sh): a folder of the run's own under
# /tmp that goes even when the run is ended by KILL (ctest's time-out), which
# runs no trap. As the test programs' lock folders do, the run holds an flock
# on its folder, through descriptor 9, for its life and that of everything it
# starts (they inherit the descriptor); each run first removes the folders of
# its kind that nobody holds: their runs are gone.
#
# own_folder PREFIX: sets own_folder_path to a new folder /tmp/PREFIX??????
# (mode 0700) held so; false when none could be had. The caller still removes
# it on a normal end. A test of the sweep names another folder than /tmp in
# NORVASH_OWN_FOLDER_BASE, so that the runs other tests start meanwhile
# cannot sweep its folders first.
own_folder() {
  _own_base=${NORVASH_OWN_FOLDER_BASE:-/tmp}/$1
  for _own_old in "$_own_base"*; do
    # Only this user's folders, not links. The sweep holds the lock while it
    # removes, so a run cannot take a folder that is going.
    [ -d "$_own_old" ] && [ ! -L "$_own_old" ] && [ -O "$_own_old" ] || continue
    flock -n "$_own_old" rm -rf "$_own_old" 2>/dev/null
  done
  own_folder_path=
  _own_try=0
  while [ "$_own_try" -lt 16 ]; do
    _own_try=$((_own_try + 1))
    _own_new=$(mktemp -d "${_own_base}XXXXXX") || return 1
    # Held, and still the folder its name gives: another run's sweep may
    # have taken it between its making and its locking (then one more).
    if { command exec 9<"$_own_new"; } 2>/dev/null; then
      if flock -n 9 && [ "$(stat -c %d:%i "$_own_new" 2>/dev/null)" = "$(stat -L -c %d:%i /dev/fd/9)" ]; then
        own_folder_path=$_own_new
        return 0
      fi
      exec 9<&-
    fi
  done
  return 1
}
