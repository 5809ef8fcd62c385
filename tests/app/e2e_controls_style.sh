#!/usr/bin/env bash
# Qt Quick Controls keep the app's own Basic style whatever QT_QUICK_CONTROLS_STYLE says, and
# the programs the app starts (the script helper) see the variable as the user set it, or not at
# all when it was not set. Offscreen, on a private bus, with one enabled script so the helper
# starts after the first frame. No font file stays mapped in the app once its text is drawn.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_begin style
e2e_private_bus
e2e_app_env offscreen
e2e_import_script e2e_script.js "Style Source"

# check RUN [VALUE]: one start with QT_QUICK_CONTROLS_STYLE=VALUE (unset without VALUE).
check() {
  local run="$1" helper="" environ=""
  if [ $# -gt 1 ]; then
    QT_QUICK_CONTROLS_STYLE="$2" "$TAVRIN" > "$WORK/$run.log" 2>&1 &
  else
    env -u QT_QUICK_CONTROLS_STYLE "$TAVRIN" > "$WORK/$run.log" 2>&1 &
  fi
  APP_PID=$!
  for _ in $(seq 1 600); do
    kill -0 "$APP_PID" 2>/dev/null || { echo "style: the app exited early ($run)"; cat "$WORK/$run.log"; exit 1; }
    helper="$(pgrep -P "$APP_PID" | head -n 1 || true)"
    if [ -n "$helper" ] && grep -q "Controls/Basic/" "/proc/$APP_PID/maps"; then
      break
    fi
    sleep 0.1
  done
  [ -n "$helper" ] || { echo "style: the script helper never started ($run)"; cat "$WORK/$run.log"; exit 1; }
  grep -q "Controls/Basic/libqtquickcontrols2basicstyleplugin" "/proc/$APP_PID/maps" \
    || { echo "style: the Basic style was not loaded ($run)"; cat "$WORK/$run.log"; exit 1; }
  if grep -Eq "Controls/(Material|Fusion|Universal|Imagine)/" "/proc/$APP_PID/maps"; then
    echo "style: another style was loaded ($run)"; grep "Controls/" "/proc/$APP_PID/maps"; exit 1
  fi
  # Its text is drawn by then, and the app reads font files without keeping them mapped.
  if grep -Eiq '\.(ttc|otf|ttf)$' "/proc/$APP_PID/maps"; then
    echo "style: a font file stays mapped ($run)"; grep -Ei '\.(ttc|otf|ttf)$' "/proc/$APP_PID/maps"; exit 1
  fi
  environ="$(tr '\0' '\n' < "/proc/$helper/environ" | grep '^QT_QUICK_CONTROLS_STYLE=' || true)"
  if [ $# -gt 1 ]; then
    [ "$environ" = "QT_QUICK_CONTROLS_STYLE=$2" ] \
      || { echo "style: the helper saw '$environ', expected the user's $2 ($run)"; exit 1; }
  else
    [ -z "$environ" ] || { echo "style: the helper saw '$environ', expected none ($run)"; exit 1; }
  fi
  kill -TERM "$APP_PID"
  wait "$APP_PID" || true
  APP_PID=""
}

check chosen Material
check unset
echo "style: ok"
