#!/bin/bash
# The real tray, hot key, clipboard and notifications of the GTK program (its
# test build) under Xvfb and a private D-Bus session, with a fake
# notification server and a fake tray host (tests/gui/support): Control+Shift+V
# cleans an xclip clipboard and announces it, the tray menu's three items
# work, another program's clipboard is read without handling other events
# meanwhile and within one time limit and one size limit for all of it, a
# clean asked for during a clean is dropped, a notification server that never
# answers holds nothing up, closing the window keeps the process and its
# tray, "Quit" exits 0, and a hot key held by another client stops start-up
# with the hot key's text, on standard error and as a notification.
# Usage: tray_test.sh <valdrin_test_build> <valdrin_gui_send_close>
#                     <valdrin_gui_clipboard_owner> <artifacts folder>
set -u
program=$1 send_close=$2 owner=$3 artifacts=$4

here=$(cd "$(dirname "$0")" && pwd)
source "$here/support/harness.sh"
gui_private_desktop valdrin-gui-tray "$artifacts" "$0" "$@"

# GTK, fontconfig and WebKit keep allocations until exit; under ASan their
# leak report would replace the exit code checked below. Our own code's leaks
# are the headless tests' to find.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
support=$here/support
python=/usr/bin/python3  # the one with python3-dbus
started=()
cleanup() { for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done; }
trap cleanup EXIT
notes=$artifacts/notifications.jsonl
note_count() { grep -c '"summary"' "$notes" 2>/dev/null || echo 0; }
has_notes() { [ "$(note_count)" -ge "$1" ]; }
# The n-th notification as "summary|body".
note() { grep '"summary"' "$notes" | sed -n "$1p" | $python -c 'import json,sys; n=json.load(sys.stdin); print(n["summary"] + "|" + n["body"])'; }
clipboard() { xclip -o -selection clipboard 2>/dev/null; }
# A function, so that wait_for reads the clipboard again on every try.
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
put_text() { printf '%s' "$1" | xclip -i -selection clipboard; wait_for 5 clipboard_is "$1"; }

$python "$support/fake_notifications.py" >"$notes" 2>"$artifacts/notifications.err" &
notifications=$!
started+=($notifications)
$python "$support/fake_watcher.py" >"$artifacts/watcher.out" 2>"$artifacts/watcher.err" &
started+=($!)
check "the fake notification server is up" wait_for 10 grep -q '^ready' "$notes"
check "the fake tray host is up" wait_for 10 grep -q '^ready' "$artifacts/watcher.out"

out=$artifacts/tray.out err=$artifacts/tray.err
# Another program's text is refused past 4 MiB in this run (256 MiB otherwise).
VALDRIN_TEST_CLIPBOARD_LIMIT=4194304 "$program" >"$out" 2>"$err" &
app=$!
started+=($app)
check "the page loads" wait_for 60 grep -q '^valdrin: ready ' "$out"
check "the page reported its settings" wait_for 30 grep -q '^valdrin: ipc remember_settings ok' "$out"
check "the tray icon registers with the host" wait_for 20 grep -q '^registered ' "$artifacts/watcher.out"
read -r _ item_bus item_path < <(grep '^registered ' "$artifacts/watcher.out" | head -1)
menu() { $python "$support/tray_menu.py" "$item_bus" "$item_path" "$@"; }
menu dump >"$artifacts/menu.txt" 2>&1
check "the tray menu holds the three items in order" \
  test "$(grep '^item ' "$artifacts/menu.txt")" = $'item Open valdrin\nitem Clean Clipboard Now\nitem Quit'
check "the tray's tooltip is the product line" grep -qx 'title valdrin — local prompt sanitizer' "$artifacts/menu.txt"

# Control+Shift+V with another window in front of nothing: clean and announce.
put_text 'mail alice@example.com please'
xdotool key ctrl+shift+v
check "the hot key announces one leak" wait_for 10 has_notes 1
check "the notification's title and body" test "$(note 1)" = 'valdrin|1 leak cleaned from your clipboard.'
check "the clipboard holds the cleaned text" test "$(clipboard)" = 'mail [Masked_Email_1] please'
check "the notification carries no icon or action" \
  grep -q '"icon": "", "actions": \[\]' <(grep -m1 '"summary"' "$notes")

