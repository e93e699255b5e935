#!/usr/bin/env bash
# The launcher, the metainfo and the install for one user. Both files pass
# Debian's validators; after an install into a temporary home (HOME,
# XDG_DATA_HOME and FERNCARD_HOME all in a temporary folder, with characters
# the desktop entry must quote) every path the entry names exists, SQLite's
# shell checks the new book through the installed extension, a second install
# keeps the book as it was, and the removal commands it prints remove all but
# the book.
#
# usage: desktop_install.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
src=$1
build=$2
id=io.github.ferncard.Ferncard
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

desktop-file-validate "$src/desktop/$id.desktop"
appstreamcli validate --no-net "$src/desktop/$id.metainfo.xml"
for key in 'Name=' 'Name\[es\]=' 'Comment=' 'Comment\[es\]='; do
    grep -q "^$key." "$src/desktop/$id.desktop" || fail "the desktop entry has no ${key//\\/}"
done
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$src/desktop/$id.metainfo.xml" ||
    fail "the metainfo does not name the desktop entry"

export HOME="$tmp/home"
export XDG_DATA_HOME="$HOME/my data"
export FERNCARD_HOME="$HOME/Fern card's \$place \"No. 1\" \\ \`here\`"
mkdir -p "$HOME"
"$src/scripts/install-user" "$build" >"$tmp/first.txt"
cat "$tmp/first.txt"

entry=$XDG_DATA_HOME/applications/$id.desktop
desktop-file-validate "$entry"
appstreamcli validate --no-net "$XDG_DATA_HOME/metainfo/$id.metainfo.xml"

# What the entry names, read as a desktop would: string escapes first, then
# the Exec line split into arguments (POSIX shell quoting inside "...").
/usr/bin/python3 - "$entry" >"$tmp/named.txt" <<'PY'
import sys
values = {}
for line in open(sys.argv[1], encoding="utf-8"):
    if "=" in line and not line.startswith("#"):
        key, value = line.rstrip("\n").split("=", 1)
        values[key] = value
def unescape(value):
    out, i = [], 0
    while i < len(value):
        if value[i] == "\\" and i + 1 < len(value):
            escapes = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
            if value[i + 1] not in escapes:
                sys.exit("invalid escape \\%s in %r" % (value[i + 1], value))
            out.append(escapes[value[i + 1]])
            i += 2
        else:
            out.append(value[i])
            i += 1
    return "".join(out)
def first_argument(line):
    # A quoted argument keeps everything up to the closing quote; a backslash
    # in it escapes one of " ` $ \ (the desktop entry's own rule).
    if not line.startswith('"'):
        return line.split(" ")[0]
    out, i = [], 1
    while line[i] != '"':
        if line[i] == "\\" and line[i + 1] in '"`$\\':
            i += 1
        out.append(line[i])
        i += 1
    return "".join(out)
print(first_argument(unescape(values["Exec"])).replace("%%", "%"))
print(unescape(values["TryExec"]))
print(values["Icon"])
PY
{
    read -r exec_path
    read -r tryexec_path
    read -r icon
} <"$tmp/named.txt"
[ "$exec_path" = "$FERNCARD_HOME/ferncard" ] || fail "Exec names '$exec_path', not '$FERNCARD_HOME/ferncard'"
[ "$tryexec_path" = "$FERNCARD_HOME/ferncard" ] || fail "TryExec names '$tryexec_path'"
# And as GLib reads it, where it is there to ask.
if /usr/bin/python3 -c 'import gi' 2>/dev/null; then
    /usr/bin/python3 - "$entry" "$FERNCARD_HOME/ferncard" <<'PY' || fail "GLib does not start the installed program"
import sys
import gi
gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib
info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])
ok, argv = GLib.shell_parse_argv(info.get_string("Exec"))
sys.exit(0 if ok and argv == [sys.argv[2]] else 1)
PY
fi
[ -x "$exec_path" ] || fail "the program the entry starts is not there: $exec_path"
cmp -s "$exec_path" "$build/ferncard" || fail "the installed program is not the one built"
for file in libferncard_core.so libferncard_ui.so ferncard_sync.so; do
    cmp -s "$FERNCARD_HOME/$file" "$build/$file" || fail "$file is not installed beside the program"
done
# The installed program, module and command find the libraries beside them,
# never those of the build.
for binary in ferncard ferncard_sync.so fernbook; do
    libraries=$(env -u LD_LIBRARY_PATH ldd "$FERNCARD_HOME/$binary")
    for library in libferncard_core.so libferncard_ui.so; do
        [ "$binary" = fernbook ] && [ $library = libferncard_ui.so ] && continue
        echo "$libraries" | grep -qF "$library => $FERNCARD_HOME/$library" ||
            fail "$binary does not load $library from beside itself:
$libraries"
    done
done
if echo "$(ldd "$FERNCARD_HOME/fernbook")" | grep -q -e libQt6Widgets -e libferncard_ui; then
    fail "fernbook loads Qt Widgets"
fi
for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128; do
    png=$XDG_DATA_HOME/icons/hicolor/$size/apps/$icon.png
    [ -f "$png" ] || fail "no $size icon: $png"
    [ "$(identify -format '%wx%h' "$png")" = "$size" ] || fail "$png is not $size"
done
[ -f "$XDG_DATA_HOME/icons/hicolor/scalable/apps/$icon.svg" ] || fail "no scalable icon"

book=$FERNCARD_HOME/fernbook.mdb
[ -f "$book" ] || fail "no contact book was made"
# The shell's dot-commands take a "..." argument with \ and \" escapes.
extension=$FERNCARD_HOME/ferncard_collation
extension=${extension//\\/\\\\}
load=".load \"${extension//\"/\\\"}\""
[ "$(sqlite3 -batch -cmd "$load" "$book" 'PRAGMA integrity_check')" = ok ] ||
    fail "SQLite's shell could not check the book through the installed extension"
"$FERNCARD_HOME/fernbook" check "$book" >/dev/null || fail "the installed fernbook does not find the book sound"
for what in 'program:' 'its libraries:' 'sync module:' 'fernbook:' 'SQLite extension:' 'contact book:' 'launcher:' 'To remove Ferncard'; do
    grep -q "$what" "$tmp/first.txt" || fail "the install does not say '$what'"
done

# A book with contacts survives a second install byte for byte.
sqlite3 -batch -cmd "$load" "$book" \
    "INSERT INTO Data (Fname, Lname, Phone) VALUES ('Ana', 'Muñoz', '555 0101')"
before=$(sha256sum <"$book")
"$src/scripts/install-user" "$build" >"$tmp/second.txt"
[ "$(sha256sum <"$book")" = "$before" ] || fail "a second install changed the book"
grep -q 'kept as it was' "$tmp/second.txt" || fail "the second install does not say the book was kept"

# The printed removal commands leave the book (and the caches of the desktop).
grep '^  rm -f ' "$tmp/second.txt" >"$tmp/remove.sh"
if grep -q 'fernbook\.mdb' "$tmp/remove.sh"; then
    fail "the removal commands name the book"
fi
bash "$tmp/remove.sh"
left=$(cd "$HOME" && find . -type f | sort)
expected=$(printf '%s\n' ".${FERNCARD_HOME#"$HOME"}/fernbook.mdb" |
    cat - <(cd "$HOME" && find . -type f \( -name icon-theme.cache -o -name mimeinfo.cache \)) | sort)
[ "$left" = "$expected" ] || fail "after the removal commands these files are left:
$left"
[ "$(sha256sum <"$book")" = "$before" ] || fail "the removal changed the book"
echo "PASS"
