#!/usr/bin/env bash
# The app quits promptly on SIGTERM while the song it plays comes from an address that drips
# bytes (the playability probe and the player both wait on it). Offscreen, on a private bus.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_begin quit KILL
e2e_private_bus

touch "$WORK/requests.log"
e2e_serve e2e_drip_server.py "$WORK/requests.log"
export TAVRIN_HOST_MAP="e2e-audio.test=http://127.0.0.1:$PORT/e2e-audio.test"
e2e_app_env offscreen
e2e_import_script e2e_quit_script.js "Drip Source" preferredAudioQuality=flac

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
[ "$ms" -lt 5000 ] || { echo "quit: took ${ms} ms"; cat "$WORK/app.log"; exit 1; }
