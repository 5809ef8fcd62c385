#!/usr/bin/python3
"""Drives the running app through its accessibility tree (AT-SPI).

Usage: e2e_ui.py SCRIPT_ADDRESS APP_PID (import the script through the library screen),
e2e_ui.py --playlist-detail APP_PID (open a searched playlist and play its first song), or
e2e_ui.py --screen-reader APP_PID (the player and a settings menu by press actions only, with a
song playing), or e2e_ui.py --keyboard APP_PID (the player from a song row by keyboard and press
actions only). Every wait is bounded; exits non-zero on a failure.
"""
import glob
import os
import sqlite3
import sys
import time

import pyatspi

from atspi_driver import app, fail, find, press, setup, showing, wait_for

MODE, APP_PID = sys.argv[1], int(sys.argv[2])
setup(APP_PID, "e2e-ui")


def click(node):
    """A mouse click in the middle of the node, for controls whose accessible press does nothing."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(box.x + box.width // 2, box.y + box.height // 2, "b1c")


BUTTON = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_PAGE_TAB, pyatspi.ROLE_TOGGLE_BUTTON)
# Controls that are buttons underneath (queue rows, menu entries) report the button role.
ROW = (pyatspi.ROLE_LIST_ITEM,) + BUTTON
ENTRY = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_CHECK_MENU_ITEM, pyatspi.ROLE_LIST_ITEM) + BUTTON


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


def enabled(node):
    """The node when it takes presses (a control still covered or leaving does not)."""
    return node if node is not None and node.getState().contains(pyatspi.STATE_ENABLED) else None


def press_until(what, target, result, every=30):
    """Presses what target() finds until result() answers: a press that lands while a sheet is
    still moving, or that a new song's arrival undoes, is made again."""
    polls = [0]

    def probe():
        done = result()
        if not done and polls[0] % every == 0:
            node = target()
            if node is not None:
                press(node)
        polls[0] += 1
        return done

    return wait_for(what, probe)


def sleep_row(root):
    return find(root, "睡眠定时", BUTTON) or find_prefix(root, "定时剩余 ", BUTTON)


def open_sleep_sheet(root):
    """The sleep timer sheet, through the more-actions sheet."""
    return press_until("the sleep timer sheet",
                       lambda: sleep_row(root) or find(root, "更多操作", BUTTON),
                       lambda: find(root, "分钟"))


def close_player(root):
    """Closes the full player if it is open, once it has come in all the way (the tab bar behind
    it has left the tree); pressed again now and then until the mini player takes presses."""
    polls = [0]

    def closed():
        mini = enabled(find(root, "打开播放器", BUTTON))
        if mini is None and polls[0] % 20 == 0 and gone(root, "设置", BUTTON):
            close = find(root, "关闭播放器", BUTTON)
            if close is not None:
                press(close)
        polls[0] += 1
        return mini

    wait_for("the player to close", closed)


def back_to_root(root, tab, landmark):
    """Shows the tab's first screen: presses Back until the landmark shows."""
    press(wait_for("the tab " + tab, lambda: find(root, tab, BUTTON)))
    polls = [0]

    def shown():
        found = find(root, landmark)
        if found is None and polls[0] % 20 == 0:
            back = find(root, "返回", BUTTON)
            if back is not None:
                press(back)
        polls[0] += 1
        return found

    return wait_for(landmark, shown)


def gone(root, name, roles=None):
    return find(root, name, roles) is None