# The cleaned text is now our own: it is read back from GTK at once, without
# waiting on the X server for an owner that is busy waiting itself.
xdotool key ctrl+shift+v
check "our own clipboard text is read back" wait_for 5 has_notes 2
check "and is already clean" test "$(note 2)" = 'valdrin|Clipboard is already clean.'

# Another program pastes our text, then copies its own with a NUL byte in it
# from the same window. Such text cannot be converted: the clean stops
# without a notification and leaves the clipboard to that program.
printf 'a\0b h@example.com' >"$artifacts/nul.txt"
"$owner" "$artifacts/nul.txt" >"$artifacts/owner-nul.out" 2>&1 &
nul_owner=$!
started+=($nul_owner)
check "another program pasted our cleaned text and took the clipboard" \
  wait_for 10 grep -qx owned "$artifacts/owner-nul.out"
check "what it pasted" grep -qx 'read mail \[Masked_Email_1\] please' "$artifacts/owner-nul.out"
xdotool key ctrl+shift+v
check "the hot key asks that program for its text" \
  wait_for 10 grep -q '^request UTF8_STRING ' "$artifacts/owner-nul.out"
# The tray answers only once the clean that the hot key started has ended.
menu dump >/dev/null
check "text with a NUL byte gave no notification" test "$(note_count)" = 2
check "and was left in place" test "$(tail -1 "$artifacts/owner-nul.out")" != lost
put_text 'frank@example.com'
menu click 'Clean Clipboard Now'
check "the next notification is the next clean's" wait_for 10 has_notes 3
check "with its own count" test "$(note 3)" = 'valdrin|1 leak cleaned from your clipboard.'

# An owner that never answers, while the hot key is pressed twice more and
# the tray item chosen: the clean gives up within the time limit, shows
# nothing and writes nothing, and what came in meanwhile is dropped.
put_text 'mail dave@example.com'
xdotool key ctrl+shift+v
check "our own write-back again" wait_for 10 has_notes 4
"$owner" --silent >"$artifacts/owner-silent.out" 2>&1 &
silent_owner=$!
started+=($silent_owner)
check "a program that will never answer took the clipboard" \
  wait_for 10 grep -qx owned "$artifacts/owner-silent.out"
requests() { grep -c '^request ' "$artifacts/owner-silent.out"; }
asked() { [ "$(requests)" -ge "$1" ]; }
# A tray host knows the menu already; its click is one call.
read -r menu_path clean_id < <(menu find 'Clean Clipboard Now')
xdotool key ctrl+shift+v
check "the clean asks" wait_for 10 asked 1
xdotool key ctrl+shift+v
xdotool key ctrl+shift+v
menu event "$menu_path" "$clean_id" >"$artifacts/click.out" 2>&1 &
click=$!
check "the tray item is chosen during the clean" wait_for 5 grep -qx sending "$artifacts/click.out"
tray_answers_within() { timeout "$1" $python "$support/tray_menu.py" "$item_bus" "$item_path" dump >/dev/null; }
check "the tray answers again within the clean's limit" tray_answers_within 20
check "the menu choice was delivered" wait $click
check "no notification for a clipboard that could not be read" test "$(note_count)" = 4
check "nothing was written: the silent program still owns the clipboard" \
  test "$(tail -1 "$artifacts/owner-silent.out")" != lost
# Taking the clipboard back also ends that program.
put_text 'erin@example.com'
menu click 'Clean Clipboard Now'
check "the next clean is announced" wait_for 10 has_notes 5
check "with its own count" test "$(note 5)" = 'valdrin|1 leak cleaned from your clipboard.'
# Events are handled in order: a press kept from before would have asked first.
check "the presses made during the clean never reached the owner" test "$(requests)" = 1

# An owner that sends its text in pieces, each well within the time limit of
# the one before, but all of them only long after it: the read gives up
# within the limit and the clean leaves the clipboard to that program.
{ head -c 2000000 /dev/zero | tr '\0' 'a'; printf ' mail carol@example.com'; } >"$artifacts/slow.txt"
"$owner" "$artifacts/slow.txt" --incr 65536 1000 >"$artifacts/owner-slow.out" 2>&1 &
started+=($!)
check "a program that sends slowly took the clipboard" \
  wait_for 10 grep -qx owned "$artifacts/owner-slow.out"
