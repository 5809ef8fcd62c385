#!/usr/bin/env bash
# The whole app, offscreen: a script in its library, every outside host mapped to local servers,
# and a song link on the command line. The song must resolve through the script, play, and show
# on the desktop's media controls (MPRIS). Runs on a private session bus.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_begin e2e
e2e_private_bus
e2e_song 20
e2e_serve e2e_server.py "$WORK/song.mp3"
e2e_map_test_hosts
e2e_app_env offscreen
e2e_import_script e2e_script.js "E2E Source"

"$TAVRIN" 'veltune://song?id=e2e-1&name=E2E%20Song&artist=Loop&source=kw' > "$WORK/app.log" 2>&1 &
APP_PID=$!

# Wait (bounded) for the player to appear on the bus and report playing.
e2e_await_player Playing status \
  || { echo "e2e: player status is '$got', expected Playing"; cat "$WORK/app.log"; exit 1; }
title="$(playerctl -p tavrin metadata title)"
artist="$(playerctl -p tavrin metadata artist)"
if [ "$title" != "E2E Song" ] || [ "$artist" != "Loop" ]; then
  echo "e2e: metadata '$title' / '$artist'"; exit 1
fi
# The desktop controls drive the player.
playerctl -p tavrin pause
e2e_await_player Paused status || { echo "e2e: pause did not take ('$got')"; exit 1; }
# A second process hands its link to the running app and exits.
"$TAVRIN" 'veltune://song?id=e2e-2&name=Second%20Song&artist=Loop&source=kw' >> "$WORK/app.log" 2>&1 \
  || { echo "e2e: the second process failed"; cat "$WORK/app.log"; exit 1; }
e2e_await_player "Second Song" metadata title \
  || { echo "e2e: the link of the second process did not play ('$got')"; exit 1; }
kill -0 "$APP_PID" || { echo "e2e: the first app is gone"; exit 1; }
# A burst of links from another program on the bus: every call is answered, the app keeps
# answering, and the newest link is the one that plays.
timeout 300 python3 "$HERE/e2e_link_burst.py" 10000 "Burst Last" \
  || { echo "e2e: the link burst was not answered"; cat "$WORK/app.log"; exit 1; }
e2e_await_player "Burst Last" metadata title \
  || { echo "e2e: the last link of the burst did not play ('$got')"; cat "$WORK/app.log"; exit 1; }

# SIGTERM ends the app cleanly, and the snapshot of the last playback names the song it played.
kill -TERM "$APP_PID"
code=0
wait "$APP_PID" || code=$?
APP_PID=""
[ "$code" -eq 0 ] || { echo "e2e: exit code $code after SIGTERM"; cat "$WORK/app.log"; exit 1; }
python3 - "$DATA_DIR/settings.sqlite3" <<'PY' || { echo "e2e: no snapshot of the last song after SIGTERM"; exit 1; }
import json, sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "SELECT value FROM defaults WHERE key = 'kLastPlaybackSnapshotV1'").fetchone()
value = row[0] if row else None
if isinstance(value, (bytes, bytearray)):
    value = value.decode("utf-8")
sys.exit(0 if value and json.loads(value).get("name") == "Burst Last" else 1)
PY
echo "e2e: resolved through the script, played, paused over MPRIS, took a link from a second process and the last of a burst, saved on SIGTERM"
