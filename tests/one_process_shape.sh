#!/usr/bin/env bash
# The program, its sync module and fernbook as built: one copy of every piece
# of the program's state in a process. The module offers only its entry point
# and links the program's shared libraries instead of holding copies of them
# (no language in force, message-box hook or store of its own); the program
# and the module find those libraries beside themselves; fernbook never loads
# Qt Widgets.
#
# usage: one_process_shape.sh FERNCARD SYNC_MODULE FERNBOOK
set -euo pipefail
program=$1
module=$2
fernbook=$3
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
runpath() { readelf -d "$1" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p'; }

exports=$(nm -D --defined-only "$module" | awk '{ print $3 }')
[ "$exports" = ferncard_synchronize ] || fail "the module offers more than its entry point:
$exports"

needed "$program" | grep -qx libferncard_ui.so || fail "the program does not link libferncard_ui.so"
for library in libferncard_core.so libferncard_ui.so; do
    needed "$module" | grep -qx "$library" || fail "the module does not link $library"
done
for binary in "$program" "$module"; do
    [ "$(runpath "$binary")" = '$ORIGIN' ] || fail "$(basename "$binary") looks for its libraries in $(runpath "$binary")"
done

# The module's own symbols, local ones included: none of the program's state.
defined=$(nm -C --defined-only "$module")
for name in 'ferncard::CurrentLanguage' 'ferncard::ui::ask(' 'ferncard::ui::setAskHook(' \
    'ferncard::ContactStore::ContactStore(' 'ferncard::MessageText(' 'ferncard::ui::twips('; do
    if grep -qF " $name" <<<"$defined"; then
        fail "the module holds a copy of $name"
    fi
done

needed "$fernbook" | grep -qx libferncard_core.so || fail "fernbook does not link libferncard_core.so"
if needed "$fernbook" | grep -q -e Widgets -e libferncard_ui; then
    fail "fernbook links Qt Widgets: $(needed "$fernbook" | tr '\n' ' ')"
fi
echo "PASS"
