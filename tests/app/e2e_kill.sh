#!/usr/bin/env bash
# A song plays for ten seconds and the app is killed (SIGKILL: nothing is saved on the way out).
# The next start brings the song back paused near where it was, from the snapshot written while
# it played. Offscreen, on a private bus, every outside host mapped to a local server.
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_begin e2e_kill KILL
e2e_private_bus
e2e_song 90
e2e_serve e2e_server.py "$WORK/song.mp3"
e2e_map_test_hosts
e2e_app_env offscreen
e2e_import_script e2e_script.js "E2E Source"

is_playing() { [ "$1" = "Playing" ]; }
is_paused() { [ "$1" = "Paused" ]; }
past_ten_seconds() { python3 -c 'import sys; sys.exit(0 if float(sys.argv[1] or 0) >= 10 else 1)' "$1" 2>/dev/null; }

"$TAVRIN" 'veltune://song?id=e2e-1&name=E2E%20Song&artist=Loop&source=kw' > "$WORK/app.log" 2>&1 &
APP_PID=$!
e2e_await_player_until 600 is_playing status || { echo "e2e_kill: status '$got', expected Playing"; cat "$WORK/app.log"; exit 1; }
e2e_await_player_until 1200 past_ten_seconds position || { echo "e2e_kill: position '$got' after the wait"; cat "$WORK/app.log"; exit 1; }
before="$(playerctl -p tavrin position)"
kill -KILL "$APP_PID"
wait "$APP_PID" 2>/dev/null || true
APP_PID=""

# The next start, with nothing on the command line: the song comes back paused.
"$TAVRIN" >> "$WORK/app.log" 2>&1 &
APP_PID=$!
e2e_await_player_until 600 is_paused status || { echo "e2e_kill: status '$got' after the restart, expected Paused"; cat "$WORK/app.log"; exit 1; }
title="$(playerctl -p tavrin metadata title)"
after="$(playerctl -p tavrin position)"
[ "$title" = "E2E Song" ] || { echo "e2e_kill: restored '$title'"; exit 1; }
python3 - "$before" "$after" <<'PY' || { echo "e2e_kill: killed at $before s, restored at $after s"; cat "$WORK/app.log"; exit 1; }
import sys
before, after = float(sys.argv[1]), float(sys.argv[2])
sys.exit(0 if abs(after - before) <= 1.5 else 1)
PY
echo "e2e_kill: killed at $before s, restored paused at $after s"