seen=$(note_count)
xdotool key ctrl+shift+v
check "the hot key asks it for its text" wait_for 10 grep -q '^request UTF8_STRING ' "$artifacts/owner-slow.out"
check "and it starts sending pieces" wait_for 5 grep -q '^piece ' "$artifacts/owner-slow.out"
check "the clean gives the transfer up" wait_for 20 grep -q '^abandoned ' "$artifacts/owner-slow.out"
slow_ms() { sed -n "/^$1 /{s/.* //;p;q}" "$artifacts/owner-slow.out"; }
abandoned_at=$(slow_ms abandoned) asked_at=$(slow_ms request)
took=$((${abandoned_at:-0} - ${asked_at:-0}))
check "within the limit for the whole read and a margin ($took ms)" \
  test -n "$abandoned_at" -a $took -le 13000
check "before the last piece" test "$(grep -c '^piece ' "$artifacts/owner-slow.out")" -lt 30
check "the tray answers again" tray_answers_within 5
check "no notification for the text that never came whole" test "$(note_count)" = $seen
check "and nothing was written" test "$(tail -1 "$artifacts/owner-slow.out")" != lost

# Text past the size limit, in one piece or in many: the read stops at the
# limit and the clean leaves the clipboard to that program.
{ head -c 5000000 /dev/zero | tr '\0' 'a'; printf ' mail carol@example.com'; } >"$artifacts/huge.txt"
for how in whole pieces; do
  put_text 'reset'
  pieces=(); [ $how = pieces ] && pieces=(--incr 262144 0)
  "$owner" "$artifacts/huge.txt" "${pieces[@]}" >"$artifacts/owner-$how.out" 2>&1 &
  started+=($!)
  check "a program with too much text ($how) took the clipboard" \
    wait_for 10 grep -qx owned "$artifacts/owner-$how.out"
  seen=$(note_count)
  xdotool key ctrl+shift+v
  check "the hot key asks it for its text" wait_for 10 grep -q '^request UTF8_STRING ' "$artifacts/owner-$how.out"
  check "the tray answers once the clean has ended" tray_answers_within 15
  check "no notification for text past the limit ($how)" test "$(note_count)" = $seen
  check "and nothing was written" test "$(tail -1 "$artifacts/owner-$how.out")" != lost
done
check "the pieces past the limit were not waited for" \
  test "$(grep -c '^piece ' "$artifacts/owner-pieces.out")" -le 17 -a \
       "$(grep -c '^abandoned ' "$artifacts/owner-pieces.out")" = 1

# The lock keys do not matter.
for lock in Num_Lock Caps_Lock; do
  xdotool key $lock
  put_text 'mail bob@example.org'
  xdotool key ctrl+shift+v
  xdotool key $lock
  check "the hot key works with $lock on" wait_for 10 clipboard_is 'mail [Masked_Email_1]'
done

# A text too large for one transfer comes from its owner in pieces.
big=$(head -c 3000000 /dev/zero | tr '\0' 'a')
put_text "$big mail carol@example.com"
xdotool key ctrl+shift+v
check "a large text is read in pieces and cleaned" \
  wait_for 10 clipboard_is "$big mail [Masked_Email_1]"
seen=$(note_count)

# Holding the keys cleans once; letting go does nothing.
put_text 'a@example.com b@example.com'
xdotool keydown ctrl+shift+v; sleep 1; xdotool keyup v shift ctrl
check "holding the hot key cleans" wait_for 10 has_notes $((seen + 1))
check "with the plural" test "$(note $((seen + 1)))" = 'valdrin|2 leaks cleaned from your clipboard.'
put_text 'c@example.com'
menu click 'Clean Clipboard Now'
check "the tray item cleans" wait_for 10 has_notes $((seen + 2))
check "and its clean is the next notification: holding gave no second clean" \
  test "$(note $((seen + 2)))" = 'valdrin|1 leak cleaned from your clipboard.'

