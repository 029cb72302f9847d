# Sourced by the GUI tests. gui_private_desktop runs the calling script again
# under xvfb-run and dbus-run-session with HOME and XDG_* in a temporary
# folder, and returns only inside that run; check and wait_for are what the
# tests are written in; visible_window finds the main window.

gui_private_desktop() {  # gui_private_desktop <instance name> <artifacts> <script> <args...>
  [ "${VALDRIN_GUI_INNER:-}" = 1 ] && return 0
  local instance=$1 artifacts=$2 script=$3 scratch code
  shift 3
  # A file left by an earlier run would satisfy a wait before its writer starts.
  rm -rf "$artifacts"
  mkdir -p "$artifacts"
  scratch=$(mktemp -d)
  (
    export HOME=$scratch/home XDG_CACHE_HOME=$scratch/home/.cache \
           XDG_DATA_HOME=$scratch/home/.local/share XDG_CONFIG_HOME=$scratch/home/.config \
           XDG_RUNTIME_DIR=$scratch/run NO_AT_BRIDGE=1
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
    export VALDRIN_GUI_INNER=1 VALDRIN_TEST_INSTANCE="$instance-$$"
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$script" "$@"
  )
  code=$?
  rm -rf "$scratch"
  exit $code
}

failures=0
check() {  # check <description> <command...>
  local what=$1; shift
  if "$@"; then echo "ok - $what"; else echo "not ok - $what"; failures=$((failures + 1)); fi
}
wait_for() {  # wait_for <seconds> <command...>
  local until=$((SECONDS + $1)); shift
  while [ $SECONDS -lt $until ]; do "$@" && return 0; sleep 0.2; done
  return 1
}
visible_window() { xdotool search --onlyvisible --name '^ValdRIN$' 2>/dev/null | head -1; }
is_visible() { [ -n "$(visible_window)" ]; }
is_hidden() { [ -z "$(visible_window)" ]; }
