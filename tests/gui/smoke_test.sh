#!/bin/bash
# Smoke test of the real GTK program (a test build that prints "valdrin: ready"
# and one line per IPC answer). Runs itself under xvfb-run and dbus-run-session
# with HOME and XDG_* in a temporary folder. Leaves shot.png (the window) and
# the program's output in the artifacts folder.
# Usage: smoke_test.sh <valdrin_test_build> <valdrin_gui_send_close> <artifacts folder>
set -u
program=$1 send_close=$2 artifacts=$3

here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/harness.sh"
gui_private_desktop valdrin-gui-smoke "$artifacts" "$0" "$@"

out=$artifacts/first.out err=$artifacts/first.err
VALDRIN_TEST_PAGE_SCRIPT=$(cat "$here/page_probe.js") "$program" >"$out" 2>"$err" &
first=$!
check "the page loads from the embedded assets" wait_for 60 grep -q '^valdrin: ready valdrin://localhost/index.html' "$out"
check "the page's first IPC call is answered" wait_for 30 grep -q '^valdrin: ipc remember_settings ok null' "$out"
check "the main window is shown" wait_for 10 is_visible
check "the page's probe has reported" wait_for 30 grep -q '^valdrin: eval ' "$out"
check "the bridge answers, rejects and refuses as it should" /usr/bin/python3 "$here/check_probe.py" "$out"
dialog_window() { xdotool search --onlyvisible --name '^Open file$' 2>/dev/null | head -1; }
has_dialog() { [ -n "$(dialog_window)" ]; }
check "plugin:dialog|open shows the file dialog" wait_for 20 has_dialog
dialog=$(dialog_window)
xdotool windowfocus --sync "${dialog:-0}" 2>/dev/null
xdotool key Escape
check "cancelling it answers null" wait_for 10 grep -q '^valdrin: ipc plugin:dialog|open ok null' "$out"
# A search that meets the dialog while it is being destroyed finds nothing.
no_dialog() { ! has_dialog; }
wait_for 10 no_dialog
wait_for 10 is_visible
window=$(visible_window)
geometry=$(xdotool getwindowgeometry "${window:-0}" 2>/dev/null)
check "the window is 1200 x 860" grep -q 'Geometry: 1200x860' <<<"$geometry"

painted() {  # text drawn with anti-aliasing gives the window many colours
  local colours
  import -window root "$artifacts/shot.png" 2>/dev/null || return 1
  colours=$(convert "$artifacts/shot.png" -crop 1200x800+40+0 -format %k info: 2>/dev/null)
  [ "${colours:-0}" -gt 50 ]
}
check "the screenshot shows the painted page" wait_for 30 painted

"$send_close" "${window:-0}"
check "closing the window hides it" wait_for 10 is_hidden
check "the first instance keeps running" kill -0 $first

timeout 20 "$program" --ignored-argument >"$artifacts/second.out" 2>"$artifacts/second.err"
check "a second launch exits with 0" test $? -eq 0
check "the second launch creates no window" test ! -s "$artifacts/second.out"
check "the first instance shows its window again" wait_for 10 is_visible

kill $first; wait $first 2>/dev/null

VALDRIN_TEST_FAIL_CONTEXT=1 VALDRIN_TEST_INSTANCE="$VALDRIN_TEST_INSTANCE-fail" \
  timeout 20 "$program" >"$artifacts/failed.out" 2>"$artifacts/failed.err"
check "a failed context exits with 101" test $? -eq 101
check "and says so on stderr" grep -q 'failed during its creation' "$artifacts/failed.err"

echo "screenshot: $artifacts/shot.png"
[ $failures -eq 0 ]
