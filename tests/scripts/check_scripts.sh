#!/usr/bin/env bash
# The README's commands on a fresh machine: scripts/run builds only what running needs (the
# launcher, the app, the script helper, the file dialog helper) and starts the launcher with the arguments given, and
# scripts/bootstrap installs the packages of the desktop tools the launcher steps call.
# Runs scripts/run from a copy with cmake, the bootstrap and the launcher stubbed: nothing is
# built or installed.
set -euo pipefail
ROOT="$1"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
fail() { echo "check_scripts: $*"; exit 1; }

mkdir -p "$WORK/tree/scripts" "$WORK/tree/build/bin" "$WORK/bin"
cp "$ROOT/scripts/run" "$ROOT/scripts/build" "$WORK/tree/scripts/"
LOG="$WORK/calls.log"
printf '#!/bin/sh\necho bootstrap >> "%s"\n' "$LOG" > "$WORK/tree/scripts/bootstrap"
printf '#!/bin/sh\necho "cmake $*" >> "%s"\n' "$LOG" > "$WORK/bin/cmake"
printf '#!/bin/sh\necho "tavrin $*" >> "%s"\n' "$LOG" > "$WORK/tree/build/bin/tavrin"
chmod +x "$WORK/tree/scripts/bootstrap" "$WORK/bin/cmake" "$WORK/tree/build/bin/tavrin"

PATH="$WORK/bin:$PATH" TAVRIN_JOBS=3 "$WORK/tree/scripts/run" 'veltune://song?id=1' \
  || fail "scripts/run failed: $(cat "$LOG")"
builds="$(grep '^cmake --build' "$LOG" || true)"
[ "$builds" = "cmake --build build -j 3 --target tavrin tavrin-app tavrin-script-host tavrin-file-dialog" ] \
  || fail "scripts/run builds '$builds'"
[ "$(head -1 "$LOG")" = "bootstrap" ] || fail "scripts/run does not install first: $(cat "$LOG")"
[ "$(tail -1 "$LOG")" = "tavrin veltune://song?id=1" ] || fail "scripts/run starts '$(tail -1 "$LOG")'"

# The four names are the project's targets.
grep -q '^add_executable(tavrin ' "$ROOT/src/app/CMakeLists.txt" || fail "no target tavrin"
grep -q '^qt_add_executable(tavrin-app ' "$ROOT/src/app/CMakeLists.txt" || fail "no target tavrin-app"
grep -q '^add_executable(tavrin-script-host ' "$ROOT/src/scripthost/CMakeLists.txt" || fail "no target tavrin-script-host"
grep -q '^add_executable(tavrin-file-dialog ' "$ROOT/src/filedialog/CMakeLists.txt" || fail "no target tavrin-file-dialog"

# scripts/build with no arguments still builds everything (scripts/test relies on it).
: > "$LOG"
(cd "$WORK/tree" && PATH="$WORK/bin:$PATH" TAVRIN_JOBS=3 scripts/build) || fail "scripts/build failed"
[ "$(grep '^cmake --build' "$LOG")" = "cmake --build build -j 3" ] || fail "scripts/build builds '$(cat "$LOG")'"

# Every desktop tool of the launcher steps comes from a package the bootstrap installs.
packages="$(sed -n '/^PACKAGES=(/,/^)/p' "$ROOT/scripts/bootstrap" | sed '1d;$d' | tr -s ' \n' '\n')"
for tool in update-desktop-database xdg-open; do
  path="$(command -v "$tool")" || fail "$tool is not installed (scripts/bootstrap installs it)"
  package="$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | head -1 | cut -d: -f1)"
  [ -n "$package" ] || fail "no package owns $path"
  grep -qx "$package" <<< "$packages" || fail "scripts/bootstrap does not install $package ($tool)"
done
grep -q 'update-desktop-database' "$ROOT/README.md" || fail "the README's launcher steps changed; check the tools above"
echo "check_scripts: scripts/run builds the launcher, the app and both helpers; bootstrap installs the launcher steps' tools"
