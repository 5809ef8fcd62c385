#!/usr/bin/python3
"""Drives the running app's discover tab through its accessibility tree (AT-SPI), against the
fake platform server.

Usage: e2e_discover.py APP_PID. Every wait is bounded; exits non-zero on a failure. Each check
is a function of its own; main() runs them in order on the one running app.
"""
import sys

import pyatspi

from atspi_driver import app, fail, find, press, setup, showing, wait_for

APP_PID = int(sys.argv[1])
setup(APP_PID, "e2e-discover")
BUTTON = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TOGGLE_BUTTON, pyatspi.ROLE_MENU_ITEM,
          pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_BUTTON_MENU if hasattr(pyatspi, "ROLE_BUTTON_MENU") else pyatspi.ROLE_PUSH_BUTTON)


# The first playlist of each platform's square in the fake server's fixtures.
SQUARE_FIRST = [
    ("小蜗音乐", "深夜电台"),
    ("小枸音乐", "午后咖啡"),
    ("小秋音乐", "夜晚的城市"),
    ("小芸音乐", "热歌榜"),
    ("小蜜音乐", "午后咖啡馆"),
]


def home_loads_each_platform(root):
    """The home tab opens on KuWo's square; each platform chosen in its menu shows its playlists."""
    wait_for("the home screen", lambda: find(root, "歌单广场"))
    current = SQUARE_FIRST[0][0]
    for platform, title in SQUARE_FIRST:
        if platform != current:
            press(wait_for("the platform menu", lambda: find(root, "平台：" + current)))
            press(wait_for("the menu item " + platform, lambda: find(root, platform, BUTTON)))
            wait_for("the menu to name " + platform, lambda: find(root, "平台：" + platform))
            current = platform
        wait_for(platform + "'s first playlist", lambda: find(root, title, (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_PUSH_BUTTON)))
        print("e2e-discover: %s shows %s" % (platform, title), flush=True)


def main():
    root = wait_for("the app on the accessibility bus", app)
    home_loads_each_platform(root)


main()
