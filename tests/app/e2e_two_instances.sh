#!/usr/bin/env bash
# Two instances on two private buses share one data folder: the second cannot hand its link to
# the first, finds the folder in use, says so and exits without starting; the first runs on, and
# once it quits the folder is free again. Offscreen.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_begin two KILL
e2e_private_bus
BUS1="$DBUS_SESSION_BUS_ADDRESS"
e2e_private_bus
BUS2="$DBUS_SESSION_BUS_ADDRESS"

e2e_app_env offscreen
LOCK="$DATA_DIR/.tavrin.lock"

DBUS_SESSION_BUS_ADDRESS="$BUS1" "$TAVRIN" > "$WORK/first.log" 2>&1 &
APP_PID=$!
up() {
  local reply
  reply="$(DBUS_SESSION_BUS_ADDRESS="$BUS1" dbus-send --session --print-reply --dest=org.freedesktop.DBus / \
    org.freedesktop.DBus.NameHasOwner string:org.tavrin.Tavrin 2>/dev/null || true)"
  [[ "$reply" == *"boolean true"* ]]
}
# Wait (bounded) until the first one is up on its bus.
for _ in $(seq 1 600); do
  kill -0 "$APP_PID" 2>/dev/null || { echo "two: the first app exited early"; cat "$WORK/first.log"; exit 1; }
  up && break
  sleep 0.1
done
up || { echo "two: the first app never showed on its bus"; cat "$WORK/first.log"; exit 1; }
if flock -n "$LOCK" true; then echo "two: the first app does not hold the data folder"; exit 1; fi

# The second, on another bus: nobody there takes its link, and the folder is in use.
code=0
DBUS_SESSION_BUS_ADDRESS="$BUS2" timeout 120 "$TAVRIN" 'veltune://song?id=two-1&name=Two&artist=B&source=kw' \
  > "$WORK/second.log" 2>&1 || code=$?
[ "$code" -eq 1 ] || { echo "two: the second app ended with $code, expected 1"; cat "$WORK/second.log"; exit 1; }
grep -q "Tavrin 已在运行" "$WORK/second.log" || { echo "two: the second app did not say why"; cat "$WORK/second.log"; exit 1; }
kill -0 "$APP_PID" || { echo "two: the first app is gone"; exit 1; }

kill -TERM "$APP_PID"
code=0
wait "$APP_PID" || code=$?
APP_PID=""
[ "$code" -eq 0 ] || { echo "two: the first app exited with $code"; cat "$WORK/first.log"; exit 1; }
# Nothing of the second one's link reached the stored files (its play would be recorded).
python3 - "$DATA_DIR" <<'PY' || { echo "two: the second app wrote to the data folder"; exit 1; }
import os, sqlite3, sys
folder = sys.argv[1]
db = sqlite3.connect(os.path.join(folder, "settings.sqlite3"))
rows = db.execute("SELECT key, value FROM defaults").fetchall()
found = [k for k, v in rows if b"two-1" in (v if isinstance(v, bytes) else str(v).encode())]
for name in os.listdir(folder):
    path = os.path.join(folder, name)
    if name.endswith(".json") and b"two-1" in open(path, "rb").read():
        found.append(name)
sys.exit(1 if found else 0)
PY
# The folder is free again: a new start on the other bus comes up.
DBUS_SESSION_BUS_ADDRESS="$BUS2" TAVRIN_EXIT_AFTER_START=1 timeout 120 "$TAVRIN" > "$WORK/third.log" 2>&1 \
  || { echo "two: a start after the first quit failed"; cat "$WORK/third.log"; exit 1; }
echo "two: the second instance refused the shared data folder and left it untouched"