def player_by_screen_reader(root):
    """With the player open, set a sleep timer from a preset, play a queue row,
    change the quality from its badge, close the player and pick a settings menu's option, all by
    press actions; while the player is open the tab bar behind it is hidden."""
    # The song tapped before opened the player (or the mini player does).
    mini = find(root, "打开播放器", BUTTON)
    if mini is not None and find(root, "关闭播放器", BUTTON) is None:
        press(mini)
    wait_for("the quality badge", lambda: find_prefix(root, "音质: "))
    wait_for("the tab bar hidden behind the player", lambda: gone(root, "设置", BUTTON))
    open_sleep_sheet(root)
    press(wait_for("a sleep preset", lambda: find(root, "15 分钟", BUTTON)))
    wait_for("the sleep sheet to close", lambda: gone(root, "15 分钟", BUTTON))
    press_until("the running timer's row", lambda: find(root, "更多操作", BUTTON),
                lambda: find_prefix(root, "定时剩余 ", BUTTON))
    press(wait_for("the sheet's close button", lambda: find(root, "关闭", BUTTON)))
    wait_for("the more-actions sheet to close", lambda: gone(root, "睡眠定时", BUTTON) and find_prefix(root, "定时剩余 ", BUTTON) is None)
    print("e2e-ui: a sleep timer was set from a preset", flush=True)

    queue = press_until("the queue", lambda: find(root, "播放列表", BUTTON),
                        lambda: find_prefix(root, "播放列表 (", (pyatspi.ROLE_LIST,)))
    press(wait_for("a queue row", lambda: find(queue, "晚风", ROW)))
    wait_for("the queue to close", lambda: find_prefix(root, "播放列表 (", (pyatspi.ROLE_LIST,)) is None)
    print("e2e-ui: a queue row was played", flush=True)

    quality = press_until("the badge's menu", lambda: find_prefix(root, "音质: "), lambda: find(root, "标准 128k", ENTRY))
    # Only the row of the quality playing (the badge's) reports checked.
    playing = find_prefix(root, "音质: ").name[len("音质: "):]
    rows = [quality.parent.getChildAtIndex(i) for i in range(quality.parent.childCount)]
    checked = [row.name for row in rows if row is not None and row.getState().contains(pyatspi.STATE_CHECKED)]
    if checked != [playing]:
        fail("the quality menu reports %r checked while %r plays" % (checked, playing))
    press(quality)
    wait_for("the badge's menu to close", lambda: gone(root, "标准 128k", ENTRY))
    wait_for("the badge naming the quality chosen", lambda: find(root, "音质: 标准 128k"))
    print("e2e-ui: the quality was chosen from the badge", flush=True)

    close_player(root)
    back_to_root(root, "设置", "主题模式")
    menu = wait_for("the theme menu", lambda: find(root, "主题模式", (pyatspi.ROLE_COMBO_BOX,)))
    press(menu)
    press(wait_for("the dark option", lambda: find(root, "深色模式", ENTRY)))
    wait_for("the theme menu showing the dark look", lambda: menu.description == "深色模式")
    print("e2e-ui: a settings menu was picked by press actions", flush=True)
    skip_interval_by_screen_reader(root)


def stored_setting(key):
    """The value the app stored under key in its settings database, or None."""
    paths = glob.glob(os.path.join(os.environ["XDG_DATA_HOME"], "**", "settings.sqlite3"), recursive=True)
    if not paths:
        return None
    db = sqlite3.connect("file:" + paths[0] + "?mode=ro", uri=True, timeout=30)
    try:
        row = db.execute("SELECT value FROM defaults WHERE key = ?", (key,)).fetchone()
    finally:
        db.close()
    return row[0] if row else None


def skip_interval_by_screen_reader(root):
    """The skip interval slider reports its range and step, and a value set through its value
    interface is shown and stored as a drag's is."""
    press(wait_for("the car and system row", lambda: find(root, "车载与系统", BUTTON)))
    slider = wait_for("the skip interval slider", lambda: find(root, "快进/快退步长", (pyatspi.ROLE_SLIDER,)))
    value = slider.queryValue()
    reported = (value.minimumValue, value.maximumValue, value.minimumIncrement)
    if reported != (5, 60, 1):
        fail("the slider reports range and step %r, not (5, 60, 1)" % (reported,))
    wait_for("the interval shown", lambda: find(root, "15秒"))
    value.currentValue = 30
    wait_for("the label showing the value set", lambda: find(root, "30秒") and slider.description == "30秒")
    wait_for("the value stored", lambda: stored_setting("kRemoteSkipInterval") == 30)
    if value.currentValue != 30:
        fail("the slider reads back %r" % value.currentValue)
    print("e2e-ui: the skip interval set by a screen reader was shown and stored", flush=True)
    back_to_root(root, "设置", "主题模式")


def key(keysym, control=False):
    """One key as the keyboard sends it to the focused window (Control held when asked)."""
    if control:
        pyatspi.Registry.generateKeyboardEvent(CONTROL_MASK, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)
    finally:
        if control:
            pyatspi.Registry.generateKeyboardEvent(CONTROL_MASK, None, pyatspi.KEY_UNLOCKMODIFIERS)


CONTROL_MASK = 1 << 2
KEY_ESCAPE, KEY_L = 0xff1b, 0x6c


