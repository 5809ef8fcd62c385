#!/usr/bin/env bash
# The whole app with a script that never yields ahead of a good one in its library (auto-switch
# on): the stuck script is stopped and then asked last, the song link plays through the good
# script, playing it again plays at once, and the next start plays. Runs on a private session bus, offscreen, against
# the end-to-end test's fake server.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_begin e2e_stuck
e2e_private_bus
e2e_song 60
e2e_serve e2e_server.py "$WORK/song.mp3"
e2e_map_test_hosts
e2e_app_env offscreen
mkdir -p "$DATA_DIR"
python3 - "$DATA_DIR/settings.sqlite3" "$HERE/e2e_script.js" <<'PY'
import json, sqlite3, sys, uuid
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)")
good = open(sys.argv[2], encoding="utf-8").read()
# Promise jobs that keep queuing themselves inside the handler: the host never turns again.
stuck = ("/**\n * @name Stuck Source\n */\n"
         "lx.on('request', function () { (function spin() { Promise.resolve().then(spin); })();"
         " return new Promise(function () {}); });")
library = [{"uuid": str(uuid.uuid4()).upper(), "name": name, "version": "1.0", "sourceCount": 1,
            "content": content, "isEnabled": True}
           for name, content in (("Stuck Source", stuck), ("E2E Source", good))]
db.execute("INSERT OR REPLACE INTO defaults VALUES ('importedScriptInfo', 'data', ?)",
           (json.dumps(library).encode(),))
db.execute("INSERT OR REPLACE INTO defaults VALUES ('kAutoSwitchSource', 'bool', 1)")
db.commit()
PY

LINK='veltune://song?id=e2e-1&name=E2E%20Song&artist=Loop&source=kw'

start_app() {
  "$TAVRIN" "$LINK" >> "$WORK/app.log" 2>&1 &
  APP_PID=$!
}

# Asks playerctl (at most $1 times, 0.1 s apart) until the status is Playing.
is_playing() { [ "$1" = "Playing" ]; }
await_playing() { e2e_await_player_until "$1" is_playing status; }

library_state() {
  python3 - "$DATA_DIR/settings.sqlite3" <<'PY'
import json, sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "SELECT value FROM defaults WHERE key = 'importedScriptInfo'").fetchone()
value = row[0].decode("utf-8") if isinstance(row[0], (bytes, bytearray)) else row[0]
print(" ".join(e["name"].split()[0] + ("+" if e["isEnabled"] else "-") for e in json.loads(value)))
PY
}

start_app
# Each try of the stuck script costs the time limit plus a margin; the link is handed over
# again (as a user would press play again) until the song plays through the good script.
played=0
for _ in 1 2 3 4; do
  if await_playing 450; then played=1; break; fi
  "$TAVRIN" "$LINK" >> "$WORK/app.log" 2>&1 || true
done
[ "$played" = 1 ] || { echo "e2e_stuck: never played ('$got')"; cat "$WORK/app.log"; exit 1; }
kill -0 "$APP_PID" || { echo "e2e_stuck: the app is gone"; exit 1; }
title="$(playerctl -p tavrin metadata title)"
[ "$title" = "E2E Song" ] || { echo "e2e_stuck: metadata title '$title'"; exit 1; }

# Once it failed, the stuck script is asked last: playing the link again plays through the good
# script at once, and the good script stays on.
"$TAVRIN" "$LINK" >> "$WORK/app.log" 2>&1 || true
await_playing 150 || { echo "e2e_stuck: playing again did not play at once ('$got')"; cat "$WORK/app.log"; exit 1; }
case "$(library_state)" in
  *"E2E+") ;;
  *) echo "e2e_stuck: library is '$(library_state)'"; cat "$WORK/app.log"; exit 1 ;;
esac

kill -TERM "$APP_PID"
wait "$APP_PID" || true
APP_PID=""

# The next start plays again, after at most one try of the stuck script.
start_app
await_playing 450 || { echo "e2e_stuck: after a restart the song did not play ('$got')"; cat "$WORK/app.log"; exit 1; }
echo "e2e_stuck: the stuck script was stopped and asked last, the good script played, and the next start played"
