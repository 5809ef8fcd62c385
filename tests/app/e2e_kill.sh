#!/usr/bin/env bash
# A song plays for ten seconds and the app is killed (SIGKILL: nothing is saved on the way out).
# The next start brings the song back paused near where it was, from the snapshot written while
# it played. Offscreen, on a private bus, every outside host mapped to a local server.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
WORK="$(mktemp -d)"
cleanup() {
  [ -n "${APP_PID:-}" ] && kill -KILL "$APP_PID" 2>/dev/null || true
  [ -n "${BUS_PID:-}" ] && kill "$BUS_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

eval "$(dbus-launch --sh-syntax)"
BUS_PID="$DBUS_SESSION_BUS_PID"

ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=90" -c:a libmp3lame -b:a 128k "$WORK/song.mp3"
coproc SERVER { python3 "$HERE/e2e_server.py" "$WORK/song.mp3"; }
read -r _ PORT <&"${SERVER[0]}"
export TAVRIN_HOST_MAP="e2e-api.test=http://127.0.0.1:$PORT/e2e-api.test;e2e-audio.test=http://127.0.0.1:$PORT/e2e-audio.test"
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export QT_QPA_PLATFORM=offscreen TAVRIN_AO=null
DATA_DIR="$XDG_DATA_HOME/Tavrin/tavrin"
mkdir -p "$DATA_DIR"
python3 - "$DATA_DIR/settings.sqlite3" "$HERE/e2e_script.js" <<'PY'
import json, sqlite3, sys, uuid
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)")
script = open(sys.argv[2], encoding="utf-8").read()
library = [{"uuid": str(uuid.uuid4()).upper(), "name": "E2E Source", "version": "1.0",
            "sourceCount": 1, "content": script, "isEnabled": True}]
db.execute("INSERT OR REPLACE INTO defaults VALUES ('importedScriptInfo', 'data', ?)",
           (json.dumps(library).encode(),))
db.commit()
PY

# Asks playerctl (at most $1 times, 0.1 s apart) until the answer passes the test $2 (a shell
# function given the answer); the last answer is left in $got. Fails at once when the app is gone.
await_player() {
  local tries="$1" check="$2"; shift 2
  got=""
  for _ in $(seq 1 "$tries"); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      echo "e2e_kill: the app exited early"; cat "$WORK/app.log"; exit 1
    fi
    got="$(playerctl -p tavrin "$@" 2>/dev/null || true)"
    "$check" "$got" && return 0
    sleep 0.1
  done
  return 1
}
is_playing() { [ "$1" = "Playing" ]; }
is_paused() { [ "$1" = "Paused" ]; }
past_ten_seconds() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1] or 0) >= 10 else 1)' "$1" 2>/dev/null; }

"$TAVRIN" 'veltune://song?id=e2e-1&name=E2E%20Song&artist=Loop&source=kw' > "$WORK/app.log" 2>&1 &
APP_PID=$!
await_player 600 is_playing status || { echo "e2e_kill: status '$got', expected Playing"; cat "$WORK/app.log"; exit 1; }
await_player 1200 past_ten_seconds position || { echo "e2e_kill: position '$got' after the wait"; cat "$WORK/app.log"; exit 1; }
before="$(playerctl -p tavrin position)"
kill -KILL "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""

# The next start, with nothing on the command line: the song comes back paused.
"$TAVRIN" >> "$WORK/app.log" 2>&1 &
APP_PID=$!
await_player 600 is_paused status || { echo "e2e_kill: status '$got' after the restart, expected Paused"; cat "$WORK/app.log"; exit 1; }
title="$(playerctl -p tavrin metadata title)"
after="$(playerctl -p tavrin position)"
[ "$title" = "E2E Song" ] || { echo "e2e_kill: restored '$title'"; exit 1; }
python3 - "$before" "$after" <<'PY' || { echo "e2e_kill: killed at $before s, restored at $after s"; cat "$WORK/app.log"; exit 1; }
import sys
before, after = float(sys.argv[1]), float(sys.argv[2])
sys.exit(0 if abs(after - before) <= 1.5 else 1)
PY
echo "e2e_kill: killed at $before s, restored paused at $after s"
