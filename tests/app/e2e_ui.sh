#!/usr/bin/env bash
# The whole app in a real (virtual) X window, driven through its accessibility tree as a user
# would: open the script library from the settings tab, import a script from a loopback address,
# accept the plain-http warning and the script's confirmation, then open a song link. The song
# must resolve through the imported script and play (MPRIS reports Playing).
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
if [ -z "${E2E_UI_INNER:-}" ]; then
  export E2E_UI_INNER=1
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

ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=20" -c:a libmp3lame -b:a 128k "$WORK/song.mp3"
coproc SERVER { python3 "$HERE/e2e_server.py" "$WORK/song.mp3" "$HERE/e2e_script.js"; }
read -r _ PORT <&"${SERVER[0]}"
export TAVRIN_HOST_MAP="e2e-api.test=http://127.0.0.1:$PORT/e2e-api.test;e2e-audio.test=http://127.0.0.1:$PORT/e2e-audio.test"

# An empty library: the script comes in only through the screen.
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export QT_QPA_PLATFORM=xcb TAVRIN_AO=null QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$TAVRIN" > "$WORK/app.log" 2>&1 &
APP_PID=$!

# The system python has the accessibility bindings.
if ! /usr/bin/python3 "$HERE/e2e_ui.py" "http://127.0.0.1:$PORT/scripts/e2e.js" "$APP_PID"; then
  echo "e2e-ui: driving the window failed"; cat "$WORK/app.log"; exit 1
fi

# A second process hands the song link to the running app.
"$TAVRIN" 'veltune://song?id=ui-1&name=UI%20Song&artist=Loop&source=kw' >> "$WORK/app.log" 2>&1 \
  || { echo "e2e-ui: the link process failed"; cat "$WORK/app.log"; exit 1; }

got=""
for _ in $(seq 1 600); do
  kill -0 "$APP_PID" 2>/dev/null || { echo "e2e-ui: the app exited"; cat "$WORK/app.log"; exit 1; }
  got="$(playerctl -p tavrin status 2>/dev/null || true)"
  [ "$got" = "Playing" ] && break
  sleep 0.1
done
[ "$got" = "Playing" ] || { echo "e2e-ui: status '$got', expected Playing"; cat "$WORK/app.log"; exit 1; }
title="$(playerctl -p tavrin metadata title)"
[ "$title" = "UI Song" ] || { echo "e2e-ui: title '$title'"; exit 1; }
echo "e2e-ui: imported through the screen, confirmed, and the song played"
