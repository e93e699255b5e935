#!/usr/bin/env bash
# Runs the real ferncard as a user meets it, on a private Xvfb display, from a
# temporary program folder holding a copy of the executable, its libraries
# and its sync module (found beside it, as installed) and a book, with its
# own settings folder. First run: the Language Setup dialog is answered
# with Enter; the settings file must say English and the book be untouched.
# Second run: a contact is added by keyboard alone and must be in the book.
# Third run, under the openbox window manager: the About box stays above the
# main window when the user clicks the main window's title bar; File > Find...
# opens a window transient for the main one; then File > Synchronize... opens
# its dialog from the module beside the program, and Alt+F4 while adding with
# typed text asks before it ends the program.
#
# usage: e2e_ferncard.sh FERNCARD FERNBOOK
# (E2E_SHOT=file.png keeps a screenshot of the display when a step fails)
set -euo pipefail
ferncard=$1
fernbook=$2

work=$(mktemp -d)
app_pid=
xvfb_pid=
wm_pid=
# Xvfb removes its display's socket as it exits: wait for that, or the next
# run's Xvfb may take the same display and lose its socket to this one.
cleanup() {
    [ -n "$app_pid" ] && { kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null; } || true
    [ -n "$wm_pid" ] && { kill "$wm_pid" 2>/dev/null; wait "$wm_pid" 2>/dev/null; } || true
    [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; } || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of our own: Xvfb picks a free number and tells it when ready.
mkfifo "$work/display"
# -noreset: without it the server resets when its last client leaves, and a
# program starting just then cannot connect.
Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
read -r display <"$work/display" || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$display

cp "$ferncard" "$work/ferncard"
for file in libferncard_core.so libferncard_ui.so ferncard_sync.so; do
    cp "$(dirname "$ferncard")/$file" "$work/"
done
"$fernbook" create "$work/fernbook.mdb"
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
settings=$XDG_CONFIG_HOME/Ferncard/Ferncard.conf

fail() {
    echo "FAIL: $*"
    echo "--- ferncard said:"; cat "$work/ferncard.log" 2>/dev/null
    [ -n "${E2E_SHOT:-}" ] && import -window root "$E2E_SHOT"
    exit 1
}

# Waits (bounded) until the command succeeds.
wait_for() {
    local what=$1; shift
    for _ in $(seq 1 100); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
    fail "gave up waiting for $what"
}

start() {
    "$work/ferncard" >"$work/ferncard.log" 2>&1 &
    app_pid=$!
}

wait_exit() {
    for _ in $(seq 1 100); do kill -0 "$app_pid" 2>/dev/null || { wait "$app_pid" || true; app_pid=; return 0; }; sleep 0.1; done
    fail "ferncard did not end"
}

visible() { xdotool search --onlyvisible --name "$1"; }
# Keys go to the focused window: wait until the program has activated its own.
focused() { [ "$(xdotool getwindowfocus getwindowname 2>/dev/null)" = "$1" ]; }

book_digest_before=$(sha256sum <"$work/fernbook.mdb")

# First run.
start
wait_for "the Language Setup dialog" visible '^Language Setup$'
if visible '^Ferncard$'; then fail "the main window shows during the first run"; fi
wait_for "the dialog to take the focus" focused 'Language Setup'
xdotool key --clearmodifiers Return
wait_for "the main window" visible '^Ferncard$'
wait_for "the main window to take the focus" focused 'Ferncard'
grep -qx 'Language=1' "$settings" || fail "settings say: $(cat "$settings" 2>/dev/null)"
xdotool key --clearmodifiers ctrl+x
wait_exit
[ "$(sha256sum <"$work/fernbook.mdb")" = "$book_digest_before" ] || fail "the first run changed the book"
echo "first run: dialog answered, Language=1 stored, book untouched"

# A later run: no dialog; add a contact with the keyboard alone.
start
wait_for "the main window" visible '^Ferncard$'
if visible '^Language Setup$'; then fail "the dialog showed on a later run"; fi
wait_for "the main window to take the focus" focused 'Ferncard'
xdotool key --clearmodifiers alt+n
xdotool type --delay 20 'Ana'
xdotool key --clearmodifiers Tab
xdotool type --delay 20 'Ruiz'
xdotool key --clearmodifiers Tab
xdotool type --delay 20 '555 0101'
xdotool key --clearmodifiers alt+s
# The book's name indexes use the program's collation, which the sqlite3
# shell lacks; reading the table itself needs none.
row() { sqlite3 "file:$work/fernbook.mdb?mode=ro" "SELECT Fname || '|' || Lname || '|' || Phone FROM Data NOT INDEXED"; }
saved() { [ "$(row)" = 'Ana|Ruiz|555 0101' ]; }
wait_for "the saved contact" saved
xdotool key --clearmodifiers ctrl+x
wait_exit
[ "$(row)" = 'Ana|Ruiz|555 0101' ] || fail "the book holds: $(row)"
echo "later run: contact added by keyboard and stored: $(row)"

# Under a window manager: the About box is transient for the main window, so
# a click on the disabled main window's title bar does not bury the only
# window that takes input.
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
managed() { xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'; }
wait_for "openbox" managed
start
wait_for "the main window" visible '^Ferncard$'
wait_for "the main window to take the focus" focused 'Ferncard'
main=$(xdotool search --onlyvisible --name '^Ferncard$' | head -1)
xdotool key --clearmodifiers ctrl+a
wait_for "the About box" visible '^About Ferncard$'
about=$(xdotool search --onlyvisible --name '^About Ferncard$' | head -1)
xprop -id "$about" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main")" ||
    fail "the About box is not transient for the main window: $(xprop -id "$about" WM_TRANSIENT_FOR)"
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove "$((X + 40))" "$((Y - 8))" click 1 # the title bar openbox draws above the window
sleep 0.5
# The stacking list runs from bottom to top.
stacking=$(xprop -root _NET_CLIENT_LIST_STACKING | tr -d ',' | tr ' ' '\n' | grep '^0x')
above() { [ "$(echo "$stacking" | grep -n -i "^$(printf '0x%x' "$1")$" | cut -d: -f1)" -gt \
            "$(echo "$stacking" | grep -n -i "^$(printf '0x%x' "$2")$" | cut -d: -f1)" ]; }
above "$about" "$main" || fail "the main window was raised over the About box"
xdotool windowactivate --sync "$about"
xdotool key --clearmodifiers Return
wait_for "the About box to close" sh -c "! xdotool search --onlyvisible --name '^About Ferncard$'"
wait_for "the main window to take the focus" focused 'Ferncard'
echo "under openbox: the About box stayed above the main window"
# File > Find... (Ctrl+F): its window is transient for the main window, takes
# what is typed and Enter, and closes with Escape.
xdotool key --clearmodifiers ctrl+f
wait_for "the Find window" visible '^Find$'
wait_for "the Find window to take the focus" focused 'Find'
find_window=$(xdotool search --onlyvisible --name '^Find$' | head -1)
xprop -id "$find_window" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$main")" ||
    fail "the Find window is not transient for the main window: $(xprop -id "$find_window" WM_TRANSIENT_FOR)"
xdotool type --delay 20 'ruiz'
sleep 0.3
xdotool key --clearmodifiers Return Escape
wait_for "the Find window to close" sh -c "! xdotool search --onlyvisible --name '^Find$'"
wait_for "the main window to take the focus" focused 'Ferncard'
echo "under openbox: File > Find... opened a window transient for the main one, which Escape closed"
# File > Synchronize... loads its part of the program only now (below Find...
# and Import...).
xdotool key --clearmodifiers alt+f
sleep 0.3
xdotool key Down Down Down Return
wait_for "the Synchronize dialog" visible '^Synchronize$'
wait_for "the dialog to take the focus" focused 'Synchronize'
xdotool key Escape
wait_for "the Synchronize dialog to close" sh -c "! xdotool search --onlyvisible --name '^Synchronize$'"
wait_for "the main window to take the focus" focused 'Ferncard'
echo "File > Synchronize...: its dialog opened from the module beside the program"
# Alt+F4 while adding with typed text asks first: No keeps the edit, Yes
# ends the program without saving.
xdotool key --clearmodifiers alt+n
xdotool type --delay 20 'Zoe'
two_named() { [ "$(xdotool search --onlyvisible --name '^Ferncard$' | wc -l)" -ge 2 ]; }
xdotool key --clearmodifiers alt+F4
wait_for "the question before the typed text is dropped" two_named
xdotool key --clearmodifiers Return # No, the default
wait_for "the question to close" sh -c "[ \"\$(xdotool search --onlyvisible --name '^Ferncard$' | wc -l)\" -eq 1 ]"
kill -0 "$app_pid" 2>/dev/null || fail "No to the question ended the program"
wait_for "the main window to take the focus" focused 'Ferncard'
xdotool key --clearmodifiers alt+F4
wait_for "the question again" two_named
xdotool key --clearmodifiers alt+y
wait_exit
[ "$(row)" = 'Ana|Ruiz|555 0101' ] || fail "the book holds: $(row)"
echo "Alt+F4 with typed text: asked first; No kept the edit, Yes ended without saving"
echo "1 passed, 0 failed"
