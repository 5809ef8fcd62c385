#!/bin/sh
# Starts the app offscreen until its root window exists and checks that QML loaded cleanly.
# Usage: smoke.sh <tavrin binary> <scratch folder>
set -u
app=${1:?usage: smoke.sh <tavrin binary> <scratch folder>}
scratch=${2:?usage: smoke.sh <tavrin binary> <scratch folder>}
rm -rf "$scratch" && mkdir -p "$scratch"

QT_QPA_PLATFORM=offscreen TAVRIN_AO=null TAVRIN_EXIT_AFTER_START=1 \
XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" XDG_CONFIG_HOME="$scratch/config" \
    timeout 120 "$app" >"$scratch/stdout" 2>"$scratch/stderr"
code=$?
cat "$scratch/stdout"
cat "$scratch/stderr" >&2

fail() { echo "smoke: $1" >&2; exit 1; }
[ $code -eq 0 ] || fail "exit code $code (expected 0)"
grep -q 'window "Tavrin"' "$scratch/stdout" || fail 'no root window titled "Tavrin"'
# QML errors and warnings name their file and line (qrc:/...qml:12:5: ...).
if grep -Eq 'QQmlApplicationEngine failed|\.qml:[0-9]+|^QML |qml: ' "$scratch/stderr"; then
    fail "QML reported problems on stderr"
fi
echo "smoke: ok"
