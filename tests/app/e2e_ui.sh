#!/usr/bin/env bash
# The whole app in a real (virtual) X window, driven through its accessibility tree as a user
# would: open the script library from the settings tab, import a script from a loopback address,
# accept the plain-http warning and the script's confirmation, then open a song link. The song
# must resolve through the imported script and play (MPRIS reports Playing). Then, against the
# fake platform server, a searched playlist's screen plays its first song through that script.
# Then the player by press actions and by keyboard, and MPRIS Quit ends the app.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_in_xvfb "$@"
e2e_begin e2e-ui

# A private session bus; the accessibility bus starts on it when first asked for.
e2e_private_bus

e2e_song 20
e2e_serve e2e_server.py "$WORK/song.mp3" "$HERE/e2e_script.js"
# The platforms' hosts go to the fake platform server.
# Its stdin stays open (fd 7) while this script runs: it stops when that closes.
mkfifo "$WORK/platform.in"
python3 "$HERE/../fakeplatform/server.py" < "$WORK/platform.in" > "$WORK/platform.out" &
e2e_stop_on_exit $!
exec 7> "$WORK/platform.in"
for _ in $(seq 1 300); do grep -q '^HOSTMAP ' "$WORK/platform.out" && break; sleep 0.1; done
PLATFORM_MAP="$(sed -n 's/^HOSTMAP //p' "$WORK/platform.out")"
[ -n "$PLATFORM_MAP" ] || { echo "e2e-ui: the fake platform server did not start"; exit 1; }
e2e_map_test_hosts "$PLATFORM_MAP"

# An empty library: the script comes in only through the screen.
e2e_app_env xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$TAVRIN" > "$WORK/app.log" 2>&1 &
APP_PID=$!

# The system python has the accessibility bindings.
if ! /usr/bin/python3 "$HERE/e2e_ui.py" "http://127.0.0.1:$PORT/scripts/e2e.js" "$APP_PID"; then
  echo "e2e-ui: driving the window failed"; cat "$WORK/app.log"; exit 1
fi

# A second process hands the song link to the running app.
"$TAVRIN" 'veltune://song?id=ui-1&name=UI%20Song&artist=Loop&source=kw' >> "$WORK/app.log" 2>&1 \
  || { echo "e2e-ui: the link process failed"; cat "$WORK/app.log"; exit 1; }

# Waits until MPRIS reports this title playing.
wait_playing() {
  local want="$1" got="" title=""
  for _ in $(seq 1 600); do
    kill -0 "$APP_PID" 2>/dev/null || { echo "e2e-ui: the app exited"; cat "$WORK/app.log"; exit 1; }
    got="$(playerctl -p tavrin status 2>/dev/null || true)"
    title="$(playerctl -p tavrin metadata title 2>/dev/null || true)"
    [ "$got" = "Playing" ] && [ "$title" = "$want" ] && return 0
    sleep 0.1
  done
  echo "e2e-ui: status '$got', title '$title', expected '$want' playing"; cat "$WORK/app.log"; exit 1
}

wait_playing "UI Song"
echo "e2e-ui: imported through the screen, confirmed, and the song played"

# A playlist found by the search opens its screen; its first row plays through the script.
playlist_detail_e2e() {
  if ! /usr/bin/python3 "$HERE/e2e_ui.py" --playlist-detail "$APP_PID"; then
    echo "e2e-ui: driving the playlist screen failed"; cat "$WORK/app.log"; exit 1
  fi
  wait_playing "晚风"
  echo "e2e-ui: the playlist screen played its first song"
}
playlist_detail_e2e

# With that song playing, the player and a settings menu answer press actions only.
if ! /usr/bin/python3 "$HERE/e2e_ui.py" --screen-reader "$APP_PID"; then
  echo "e2e-ui: driving the player by press actions failed"; cat "$WORK/app.log"; exit 1
fi
echo "e2e-ui: the player and a settings menu answered press actions"

# Keyboard and press actions only: a song row opens the player, Ctrl+L the lyric page, Escape
# closes the queue and not the player, a sleep timer from the wheel.
if ! /usr/bin/python3 "$HERE/e2e_ui.py" --keyboard "$APP_PID"; then
  echo "e2e-ui: driving the player by keyboard failed"; cat "$WORK/app.log"; exit 1
fi
echo "e2e-ui: the player answered the keyboard and press actions"

# The desktop's media controls quit the app as Ctrl+Q does: it says it can, and it exits cleanly.
[ "$(dbus-send --session --print-reply=literal --dest=org.mpris.MediaPlayer2.tavrin /org/mpris/MediaPlayer2 \
      org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2 string:CanQuit | awk '{print $NF}')" = "true" ] \
  || { echo "e2e-ui: MPRIS does not offer Quit"; exit 1; }
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tavrin /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit > /dev/null \
  || { echo "e2e-ui: MPRIS Quit failed"; cat "$WORK/app.log"; exit 1; }
code=0
for _ in $(seq 1 600); do kill -0 "$APP_PID" 2>/dev/null || break; sleep 0.1; done
kill -0 "$APP_PID" 2>/dev/null && { echo "e2e-ui: still running after MPRIS Quit"; exit 1; }
wait "$APP_PID" || code=$?
APP_PID=""
[ "$code" -eq 0 ] || { echo "e2e-ui: exit code $code after MPRIS Quit"; cat "$WORK/app.log"; exit 1; }
echo "e2e-ui: MPRIS Quit ended the app"
