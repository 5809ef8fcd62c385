#!/bin/sh
# Lints every QML file below the given folders against the built modules. Fails on unqualified
# access, on properties the tools cannot find (an untyped reach-in into a loader's item, a
# missing import) and on types they cannot see (missing imports, unregistered C++ types); other
# warnings are counted and shown, not enforced. Every file must also bind its components to
# their creation context (pragma ComponentBehavior: Bound).
# Usage: check_qml.sh <qmllint> <import dir> <folder>...
set -u
qmllint=$1
imports=$2
shift 2
files=$(find "$@" -name '*.qml' | sort)
[ -n "$files" ] || { echo "qmllint: no QML files"; exit 1; }
# shellcheck disable=SC2086
out=$("$qmllint" -I "$imports" $files 2>&1)
pattern='Unqualified access|Property "[^"]*" not found on type|Type "[^"]*" of property "[^"]*" not found|No type found for property|Failed to import|was not found\. Did you add all import paths'
# Qt 6.4's qmllint does not know the JavaScript methods of a url value and reports
# url.toString() as a missing property of QUrl. Only that exact report is let through.
known='^Warning: .+:[0-9]+:[0-9]+: Property "toString" not found on type "QUrl"$'
reports=$(printf '%s\n' "$out" | grep -E "^Warning: .*($pattern)")
allowed=$(printf '%s\n' "$reports" | grep -cE "$known")
bad=$(printf '%s\n' "$reports" | grep -vE "$known")
total=$(printf '%s\n' "$out" | grep -c '^Warning:')
echo "qmllint: $total warnings over $(echo "$files" | wc -l) files"
if [ -n "$bad" ]; then
    printf '%s\n' "$bad"
    echo "qmllint: unqualified access, unknown properties or missing types: $(printf '%s\n' "$bad" | wc -l)"
    exit 1
fi
echo "qmllint: no unqualified access, no unknown properties and no missing types"
# shellcheck disable=SC2086
unbound=$(grep -L '^pragma ComponentBehavior: Bound' $files)
if [ -n "$unbound" ]; then
    printf '%s\n' "$unbound"
    echo "qmllint: files without pragma ComponentBehavior: Bound: $(printf '%s\n' "$unbound" | wc -l)"
    exit 1
fi
echo "qmllint: passed; Qt 6.4 false reports on QUrl.toString let through: $allowed"
