# Start-up and tear-down shared by the app's end-to-end scripts (bash). Source it after
# `set -euo pipefail`; the app's own process id goes in APP_PID.
E2E_HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# e2e_begin NAME [SIGNAL]: a scratch folder $WORK, removed on exit. On the way out the app
# ($APP_PID, when set) gets SIGNAL (TERM unless told), then every process handed to
# e2e_stop_on_exit gets TERM. NAME starts the messages of the helpers below.
e2e_begin() {
  E2E_NAME="$1"
  E2E_APP_SIGNAL="${2:-TERM}"
  E2E_STOP_PIDS=()
  WORK="$(mktemp -d)"
  trap e2e_cleanup EXIT
}
e2e_cleanup() {
  if [ -n "${APP_PID:-}" ]; then
    kill -"$E2E_APP_SIGNAL" "$APP_PID" 2>/dev/null || true
  fi
  local pid
  for pid in "${E2E_STOP_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
e2e_stop_on_exit() { E2E_STOP_PIDS+=("$@"); }

# e2e_in_xvfb ARGS...: runs the script again inside a virtual X server, once (call it first,
# with the script's arguments).
e2e_in_xvfb() {
  if [ -z "${E2E_IN_XVFB:-}" ]; then
    export E2E_IN_XVFB=1
    exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
  fi
}

# e2e_private_bus: a session bus of the script's own, so the test sees only its own player; it
# stops on exit. The bus's address stays in DBUS_SESSION_BUS_ADDRESS.
e2e_private_bus() {
  eval "$(dbus-launch --sh-syntax)"
  e2e_stop_on_exit "$DBUS_SESSION_BUS_PID"
}

# e2e_song SECONDS: a 440 Hz tone of that length, $WORK/song.mp3.
e2e_song() {
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=$1" -c:a libmp3lame -b:a 128k "$WORK/song.mp3"
}

# e2e_serve SERVER ARGS...: a loopback server (a path below this folder) as the script's
# coprocess SERVER; $PORT is the port its first line names. It stops when the script ends and
# its input closes.
e2e_serve() {
  local server="$1"
  shift
  coproc SERVER { python3 "$E2E_HERE/$server" "$@"; }
  read -r _ PORT <&"${SERVER[0]}"
}

# e2e_map_test_hosts [MORE]: the app sends the script's API and audio hosts to the e2e_server.py
# at $PORT (TAVRIN_HOST_MAP), and the hosts of MORE (a map of the same form) where it says.
e2e_map_test_hosts() {
  export TAVRIN_HOST_MAP="e2e-api.test=http://127.0.0.1:$PORT/e2e-api.test;e2e-audio.test=http://127.0.0.1:$PORT/e2e-audio.test${1:+;$1}"
}

# e2e_app_env PLATFORM: the app's data, cache and config folders inside $WORK ($DATA_DIR: its
# data folder, not made here), Qt's platform (offscreen or xcb) and no sound output.
e2e_app_env() {
  export XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" XDG_CONFIG_HOME="$WORK/config"
  export QT_QPA_PLATFORM="$1" TAVRIN_AO=null
  DATA_DIR="$XDG_DATA_HOME/Tavrin/tavrin"
}

# e2e_import_script FILE NAME [KEY=TEXT]...: the script library holds the one enabled script
# FILE (below this folder) under NAME, and each KEY is stored with its text value.
e2e_import_script() {
  mkdir -p "$DATA_DIR"
  python3 - "$DATA_DIR/settings.sqlite3" "$E2E_HERE/$1" "$2" "${@:3}" <<'PY'
import json, sqlite3, sys, uuid
db = sqlite3.connect(sys.argv[1])
db.execute("CREATE TABLE IF NOT EXISTS defaults(key TEXT PRIMARY KEY, type TEXT NOT NULL, value)")
script = open(sys.argv[2], encoding="utf-8").read()
library = [{"uuid": str(uuid.uuid4()).upper(), "name": sys.argv[3], "version": "1.0",
            "sourceCount": 1, "content": script, "isEnabled": True}]
db.execute("INSERT OR REPLACE INTO defaults VALUES ('importedScriptInfo', 'data', ?)",
           (json.dumps(library).encode(),))
for pair in sys.argv[4:]:
    key, value = pair.split("=", 1)
    db.execute("INSERT OR REPLACE INTO defaults VALUES (?, 'string', ?)", (key, value))
db.commit()
PY
}

# e2e_await_player_until TRIES CHECK ARGS...: asks `playerctl ARGS` (at most TRIES times, 0.1 s
# apart) until the function CHECK accepts the answer; the last answer is left in $got. Fails the
# script at once when the app is gone.
e2e_await_player_until() {
  local tries="$1" check="$2"
  shift 2
  got=""
  for _ in $(seq 1 "$tries"); do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      echo "$E2E_NAME: the app exited early"; cat "$WORK/app.log"; exit 1
    fi
    got="$(playerctl -p tavrin "$@" 2>/dev/null || true)"
    "$check" "$got" && return 0
    sleep 0.1
  done
  return 1
}

# e2e_await_player WANT ARGS...: the same, at most 600 times, until the answer is WANT.
e2e_await_player() {
  E2E_WANT="$1"
  shift
  e2e_await_player_until 600 e2e_is_wanted "$@"
}
e2e_is_wanted() { [ "$1" = "$E2E_WANT" ]; }