def inside_window(root, node):
    """Whether the node lies within the window across (a pager's other page lies beside it)."""
    frame = root.getChildAtIndex(0).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.width > 0 and box.x >= frame.x - 1 and box.x + box.width <= frame.x + frame.width + 1


def player_by_keyboard(root):
    """By keyboard and press actions only: open the player from a song row, show the lyric page
    (Ctrl+L), open the queue and close it with Escape (the player stays), and set a sleep timer
    on the minutes wheel (the quality from the badge is the press-action drive's)."""
    close_player(root)
    press(wait_for("the search tab", lambda: find(root, "搜索", BUTTON)))
    press(wait_for("the playlist's song row", lambda: find(root, "晚风", BUTTON)))
    wait_for("the player", lambda: find(root, "关闭播放器", BUTTON))
    wait_for("the tab bar hidden behind the player", lambda: gone(root, "设置", BUTTON))
    print("e2e-ui: a song row opened the player", flush=True)

    # A new song turns the pager back to the cover: Ctrl+L again then.
    polls = [0]

    def lyric_page():
        if polls[0] % 30 == 0:
            key(KEY_L, control=True)
        polls[0] += 1
        lyrics = find(root, "歌词", (pyatspi.ROLE_LIST,))
        return lyrics if lyrics is not None and inside_window(root, lyrics) else None

    wait_for("the lyric page in the window", lyric_page)
    print("e2e-ui: Ctrl+L showed the lyric page", flush=True)

    queue = press_until("the queue", lambda: find(root, "播放列表", BUTTON),
                        lambda: find_prefix(root, "播放列表 (", (pyatspi.ROLE_LIST,)))
    key(KEY_ESCAPE)
    wait_for("the queue to close", lambda: find_prefix(root, "播放列表 (", (pyatspi.ROLE_LIST,)) is None)
    # A player on its way out shows the tab bar again at once.
    if find(root, "关闭播放器", BUTTON) is None or not gone(root, "设置", BUTTON):
        fail("Escape on the queue closed the player too")
    print("e2e-ui: Escape closed the queue and left the player open", flush=True)

    wheel = open_sleep_sheet(root)
    running = find(root, "取消定时", BUTTON)   # the timer set before: cancelled, then set anew
    if running is not None:
        press(running)
        wait_for("the cancelled timer", lambda: gone(root, "取消定时", BUTTON))
    wanted = (int(wheel.description) + 1) % 121
    actions = wheel.queryAction()
    names = [actions.getName(i) for i in range(actions.nActions)]
    if "Increase" not in names:
        fail("the minutes wheel offers no Increase: " + repr(names))
    actions.doAction(names.index("Increase"))
    wait_for("the wheel to turn", lambda: wheel.description == str(wanted))
    press(wait_for("the set button", lambda: find_prefix(root, "设置定时 (%d分" % wanted, BUTTON)))
    wait_for("the sleep sheet to close", lambda: find(root, "分钟") is None)
    row = press_until("the running timer's row", lambda: find(root, "更多操作", BUTTON),
                      lambda: find_prefix(root, "定时剩余 ", BUTTON))
    if not row.name.startswith("定时剩余 %d:" % wanted) and not row.name.startswith("定时剩余 %d:" % (wanted - 1)):
        fail("the timer runs for another time: " + row.name)
    press_until("the more-actions sheet to close", lambda: find(root, "关闭", BUTTON),
                lambda: find_prefix(root, "定时剩余 ", BUTTON) is None)
    print("e2e-ui: a sleep timer was set on the minutes wheel", flush=True)


KEY_TAB, KEY_RETURN, KEY_SPACE, KEY_F = 0xff09, 0xff0d, 0x20, 0x66


def _focused_below(top):
    queue = [top.getChildAtIndex(i) for i in range(top.childCount)]
    while queue:
        node = queue.pop(0)
        if node is None:
            continue
        # A control scrolled out of its list's view is not showing, yet it can hold the focus.
        if node.getState().contains(pyatspi.STATE_FOCUSED):
            return node
        queue.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    return None


def focused(root):
    """The node that has the keyboard, or None. The focus scopes around it report the focus
    too: the deepest one is the control."""
    node = _focused_below(root)
    while node is not None:
        inner = _focused_below(node)
        if inner is None:
            return node
        node = inner
    return None


def identity(node):
    if node is None:
        return None
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return (node.name, node.getRole(), box.x, box.y, box.width, box.height)


