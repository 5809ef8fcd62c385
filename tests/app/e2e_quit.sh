#!/usr/bin/env bash
# The app quits promptly on SIGTERM while the song it plays comes from an address that drips
# bytes (the playability probe and the player both wait on it). Offscreen, on a private bus.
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

touch "$WORK/requests.log"
coproc SERVER { python3 "$HERE/e2e_drip_server.py" "$WORK/requests.log"; }
read -r _ PORT <&"${SERVER[0]}"
export TAVRIN_HOST_MAP="e2e-audio.test=http://127.0.0.1:$PORT/e2e-audio.test"
export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
export QT_QPA_PLATFORM=offscreen TAVRIN_AO=null
DATA_DIR="$XDG_DATA_HOME/Tavrin/tavrin"
mkdir -p "$DATA_DIR"
python3 - "$DATA_DIR/settings.sqlite3" "$HERE/e2e_quit_script.js" <<'PY'
import json, sqlite3, sys, uuid
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)")
script = open(sys.argv[2], encoding="utf-8").read()
library = [{"uuid": str(uuid.uuid4()).upper(), "name": "Drip Source", "version": "1.0",
            "sourceCount": 1, "content": script, "isEnabled": True}]
db.execute("INSERT OR REPLACE INTO defaults VALUES ('importedScriptInfo', 'data', ?)",
           (json.dumps(library).encode(),))
db.execute("INSERT OR REPLACE INTO defaults VALUES ('preferredAudioQuality', 'string', 'flac')")
db.commit()
PY

"$TAVRIN" 'veltune://song?id=drip-1&name=Drip&artist=Loop&source=kw' > "$WORK/app.log" 2>&1 &
APP_PID=$!

# Wait (bounded) until the probe and the player both read from the dripping address.
for _ in $(seq 1 600); do
  kill -0 "$APP_PID" 2>/dev/null || { echo "quit: the app exited early"; cat "$WORK/app.log"; exit 1; }
  [ "$(wc -l < "$WORK/requests.log")" -ge 2 ] && break
  sleep 0.1
done
[ "$(wc -l < "$WORK/requests.log")" -ge 1 ] || { echo "quit: the address was never read"; cat "$WORK/app.log"; exit 1; }

start=$(date +%s%N)
kill -TERM "$APP_PID"
# A generous wait for the exit; the bound checked below is loose on purpose (shared machines).
exited=0
for _ in $(seq 1 600); do
  if ! kill -0 "$APP_PID" 2>/dev/null; then exited=1; break; fi
  sleep 0.05
done
end=$(date +%s%N)
[ "$exited" -eq 1 ] || { echo "quit: still running 30 s after SIGTERM"; cat "$WORK/app.log"; exit 1; }
code=0
wait "$APP_PID" || code=$?
APP_PID=""
ms=$(( (end - start) / 1000000 ))
echo "quit: exited ${ms} ms after SIGTERM (code $code), $(wc -l < "$WORK/requests.log") reads of the dripping address"
[ "$code" -eq 0 ] || { echo "quit: exit code $code"; cat "$WORK/app.log"; exit 1; }
# The goal is 2 s; only far beyond it (a read waited on) fails here.
[ "$ms" -lt 10000 ] || { echo "quit: took ${ms} ms"; cat "$WORK/app.log"; exit 1; }
