#!/usr/bin/python3
"""Every hand and every desktop, end to end: the real program on an Xvfb screen
of 1024 x 600 with openbox, its catalogue served on 127.0.0.1 at the address it
was built with, read back through the AT-SPI tree (its own session bus and
accessibility registry) and with xdotool.

  access_e2e_test.py PROGRAM CATALOGUE_URL DOWNLOAD_SERVER

Run under dbus-run-session. Cases: the list's focus at start; the accessible
names, decoration left out; the first-entry rule for every way of choosing; a
keyboard-only download reaching the hidden browser, its download window as a
screen reader hears it, the events it sends meanwhile and the quit question;
the hover preview at the four corners of the picture. Exits 0 when every case passed, 77 when the
program was built for a catalogue elsewhere.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

import pyatspi
from gi.repository import GLib

import e2e_checks
from e2e_checks import check, failures, processes, read, spawn, start_xvfb

PROGRAM, CATALOGUE_URL, DOWNLOAD_SERVER = sys.argv[1:4]
SCREEN_W, SCREEN_H = 1024, 600
PICTURE_W, PICTURE_H = 500, 400  # the second entry's picture
CAPTION = "竹岚软件预览与下载工具"



def eventually(test, seconds):
    # AT-SPI's events arrive through GLib's main loop.
    return e2e_checks.eventually(test, seconds, pump=lambda: GLib.MainContext.default().iteration(False))


def sh(command):
    return subprocess.run(command, shell=True, capture_output=True, text=True).stdout


def xdotool(*args):
    return subprocess.run(["xdotool", *map(str, args)], capture_output=True, text=True).stdout


match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)(/.*)/[^/]+", CATALOGUE_URL)
if not match:
    print("the program was built for a catalogue elsewhere:", CATALOGUE_URL)
    sys.exit(77)
port, folder = match.group(1), match.group(2)
scratch = tempfile.mkdtemp(prefix="zl-access-")


try:
    # The display of this test, 1024 x 600, and openbox on it.
    # ZL_TEST_DISPLAY pins its number, as for the other end-to-end suites.
    pinned = os.environ.get("ZL_TEST_DISPLAY", "").lstrip(":")
    os.environ["DISPLAY"] = start_xvfb(SCREEN_W, SCREEN_H, pinned)
    os.environ["HOME"] = scratch
    os.environ["GSETTINGS_BACKEND"] = "memory"
    os.environ.pop("NO_AT_BRIDGE", None)
    spawn(["openbox", "--sm-disable"], os.path.join(scratch, "openbox.txt"))
    if not eventually(lambda: "window id" in sh("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null"), 30):
        raise RuntimeError("openbox did not start")

    # The download, served slowly enough to watch its status (some 4 s).
    served = os.path.join(scratch, "served.bin")
    with open(served, "wb") as f:
        f.write(os.urandom(2_500_000))
    downloads = spawn(["/usr/bin/python3", DOWNLOAD_SERVER, served, "product.zip", os.path.join(scratch, "requests.txt"), "120"],
                      os.path.join(scratch, "ports.txt"))
    if not eventually(lambda: "\n" in read(os.path.join(scratch, "ports.txt")), 10):
        raise RuntimeError("the download server did not start")
    download_port = read(os.path.join(scratch, "ports.txt")).split()[0]

    # The catalogue: three entries, the second with a picture larger than the
    # main one's box.
    site = os.path.join(scratch, "site")
    os.makedirs(site + folder)
    base = f"http://127.0.0.1:{port}{folder}/"
    with open(site + CATALOGUE_URL[CATALOGUE_URL.find(folder):], "w", encoding="utf-8") as f:
        f.write('{"data":{"group":['
                f'{{"name":"第一款","url":"","img":"{base}first.png","desc":"第一款的说明"}},'
                f'{{"name":"第二款","url":"http://127.0.0.1:{download_port}/slow","img":"{base}second.png",'
                '"desc":"第二款的说明"},'
                f'{{"name":"第三款","url":"","img":"{base}third.png","desc":""}}]}}}}')
    subprocess.run(["convert", "-size", "200x150", "xc:#00c000", f"{site}{folder}/first.png"], check=True)
    subprocess.run(["convert", "-size", f"{PICTURE_W}x{PICTURE_H}", "xc:#ff00ff", f"{site}{folder}/second.png"],
                   check=True)
    subprocess.run(["convert", "-size", "100x80", "xc:#0000ff", f"{site}{folder}/third.png"], check=True)
    spawn(["/usr/bin/python3", "-u", "-m", "http.server", port, "--bind", "127.0.0.1", "--directory", site],
          os.path.join(scratch, "site.txt"))
    if not eventually(lambda: "Serving HTTP" in read(os.path.join(scratch, "site.txt")), 5):
        raise RuntimeError("cannot serve the catalogue on port " + port)

    # The accessible events the program sends, by kind and source, while they are counted.
    events = []
    focused = []

    def on_event(event):
        try:
            source = f"{event.source.getRoleName()} {event.source.name!r}"
            if event.type == "object:state-changed:focused" and event.detail1:
                # Where the focus went: the control itself or a part of it.
                parent = event.source.parent
                focused.append((event.source.getRoleName(), event.source.name,
                                parent.getRoleName() if parent else "", parent.name if parent else ""))
        except Exception:
            source = "?"
        events.append((time.monotonic(), event.type, source, str(event.any_data)))

    kinds = ["object:property-change:accessible-name", "object:text-changed", "object:property-change:accessible-value",
             "object:value-changed", "object:state-changed", "object:children-changed", "object:visible-data-changed",
             "object:property-change:accessible-description", "window"]
    pyatspi.Registry.registerEventListener(on_event, *kinds)

    program = spawn([PROGRAM], os.path.join(scratch, "program.txt"))
    main = ""

    def find_main():
        global main
        ids = xdotool("search", "--onlyvisible", "--name", f"^{CAPTION}$").split()
        main = ids[0] if ids else ""
        return main

    if not eventually(find_main, 15):
        raise RuntimeError("no main window")

    def application():
        desktop = pyatspi.Registry.getDesktop(0)
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            if app is not None and app.name == "zhulan-preview":
                return app
        return None

    app = eventually(application, 15)
    if not app:
        raise RuntimeError("the program is not in the accessibility tree")

    def find(role, name=None, root=None):
        def matches(node):
            return node is not None and node.getRole() == role and (name is None or node.name == name)
        return pyatspi.findDescendant(root or app, matches)

    def frame(name):
        for index in range(app.childCount):
            child = app.getChildAtIndex(index)
            if child is not None and child.name == name:
                return child
        return None

    def unnamed(root):
        """What a screen reader reaches under root without a name: every node
        on screen, and the rows of an open list; decoration has no place there."""
        found = []

        def walk(node, path):
            if node is None:
                return
            role = node.getRole()
            here = f"{path}/{node.getRoleName()}"
            if node.getState().contains(pyatspi.STATE_SHOWING) or role == pyatspi.ROLE_TABLE:
                # A filler is layout, which screen readers pass over.
                if not node.name and role != pyatspi.ROLE_FILLER:
                    found.append(here)
                if role in (pyatspi.ROLE_PROGRESS_BAR, pyatspi.ROLE_FILLER) and root.name == CAPTION:
                    found.append(here + " (decoration)")
            for index in range(node.childCount):
                walk(node.getChildAtIndex(index), here)

        walk(root, "")
        return found

    main_frame = eventually(lambda: frame(CAPTION), 10)
    check(main_frame is not None, "the main window is a frame named by its caption")
    combo = eventually(lambda: find(pyatspi.ROLE_COMBO_BOX), 10)
    button = find(pyatspi.ROLE_PUSH_BUTTON, "打开下载", main_frame)
    check(combo is not None and combo.name == "软件列表", "the list is named 软件列表")
    check(button is not None, "the button 打开下载 is in the tree by its name")

    def picture_box():
        return pyatspi.findDescendant(main_frame, lambda node: node is not None and node.name.startswith("第") and
                                      node.getRole() != pyatspi.ROLE_TABLE_CELL and
                                      node.getRole() != pyatspi.ROLE_MENU_ITEM)

    picture = eventually(picture_box, 15)
    check(picture is not None and picture.name == "第一款" and picture.description == "第一款的说明",
          "the picture box names the first entry and reads its description: %r" %
          ((picture.name, picture.description) if picture else None,))

    # The list has the keyboard as the window appears: the first Down chooses
    # the next entry.
    # GTK gives the focus to the button inside the list, which announces itself
    # as a part of the list.
    def list_focused():
        return focused and ("软件列表" in (focused[-1][1], focused[-1][3]))

    check(eventually(list_focused, 3), f"the list has the focus when the window appears: {focused[-3:]}")
    xdotool("key", "Down")
    check(eventually(lambda: picture_box() is not None and picture_box().name == "第二款", 5),
          "the first Down after the start chose the second entry")
    xdotool("key", "Up")
    eventually(lambda: picture_box() is not None and picture_box().name == "第一款", 5)

    # Every control on screen is named; the progress bar that never changes,
    # the shape box and the client area are not in the tree.
    check(not unnamed(main_frame), f"everything in the main window is named: {unnamed(main_frame)}")
    kinds_seen = set()
    stack = [main_frame]
    while stack:
        node = stack.pop()
        kinds_seen.add(node.getRole())
        stack.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    check(pyatspi.ROLE_PROGRESS_BAR not in kinds_seen and pyatspi.ROLE_PANEL in kinds_seen and
          sum(1 for i in range(main_frame.childCount) if main_frame.getChildAtIndex(i).getRole() == pyatspi.ROLE_PANEL) == 1,
          "no progress bar and no panel but the picture in the main window: "
          f"{[main_frame.getChildAtIndex(i).getRoleName() for i in range(main_frame.childCount)]}")

    def client():
        info = sh(f"xwininfo -id {main}")
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return x, y

    def enabled():
        return button.getState().contains(pyatspi.STATE_SENSITIVE)

    def current():
        return combo.queryAction() and combo.name and read_choice()

    def read_choice():
        # The combo's one child lists its items; the selected one is the choice.
        for index in range(combo.childCount):
            rows = combo.getChildAtIndex(index)
            try:
                selection = rows.querySelection()
            except NotImplementedError:
                continue
            if selection.nSelectedChildren:
                return selection.getSelectedChild(0).name
        return None

    xdotool("windowactivate", "--sync", main)
    cx, cy = client()
    list_at = (cx + 160, cy + 21)

    def open_list_rows():
        """The open list: a viewable window of the program's, as wide as the list (312)."""
        for wid in xdotool("search", "--onlyvisible", "--pid", program.pid).split():
            if wid == main:
                continue
            info = sh(f"xwininfo -id {wid}")
            if "IsViewable" not in info:
                continue
            values = [int(re.search(p + r":\s+(-?\d+)", info).group(1))
                      for p in ("Width", "Height", "Absolute upper-left X", "Absolute upper-left Y")]
            if values[0] == 312 and values[1] > 30:
                return values
        return None

    def by_mouse(item):
        xdotool("mousemove", *list_at, "click", "1")
        rows = eventually(open_list_rows, 5)
        if not rows:
            return False
        width, height, x, y = rows
        for index in range(combo.childCount):
            popup = combo.getChildAtIndex(index)
            check(popup is not None and popup.name == "软件列表", f"the open list is named 软件列表: {popup and popup.name!r}")
        row = height / 3
        xdotool("mousemove", x + 100, int(y + row * (item + 0.5)), "click", "1")
        return True

    def keys_on_closed_list(item):
        xdotool("mousemove", 1, 1)
        combo.queryComponent().grabFocus()
        eventually(lambda: combo.getState().contains(pyatspi.STATE_FOCUSED), 2)
        for _ in range(3):
            xdotool("key", "Up")
        for _ in range(item):
            xdotool("key", "Down")
        return True

    def keys_in_open_list(item):
        combo.queryComponent().grabFocus()
        eventually(lambda: combo.getState().contains(pyatspi.STATE_FOCUSED), 2)
        xdotool("key", "alt+Down")
        if not eventually(open_list_rows, 5):
            return False
        xdotool("key", "Home", *(["Down"] * item), "Return")
        return True

    def by_wheel(item):
        xdotool("mousemove", *list_at, "click", "--repeat", "3", "--delay", "60", "4")
        if item:
            xdotool("click", "--repeat", str(item), "--delay", "60", "5")
        return True

    # The first-entry rule, one row per way of choosing: after choosing entry k,
    # 打开下载 is disabled exactly for k = 0. Each way goes there from the other
    # entries (keys: through entry 1 and back, as a user would).
    ways = [("mouse in the open list", by_mouse), ("keys on the closed list", keys_on_closed_list),
            ("keys in the open list", keys_in_open_list), ("wheel on the closed list", by_wheel)]
    names = ["第一款", "第二款", "第三款"]
    for way, choose in ways:
        for item in (1, 0, 2, 0):
            print(f"{way} -> {item}", flush=True)
            if not check(choose(item), f"{way}: the list opened for entry {item}"):
                break
            arrived = eventually(lambda: picture_box() is not None and picture_box().name == names[item], 5)
            check(arrived, f"{way}: entry {item} chosen (the picture box names {names[item]})")
            want = item != 0
            settled = eventually(lambda: enabled() == want, 3)
            check(settled, f"{way}: after entry {item} the button is {'enabled' if want else 'disabled'}")
            # And stays so: no late worker changes it.
            time.sleep(0.3)
            check(enabled() == want, f"{way}: after entry {item} the button stays as it was")
        xdotool("key", "Escape") if open_list_rows() else None

    # The keyboard only: the second entry, Tab to the button (a visible focus
    # ring), Enter starts the download in the hidden browser.
    keys_on_closed_list(1)
    eventually(lambda: picture_box() is not None and picture_box().name == "第二款", 5)
    eventually(enabled, 3)
    check(picture_box().description == "第二款的说明", "the picture box reads the chosen entry's description")
    xdotool("mousemove", 1, 1)
    subprocess.run(["import", "-window", "root", "-crop", f"88x28+{cx + 325}+{cy + 7}", os.path.join(scratch,
                    "button-before.png")], check=True)
    xdotool("key", "Tab")
    check(eventually(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), 3), "Tab takes the focus to 打开下载")
    time.sleep(0.3)
    subprocess.run(["import", "-window", "root", os.path.join(scratch, "focused.png")], check=True)
    subprocess.run(["import", "-window", "root", "-crop", f"88x28+{cx + 325}+{cy + 7}", os.path.join(scratch,
                    "button-after.png")], check=True)
    difference = sh(f"compare -metric AE {scratch}/button-before.png {scratch}/button-after.png null: 2>&1")
    check(difference.strip().split()[0] != "0", f"the focused button looks different (focus ring): {difference!r}")
    requests = os.path.join(scratch, "requests.txt")
    before = read(requests).count("/slow")
    xdotool("key", "Return")
    check(eventually(lambda: read(requests).count("/slow") > before, 20),
          "Enter on 打开下载 made the hidden browser ask for the download")

    # The save dialog, answered by keyboard; then the download window.
    dialog = eventually(lambda: xdotool("search", "--onlyvisible", "--name", "^另存为$").split(), 20)
    if check(dialog, "a save dialog"):
        target = os.path.join(scratch, "product.zip")
        xdotool("windowactivate", "--sync", dialog[0], "key", "ctrl+a")
        xdotool("type", "--delay", "5", target)
        xdotool("key", "Return")
        window = eventually(lambda: frame("下载"), 10)
        # Dialogs carry the program's icon too (the default icon name).
        for title in (f"^{CAPTION}$", "^下载$"):
            ids = xdotool("search", "--onlyvisible", "--name", title).split()
            icon = sh(f"xprop -id {ids[0]} _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)'") if ids else ""
            check("Icon (" in icon, f"the window {title} carries an icon: {icon.split()!r}")
        if check(window is not None, "a download window named 下载"):
            progress = find(pyatspi.ROLE_PROGRESS_BAR, None, window)
            check(progress is not None and progress.name == "下载进度", "the progress bar is named 下载进度")
            status = find(pyatspi.ROLE_STATUS_BAR, None, window)
            check(status is not None, "the status line is a status bar")
            # What a screen reader would speak: each change of the status line,
            # read every 20 ms (a line shown for less would not be heard either).
            started = time.monotonic()
            changes = []
            events.clear()
            asked = False
            context = GLib.MainContext.default()
            while time.monotonic() - started < 40 and frame("下载完成") is None:
                while context.iteration(False):
                    pass
                try:
                    line = status.name
                except GLib.GError:
                    break
                if not changes or changes[-1][1] != line:
                    changes.append((time.monotonic(), line))
                # Halfway, Esc in the main window asks the quit question: it
                # is heard by its title; Esc on it goes on with the download.
                if not asked and time.monotonic() - started > 1.5:
                    asked = True
                    xdotool("windowactivate", "--sync", main, "key", "Escape")
                    question = eventually(lambda: frame("下载尚未完成"), 5)
                    check(question is not None and question.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG),
                          "the quit question is announced by its title 下载尚未完成: "
                          f"{[app.getChildAtIndex(i).name for i in range(app.childCount)]}")
                    if question is not None:
                        check(not unnamed(question), f"everything in the quit question is named: {unnamed(question)}")
                        xdotool("key", "Escape")
                        eventually(lambda: frame("下载尚未完成") is None, 5)
                    # The download window has the keyboard again, as before.
                    for wid in xdotool("search", "--onlyvisible", "--name", "^下载").split():
                        xdotool("windowactivate", "--sync", wid)
                time.sleep(0.02)
            span = time.monotonic() - started
            while context.iteration(False):
                pass
            # While the transfer runs: up to the outcome's line.
            span = next((at for at, name in changes if name.startswith("下载完成")), started + span) - started
            counted = [e for e in events if e[0] <= started + span]
            # A window's name changes only when its text does: no event says
            # again the name it had.
            last_name = {}
            repeats = []
            for _, kind, source, data in counted:
                if kind == "object:property-change:accessible-name" and source.startswith("frame"):
                    frame_role = source.split(" ", 1)[0]
                    if last_name.get(frame_role) == source:
                        repeats.append(source)
                    last_name[frame_role] = source
            by_kind = {}
            for _, kind, source, _ in counted:
                key = f"{kind} from {source.split(' ', 1)[0]}"
                by_kind[key] = by_kind.get(key, 0) + 1
            per_10s = {key: round(count * 10 / span, 1) for key, count in sorted(by_kind.items())}
            print(f"accessible events in {span:.1f} s of download, per 10 s: {per_10s}", flush=True)
            window_names = sum(count for key, count in by_kind.items()
                               if key == "object:property-change:accessible-name from frame")
            check(not repeats, f"a window's name was said again unchanged: {len(repeats)} times, {repeats[:3]}")
            check(window_names * 10 / span <= 3, f"the windows' names changed {window_names} times in {span:.1f} s")
            check(frame("下载完成") is not None, "the download completed")
            # The outcome stays as it was first said.
            for _ in range(25):
                line = status.name
                if changes[-1][1] != line:
                    changes.append((time.monotonic(), line))
                time.sleep(0.02)
            finished = time.monotonic()
            finals = [name for _, name in changes if name.startswith("下载完成")]
            check(len(finals) == 1 and changes[-1][1].startswith("下载完成"),
                  f"the outcome was said once and then kept: {changes[-3:]!r}")
            # Every line before the outcome tells the progress ("正在下载…", then
            # "1.2 MB / 2.4 MB • 600 KB/s • 还剩 2 秒").
            outcome_at = next(at for at, name in changes if name.startswith("下载完成"))
            progress_lines = [at for at, name in changes if at < outcome_at]
            spacing = [round(b - a, 2) for a, b in zip(progress_lines, progress_lines[1:])]
            print(f"status changes: {len(progress_lines)} in {finished - started:.1f} s; spacing {spacing}")
            check(len(progress_lines) >= 2, "the status line followed the download")
            check(all(gap >= 0.9 for gap in spacing), f"the status changed more than once a second: {spacing}")
            final = frame("下载完成")
            if final is not None:
                xdotool("key", "Escape")

    # Space on the focused button starts a download too; its save dialog is
    # dismissed.
    xdotool("windowactivate", "--sync", main)
    button.queryComponent().grabFocus()
    if check(eventually(lambda: button.getState().contains(pyatspi.STATE_FOCUSED), 3), "the button takes the focus again"):
        before = read(requests).count("/slow")
        xdotool("key", "space")
        check(eventually(lambda: read(requests).count("/slow") > before, 20),
              "Space on 打开下载 made the hidden browser ask for the download")
        dialog = eventually(lambda: xdotool("search", "--onlyvisible", "--name", "^另存为$").split(), 20)
        if dialog:
            xdotool("windowactivate", "--sync", dialog[0], "key", "Escape")
            eventually(lambda: not xdotool("search", "--onlyvisible", "--name", "^另存为$").split(), 5)

    # The hover preview at the picture's four corners: wholly on the screen, a
    # corner at the pointer, the pointer not inside it.
    xdotool("windowactivate", "--sync", main)
    cx, cy = client()
    box_left, box_top, box_right, box_bottom = cx + 8, cy + 37, cx + 8 + 407, cy + 37 + 303

    def preview_geometry():
        for wid in xdotool("search", "--onlyvisible", "--pid", program.pid).split():
            if wid != main and xdotool("getwindowname", wid) == "\n":
                info = sh(f"xwininfo -id {wid}")
                values = [int(re.search(p + r":\s+(-?\d+)", info).group(1))
                          for p in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
                if values[2] > 1:
                    return values
        return None

    corners = {"top-left": (box_left + 3, box_top + 3, 1, 1), "top-right": (box_right - 3, box_top + 3, -1, 1),
               "bottom-left": (box_left + 3, box_bottom - 3, 1, -1),
               "bottom-right": (box_right - 3, box_bottom - 3, -1, -1)}
    for corner, (px, py, in_x, in_y) in corners.items():
        xdotool("mousemove", 1, 1)
        eventually(lambda: preview_geometry() is None, 2)
        step = [0]

        def shown_at_rest():
            # A step towards the picture's middle first: the preview placed
            # there lies away from the corner, so the last move lands on the
            # main picture again and places it anew.
            step[0] += 1
            xdotool("mousemove", px + in_x * (1 + step[0] % 2), py + in_y * (1 + step[0] % 2))
            xdotool("mousemove", px, py)
            geometry = preview_geometry()
            return geometry if geometry and geometry[2] == PICTURE_W else None

        geometry = eventually(shown_at_rest, 5)
        if not check(geometry is not None, f"{corner}: the preview showed"):
            continue
        time.sleep(0.3)
        x, y, w, h = preview_geometry() or geometry
        subprocess.run(["import", "-window", "root", os.path.join(scratch, f"preview-{corner}.png")])
        print(f"{corner}: pointer {px},{py}; preview {w}x{h}+{x}+{y}")
        check(0 <= x and x + w <= SCREEN_W and 0 <= y and y + h <= SCREEN_H, f"{corner}: the preview lies on the screen")
        check(x == px or x + w == px, f"{corner}: a vertical edge of the preview at the pointer")
        check(y == py or y + h == py, f"{corner}: a horizontal edge of the preview at the pointer")
        check(not (x < px < x + w - 1 and y < py < y + h - 1), f"{corner}: the pointer is not inside the preview")

    # The hover window and its labels as a screen reader finds them.
    preview = frame("动图预览")
    check(preview is not None, "the hover window is named 动图预览")
    if preview is not None:
        for text in ("点此可关闭", "此窗口仅为预览动图"):
            label = find(pyatspi.ROLE_LABEL, text, preview)
            if check(label is not None, f"the hover window holds a label named {text}"):
                try:
                    said = label.queryText().getText(0, -1)
                except NotImplementedError:
                    said = None
                check(said == text, f"the label gives its text through the text interface: {said!r}")

    keep = os.environ.get("ZL_ACCESS_SCREENSHOTS")
    if keep:
        for name in os.listdir(scratch):
            if name.endswith(".png"):
                shutil.copy(os.path.join(scratch, name), os.path.join(keep, name))
except Exception:
    traceback.print_exc()
    failures.append("the test did not run to its end")
finally:
    for process in reversed(processes):
        if process.poll() is None:
            process.kill()
        process.wait()
    if failures:
        print("program output:\n" + read(os.path.join(scratch, "program.txt")))
        print("program ended with", program.returncode if "program" in globals() else None)
    shutil.rmtree(scratch, ignore_errors=True)

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