def expect_focus(root, what, wanted):
    """Waits until the keyboard is on a node that wanted() accepts; fails naming where it is."""
    last = [None]

    def probe():
        node = focused(root)
        last[0] = identity(node)
        return node if node is not None and wanted(node) else None

    for _ in range(300):
        found = probe()
        if found:
            return found
        time.sleep(0.1)
    fail("the keyboard is not on %s but on %r" % (what, last[0]))


def within(node, name):
    """Whether the node lies inside a node of this accessible name."""
    while node is not None:
        node = node.parent
        if node is not None and node.name == name:
            return True
    return False


def tab_to(root, what, wanted, limit=80):
    """Presses Tab, each time waiting for the keyboard to move, until it reaches what wanted()
    accepts."""
    for _ in range(limit):
        node = focused(root)
        if node is not None and wanted(node):
            return node
        before = identity(node)
        key(KEY_TAB)
        wait_for("the keyboard to move from %r" % (before,), lambda: identity(focused(root)) not in (None, before))
    fail("Tab did not reach " + what)


def focus_by_keyboard(root):
    """Where the keyboard goes: Return in the search field leaves it there, Return opens a
    result row and plays a song row, Escape on the player gives the keyboard back to the row,
    the tag picker takes it when it opens and gives it back when it closes, and a settings
    menu row is focused as a whole."""
    close_player(root)
    back_to_root(root, "搜索", "搜索类型：歌单")
    field = wait_for("the search field", lambda: find(root, "搜索歌单...", (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT)))
    clear = find(root, "清除")
    if clear:
        click(clear)
        wait_for("an empty search field", lambda: field.queryText().getText(0, -1) == "")
    type_into(field, "radio")
    key(KEY_RETURN)
    wait_for("the playlist result", lambda: find(root, "深夜电台", BUTTON + (pyatspi.ROLE_LIST_ITEM,)))
    expect_focus(root, "the search field after Return", lambda n: n.getRole() in (pyatspi.ROLE_ENTRY, pyatspi.ROLE_TEXT))
    print("e2e-ui: Return searched and left the keyboard in the field", flush=True)

    tab_to(root, "the playlist row", lambda n: n.name == "深夜电台")
    key(KEY_RETURN)
    wait_for("the playlist screen's count", lambda: find(root, "编辑精选 · 2 首歌曲"))
    row = tab_to(root, "the song row", lambda n: n.name == "晚风")
    row_place = identity(row)
    key(KEY_RETURN)
    wait_for("the player", lambda: find(root, "关闭播放器", BUTTON))
    wait_for("the tab bar hidden behind the player", lambda: gone(root, "设置", BUTTON))
    print("e2e-ui: Return opened a result row and played a song row", flush=True)
    wait_for("the player in all the way", lambda: find_prefix(root, "音质: "))
    key(KEY_ESCAPE)
    wait_for("the player to close", lambda: enabled(find(root, "打开播放器", BUTTON)))
    expect_focus(root, "the song row that opened the player", lambda n: identity(n) == row_place)
    print("e2e-ui: Escape closed the player and gave the keyboard back to the row", flush=True)

    back_to_root(root, "发现", "最近播放")
    tag = tab_to(root, "the tag button", lambda n: (n.name or "").startswith("标签："))
    tag_place = identity(tag)
    key(KEY_SPACE)
    expect_focus(root, "a chip of the tag picker", lambda n: within(n, "标签选择"))
    key(KEY_ESCAPE)
    wait_for("the tag picker to close", lambda: gone(root, "标签选择"))
    expect_focus(root, "the tag button after the picker", lambda n: identity(n) == tag_place)
    print("e2e-ui: the tag picker took the keyboard and gave it back", flush=True)

    back_to_root(root, "设置", "主题模式")
    menu = tab_to(root, "the theme menu row", lambda n: n.name == "主题模式" and n.getRole() == pyatspi.ROLE_COMBO_BOX)
    card = find(root, "主题设置", BUTTON).queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    box = menu.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if box.width < card.width - 2:
        fail("the focused menu row is %d px wide, its row %d px" % (box.width, card.width))
    print("e2e-ui: a settings menu row is focused as a whole", flush=True)


root = wait_for("the app on the accessibility bus", app)
if MODE == "--playlist-detail":
    playlist_detail_plays_first_song(root)
elif MODE == "--screen-reader":
    player_by_screen_reader(root)
elif MODE == "--keyboard":
    player_by_keyboard(root)
    focus_by_keyboard(root)
else:
    import_script(root, MODE)
