#!/usr/bin/env bash
# The desktop's media controls find the player from the start, with nothing to play: a cold start
# without any script shows it stopped with nothing to play, and a restored song that no script
# can resolve shows it paused on that song. Offscreen, on a private bus, no network.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_begin e2e_mpris KILL
e2e_private_bus
e2e_app_env offscreen
mkdir -p "$DATA_DIR"

can_play() {
  dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.tavrin /org/mpris/MediaPlayer2 \
    org.freedesktop.DBus.Properties.Get string:org.mpris.MediaPlayer2.Player string:CanPlay \
    | awk '/boolean/ { print $3 }'
}
quit_app() {
  kill -TERM "$APP_PID"
  wait "$APP_PID" || { echo "e2e_mpris: unclean exit"; cat "$WORK/app.log"; exit 1; }
  APP_PID=""
}

# A cold start: no script, no song.
"$TAVRIN" > "$WORK/app.log" 2>&1 &
APP_PID=$!
e2e_await_player Stopped status || { echo "e2e_mpris: cold start, status '$got'"; cat "$WORK/app.log"; exit 1; }
[ "$(can_play)" = "false" ] || { echo "e2e_mpris: CanPlay before any track"; exit 1; }
# Up and running without Qt Widgets (Qt's file dialog lives in a helper of its own).
grep -q libQt6Gui "/proc/$APP_PID/maps" || { echo "e2e_mpris: no maps to look at"; exit 1; }
if grep -q libQt6Widgets "/proc/$APP_PID/maps"; then
  echo "e2e_mpris: the app loaded Qt Widgets"; exit 1
fi
quit_app

# A song to restore that no script can resolve (there is none).
python3 - "$DATA_DIR/settings.sqlite3" <<'PY'
import json, sqlite3, sys
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)")
record = {"trackUUID": "6F9619FF-8B86-D011-B42D-00C04FC964FF", "name": "Restored Song", "artist": "Loop",
          "duration": 180, "source": "kw", "customId": "e2e-9", "progress": 30, "wasPlaying": True,
          "savedAt": 1.7e9}
db.execute("INSERT OR REPLACE INTO defaults VALUES ('kLastPlaybackSnapshotV1', 'data', ?)",
           (json.dumps(record).encode(),))
db.commit()
PY
"$TAVRIN" >> "$WORK/app.log" 2>&1 &
APP_PID=$!
e2e_await_player Paused status || { echo "e2e_mpris: restored song, status '$got'"; cat "$WORK/app.log"; exit 1; }
e2e_await_player "Restored Song" metadata title || { echo "e2e_mpris: restored title '$got'"; exit 1; }
[ "$(can_play)" = "true" ] || { echo "e2e_mpris: CanPlay with a current track"; exit 1; }
quit_app
echo "e2e_mpris: on the bus at a cold start (stopped) and with a restored song no script resolves (paused)"
