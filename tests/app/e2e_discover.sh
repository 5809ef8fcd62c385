#!/usr/bin/env bash
# The discover tab in a real (virtual) X window against the fake platform server, driven through
# the accessibility tree as a user would (see e2e_discover.py for the checks).
set -euo pipefail
TAVRIN="$1"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/e2e_common.sh"
e2e_in_xvfb "$@"
e2e_begin e2e-discover

# A private session bus; the accessibility bus starts on it when first asked for.
e2e_private_bus

e2e_serve ../fakeplatform/server.py
read -r _ HOSTMAP <&"${SERVER[0]}"
export TAVRIN_HOST_MAP="$HOSTMAP"

e2e_app_env xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
"$TAVRIN" > "$WORK/app.log" 2>&1 &
APP_PID=$!

# The system python has the accessibility bindings.
if ! /usr/bin/python3 "$HERE/e2e_discover.py" "$APP_PID"; then
  echo "e2e-discover: driving the window failed"; cat "$WORK/app.log"; exit 1
fi
echo "e2e-discover: passed"
