#!/usr/bin/python3
"""Drives the running app through its accessibility tree (AT-SPI).

Usage: e2e_ui.py SCRIPT_ADDRESS APP_PID (import the script through the library screen),
e2e_ui.py --playlist-detail APP_PID (open a searched playlist and play its first song), or
e2e_ui.py --screen-reader APP_PID (the player and a settings menu by press actions only, with a
song playing). Every wait is bounded; exits non-zero on a failure.
"""
import sys

import pyatspi

from atspi_driver import app, fail, find, press, setup, showing, wait_for

MODE, APP_PID = sys.argv[1], int(sys.argv[2])
setup(APP_PID, "e2e-ui")


def click(node):
    """A mouse click in the middle of the node, for controls whose accessible press does nothing."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")


BUTTON = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TOGGLE_BUTTON)


def type_into(field, text):
    """Qt 6.4 offers no editable-text interface: click into the field and type, as a user does.
    A pushed screen slides in: click where the field is now, and again until it has focus."""
    clicks = [0]

    def focused_after_click():
        if field.getState().contains(pyatspi.STATE_FOCUSED):
            return True
        if clicks[0] % 10 == 0:
            box = field.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
            pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")
        clicks[0] += 1
        return False

    wait_for("the field's focus", focused_after_click)
    pyatspi.Registry.generateKeyboardEvent(0, text, pyatspi.KEY_STRING)
    wait_for("the typed text", lambda: field.queryText().getText(0, -1) == text)


def import_script(root, address):
    press(wait_for("the settings tab", lambda: find(root, "设置", BUTTON)))
    press(wait_for("the script library entry", lambda: find(root, "自定义源管理", BUTTON)))
    wait_for("the script library screen", lambda: find(root, "暂无自定义源") or find(root, "已导入源"))
    field = wait_for("the address field", lambda: find(root, "输入脚本 URL（支持 GitHub）", (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT)))
    type_into(field, address)
    press(wait_for("an enabled import button", lambda: (lambda b: b if b and b.getState().contains(pyatspi.STATE_ENABLED) else None)(find(root, "从 URL 导入", BUTTON))))
    press(wait_for("the plain-http warning", lambda: find(root, "仍然下载", BUTTON)))
    wait_for("the script's details", lambda: find(root, "名称：E2E Source"))
    press(wait_for("the import confirmation", lambda: find(root, "导入", BUTTON)))
    card = wait_for("the new card", lambda: find(root, "E2E Source", BUTTON))
    if card.description != "使用中":
        fail("the imported script is not in use: " + repr(card.description))
    print("e2e-ui: script imported through the window", flush=True)


def playlist_detail_plays_first_song(root):
    """Search KuWo's playlists on the fake platform server, open the one found and tap its first
    song; the caller checks that it plays."""
    press(wait_for("the search tab", lambda: find(root, "搜索", (pyatspi.ROLE_PUSH_BUTTON,))))
    mode = wait_for("the search type menu", lambda: find(root, "搜索类型：歌曲") or find(root, "搜索类型：歌单"))
    if mode.name != "搜索类型：歌单":
        press(mode)
        press(wait_for("the playlist search type", lambda: find(root, "歌单", (pyatspi.ROLE_MENU_ITEM,))))
        wait_for("the playlist search mode", lambda: find(root, "搜索类型：歌单"))
    press(wait_for("the KuWo source", lambda: find(root, "小蜗音乐", BUTTON)))
    field = wait_for("the search field", lambda: find(root, "搜索歌单...", (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT)))
    clear = find(root, "清除")
    if clear:
        click(clear)
        wait_for("an empty search field", lambda: field.queryText().getText(0, -1) == "")
    type_into(field, "radio")   # the fake server answers any keyword with its playlist
    pyatspi.Registry.generateKeyboardEvent(0xff0d, None, pyatspi.KEY_SYM)   # Return runs the search
    press(wait_for("the playlist result", lambda: find(root, "深夜电台", BUTTON + (pyatspi.ROLE_LIST_ITEM,))))
    wait_for("the playlist screen's count", lambda: find(root, "编辑精选 · 2 首歌曲"))
    press(wait_for("the first song row", lambda: find(root, "晚风", BUTTON)))
    print("e2e-ui: the playlist's first song was tapped", flush=True)


def find_prefix(root, prefix, roles=None):
    """The first showing node whose accessible name starts with prefix."""
    queue = [root]
    while queue:
        node = queue.pop(0)
        if node is None:
            continue
        if (node.name or "").startswith(prefix) and (roles is None or node.getRole() in roles) and showing(node):
            return node
        queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def gone(root, name, roles=None):
    return find(root, name, roles) is None


def player_by_screen_reader(root):
    """Open the player from the mini player, change the quality from its badge, set a sleep timer
    from a preset, play a queue row, close the player and pick a settings menu's option, all by
    press actions; while the player is open the tab bar behind it is hidden."""
    press(wait_for("the mini player", lambda: find(root, "打开播放器", BUTTON)))
    badge = wait_for("the quality badge", lambda: find_prefix(root, "音质: "))
    wait_for("the tab bar hidden behind the player", lambda: gone(root, "设置", BUTTON))
    press(badge)
    quality = wait_for("the badge's menu", lambda: find(root, "标准 128k", (pyatspi.ROLE_MENU_ITEM,)))
    press(quality)
    wait_for("the badge's menu to close", lambda: gone(root, "标准 128k", (pyatspi.ROLE_MENU_ITEM,)))
    print("e2e-ui: the quality was chosen from the badge", flush=True)

    press(wait_for("the more-actions button", lambda: find(root, "更多操作", BUTTON)))
    press(wait_for("the sleep timer row", lambda: find(root, "睡眠定时", BUTTON)))
    press(wait_for("a sleep preset", lambda: find(root, "15 分钟", BUTTON)))
    wait_for("the sleep sheet to close", lambda: gone(root, "15 分钟", BUTTON))
    press(wait_for("the more-actions button", lambda: find(root, "更多操作", BUTTON)))
    wait_for("the running timer's row", lambda: find_prefix(root, "定时剩余 ", BUTTON))
    press(wait_for("the sheet's close button", lambda: find(root, "关闭", BUTTON)))
    wait_for("the more-actions sheet to close", lambda: gone(root, "睡眠定时", BUTTON) and find_prefix(root, "定时剩余 ", BUTTON) is None)
    print("e2e-ui: a sleep timer was set from a preset", flush=True)

    press(wait_for("the queue button", lambda: find(root, "播放列表", BUTTON)))
    press(wait_for("a queue row", lambda: find(root, "晚风", (pyatspi.ROLE_LIST_ITEM,))))
    wait_for("the queue to close", lambda: gone(root, "晚风", (pyatspi.ROLE_LIST_ITEM,)))
    print("e2e-ui: a queue row was played", flush=True)

    press(wait_for("the player's close button", lambda: find(root, "关闭播放器", BUTTON)))
    press(wait_for("the settings tab again", lambda: find(root, "设置", BUTTON)))
    menu = wait_for("the theme menu", lambda: find(root, "主题模式", (pyatspi.ROLE_COMBO_BOX,)))
    press(menu)
    press(wait_for("the dark option", lambda: find(root, "深色模式", (pyatspi.ROLE_MENU_ITEM,))))
    wait_for("the theme menu showing the dark look", lambda: menu.description == "深色模式")
    print("e2e-ui: a settings menu was picked by press actions", flush=True)


root = wait_for("the app on the accessibility bus", app)
if MODE == "--playlist-detail":
    playlist_detail_plays_first_song(root)
elif MODE == "--screen-reader":
    player_by_screen_reader(root)
else:
    import_script(root, MODE)