# An image on the clipboard: the hot key shows nothing. The next clean's
# notification is the very next one, so nothing came in between.
printf '\x89PNG\r\n\x1a\n' >"$artifacts/tiny.png"
xclip -i -selection clipboard -t image/png "$artifacts/tiny.png"
wait_for 5 sh -c 'xclip -o -selection clipboard -t TARGETS | grep -q image/png'
xdotool key ctrl+shift+v
put_text 'nothing secret here'
menu click 'Clean Clipboard Now'
wait_for 10 has_notes $((seen + 3))
check "an image gave no notification; clean text is already clean" \
  test "$(note $((seen + 3)))" = 'valdrin|Clipboard is already clean.'
check "and nothing was written" test "$(clipboard)" = 'nothing secret here'

# A notification server that takes notifications and never answers: each
# clean ends once its notification is sent, so the next press cleans at once.
kill $notifications; wait $notifications 2>/dev/null
deaf_notes=$artifacts/deaf-notifications.jsonl
$python "$support/fake_notifications.py" --never-reply >"$deaf_notes" 2>"$artifacts/deaf.err" &
deaf=$!
started+=($deaf)
check "a notification server that never answers is up" wait_for 10 grep -q '^ready' "$deaf_notes"
deaf_count() { grep -c '"summary"' "$deaf_notes"; }
deaf_has() { [ "$(deaf_count)" -ge "$1" ]; }
put_text 'x@example.com'
xdotool key ctrl+shift+v
check "the first clean's notification is sent" wait_for 10 deaf_has 1
put_text 'y@example.com z@example.com'
xdotool key ctrl+shift+v
check "the next press cleans without waiting for an answer" wait_for 5 deaf_has 2
check "in order, with its own text" \
  test "$(grep '"summary"' "$deaf_notes" | sed -n 2p | $python -c 'import json,sys; print(json.load(sys.stdin)["body"])')" \
  = '2 leaks cleaned from your clipboard.'
check "the tray answers meanwhile" tray_answers_within 3
kill $deaf; wait $deaf 2>/dev/null
$python "$support/fake_notifications.py" >>"$notes" 2>>"$artifacts/notifications.err" &
started+=($!)
check "the answering server is back" wait_for 10 sh -c "[ \$(grep -c '^ready' '$notes') -ge 2 ]"

# Closing the window hides it; the process and its tray stay.
check "the main window is shown" wait_for 10 is_visible
"$send_close" "$(visible_window)"
check "closing the window hides it" wait_for 10 is_hidden
check "the process keeps running" kill -0 $app
check "the tray still answers" menu dump >/dev/null
seen=$(note_count)
put_text 'ssn alice@example.com'
xdotool key ctrl+shift+v
check "the hot key cleans while the window is hidden" wait_for 10 has_notes $((seen + 1))
check "and leaves the window hidden" is_hidden
menu click 'Open valdrin'
check "Open valdrin shows the window again" wait_for 10 is_visible

"$send_close" "$(visible_window)"
wait_for 10 is_hidden
menu click 'Quit'
code=timeout
for _ in $(seq 50); do kill -0 $app 2>/dev/null || break; sleep 0.2; done
if ! kill -0 $app 2>/dev/null; then wait $app; code=$?; fi
check "Quit ends the process with exit code 0 while hidden" test "$code" = 0

# Another client holds Control+Shift+V: start-up stops with the hot key's text.
$python "$support/hold_hotkey.py" >"$artifacts/holder.out" 2>&1 &
holder=$!
started+=($holder)
check "the other client holds the hot key" wait_for 10 grep -qx held "$artifacts/holder.out"
seen=$(note_count)
VALDRIN_TEST_INSTANCE="$VALDRIN_TEST_INSTANCE-held" timeout 30 "$program" \
  >"$artifacts/held.out" 2>"$artifacts/held.err"
code=$?
held_text='Failed to setup app: error encountered during setup hook: HotKey already registered: CmdOrCtrl+Shift+V'
check "start-up fails with exit code 101" test "$code" = 101
check "with the setup hook's text" grep -qx "$held_text" "$artifacts/held.err"
check "which a user without a console sees as a notification" \
  test "$(note_count)" = $((seen + 1)) -a "$(note $((seen + 1)))" = "valdrin|$held_text"
kill $holder

if [ $failures -ne 0 ]; then  # what CI shows of a failure is all there is to go on
  for log in tray.err watcher.err notifications.err menu.txt held.err; do
    echo "--- $log"; head -c 4000 "$artifacts/$log" 2>/dev/null
  done
fi
[ $failures -eq 0 ]
