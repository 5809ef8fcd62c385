#!/usr/bin/env bash
# The discover tab in a real (virtual) X window against the fake platform server, driven through
# the accessibility tree as a user would (see e2e_discover.py for the checks).
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${E2E_DISCOVER_INNER:-}" ]; then
  export E2E_DISCOVER_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi
WORK="$(mktemp -d)"
cleanup() {
  [ -n "${APP_PID:-}" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "${BUS_PID:-}" ] && kill "$BUS_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A private session bus; the accessibility bus starts on it when first asked for.
eval "$(dbus-launch --sh-syntax)"
BUS_PID="$DBUS_SESSION_BUS_PID"

coproc SERVER { python3 "$HERE/../fakeplatform/server.py"; }
read -r _ PORT <&"${SERVER[0]}"
read -r _ HOSTMAP <&"${SERVER[0]}"
export TAVRIN_HOST_MAP="$HOSTMAP"

export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export QT_QPA_PLATFORM=xcb TAVRIN_AO=null QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$TAVRIN" > "$WORK/app.log" 2>&1 &
APP_PID=$!

# The system python has the accessibility bindings.
if ! /usr/bin/python3 "$HERE/e2e_discover.py" "$APP_PID"; then
  echo "e2e-discover: driving the window failed"; cat "$WORK/app.log"; exit 1
fi
echo "e2e-discover: passed"
