"""What the end-to-end scripts share: finding and pressing the running app's controls through
its accessibility tree (AT-SPI), every wait bounded."""
import os
import sys
import time

import pyatspi

_pid = 0
_tag = "e2e"


def setup(pid, tag):
    """The app to drive, and the tag that starts each failure message."""
    global _pid, _tag
    _pid, _tag = pid, tag


def fail(message):
    print(_tag + ":", message, flush=True)
    sys.exit(1)


def wait_for(what, probe, tries=600):
    """Polls probe() (at most tries times, 0.1 s apart) until it answers something true."""
    for _ in range(tries):
        try:
            os.kill(_pid, 0)
        except OSError:
            fail("the app exited while waiting for " + what)
        try:
            found = probe()
        except Exception:  # the tree changes under us while it is walked
            found = None
        if found:
            return found
        time.sleep(0.1)
    fail("timed out waiting for " + what)


def app():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        child = desktop.getChildAtIndex(i)
        if child is not None and child.get_process_id() == _pid:
            return child
    return None


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, name, roles=None, visible=True):
    """The first node (breadth first) with this accessible name and one of the roles."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        if node is None:
            continue
        if node.name == name and (roles is None or node.getRole() in roles) and (not visible or showing(node)):
            return node
        queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click", "activate", "trigger"):
            action.doAction(i)
            return
    fail("no press action on " + node.name)
