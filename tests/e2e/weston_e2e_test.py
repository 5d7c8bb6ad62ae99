#!/usr/bin/python3
"""The hover preview under weston with XWayland, end to end: the real program on
weston's XWayland display, weston's two outputs side by side, its catalogue
served on 127.0.0.1 at the address it was built with.

  weston_e2e_test.py PROGRAM CATALOGUE_URL [SCREENSHOT_FOLDER]

Weston runs with its X11 backend inside an Xvfb display of the test's own,
the one backend whose pointer a test can move: the pointer is moved there
(xdotool on the Xvfb display), so weston and then XWayland see it as a user's.
Checks: the preview lies where the placement rule puts it (its top-left
corner at the pointer) on the output weston composites, and it hides once
the pointer has gone to the other output, where XWayland no longer knows the
pointer's position. Exits 0 when every check passed, 77 (skipped, with the
reason) without weston or XWayland or when the program was built for a
catalogue elsewhere.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from e2e_checks import check, eventually, failures, processes, read, spawn, start_xvfb

PROGRAM, CATALOGUE_URL = sys.argv[1:3]
SHOTS = sys.argv[3] if len(sys.argv) > 3 else ""
OUTPUT_W, OUTPUT_H = 1024, 768
PICTURE_W, PICTURE_H = 300, 200
CAPTION = "竹岚软件预览与下载工具"

for tool in ("weston", "Xwayland"):
    if not shutil.which(tool):
        print(f"skipped: {tool} is not installed (scripts/install-deps installs it)")
        sys.exit(77)
match = re.fullmatch(r"http://127\.0\.0\.1:(\d+)(/.*)/[^/]+", CATALOGUE_URL)
if not match:
    print("skipped: the program was built for a catalogue elsewhere:", CATALOGUE_URL)
    sys.exit(77)
port, folder = match.group(1), match.group(2)

scratch = tempfile.mkdtemp(prefix="zl-weston-")


def on(display, *args):
    """A command on one of the two X displays: the host (Xvfb) or XWayland."""
    env = dict(os.environ, DISPLAY=display)
    return subprocess.run(list(map(str, args)), capture_output=True, text=True, env=env).stdout


def geometry(display, wid):
    info = on(display, "xwininfo", "-id", wid)
    values = [re.search(p + r":\s+(-?\d+)", info) for p in ("Absolute upper-left X", "Absolute upper-left Y",
                                                             "Width", "Height")]
    return [int(v.group(1)) for v in values] if all(values) else None


try:
    # The host display, wide enough for weston's two output windows side by side.
    host = start_xvfb(2 * OUTPUT_W, OUTPUT_H)

    runtime = os.path.join(scratch, "runtime")
    os.mkdir(runtime, 0o700)
    env = dict(os.environ, DISPLAY=host, XDG_RUNTIME_DIR=runtime, HOME=scratch)
    env.pop("WAYLAND_DISPLAY", None)
    log = os.path.join(scratch, "weston.log")
    spawn(["weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", f"--width={OUTPUT_W}",
           f"--height={OUTPUT_H}", "--output-count=2", "--socket=zl-wayland", f"--log={log}"],
          os.path.join(scratch, "weston.txt"), env)
    listening = eventually(lambda: re.search(r"xserver listening on display (:\d+)", read(log)), 20)
    if not listening:
        raise RuntimeError("weston did not start XWayland: " + read(log)[-2000:])
    xwayland = listening.group(1)
    # The output windows on the host, left to right as weston lays the outputs out.
    outputs = eventually(lambda: [line.split()[0] for line in on(host, "xwininfo", "-root", "-tree").splitlines()
                                  if "Weston Compositor - screen" in line], 10)
    if not outputs or len(outputs) != 2:
        raise RuntimeError(f"weston shows {outputs!r}, not two outputs")
    names = {line.split()[0]: line for line in on(host, "xwininfo", "-root", "-tree").splitlines() if line.split()}
    for wid in outputs:
        index = int(re.search(r"screen(\d)", names[wid]).group(1))
        on(host, "xdotool", "windowmove", "--sync", wid, index * OUTPUT_W, 0)

    site = os.path.join(scratch, "site")
    os.makedirs(site + folder)
    base = f"http://127.0.0.1:{port}{folder}/"
    with open(site + CATALOGUE_URL[CATALOGUE_URL.find(folder):], "w", encoding="utf-8") as f:
        f.write('{"data":{"group":['
                f'{{"name":"第一款","url":"","img":"{base}first.png","desc":""}},'
                f'{{"name":"第二款","url":"","img":"{base}second.png","desc":""}}]}}}}')
    subprocess.run(["convert", "-size", "200x150", "xc:#00c000", f"{site}{folder}/first.png"], check=True)
    subprocess.run(["convert", "-size", f"{PICTURE_W}x{PICTURE_H}", "xc:#ff00ff", f"{site}{folder}/second.png"],
                   check=True)
    spawn(["/usr/bin/python3", "-u", "-m", "http.server", port, "--bind", "127.0.0.1", "--directory", site],
          os.path.join(scratch, "site.txt"))
    if not eventually(lambda: "Serving HTTP" in read(os.path.join(scratch, "site.txt")), 5):
        raise RuntimeError("cannot serve the catalogue on port " + port)

    program_env = dict(os.environ, DISPLAY=xwayland, XDG_RUNTIME_DIR=runtime, HOME=scratch,
                       GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    program_env.pop("WAYLAND_DISPLAY", None)
    program = spawn([PROGRAM], os.path.join(scratch, "program.txt"), program_env)
    main = eventually(lambda: on(xwayland, "xdotool", "search", "--onlyvisible", "--name", f"^{CAPTION}$").split(), 15)
    if not main:
        raise RuntimeError("no main window")
    main = main[0]

    def client():
        return geometry(xwayland, main)

    def pixel(shot, x, y):
        out = subprocess.run(["convert", shot, "-format", f"%[pixel:p{{{x},{y}}}]", "info:"], capture_output=True,
                             text=True).stdout
        return out.strip()

    def host_shot(name):
        path = os.path.join(scratch, name)
        on(host, "import", "-window", "root", path)
        if SHOTS:
            shutil.copy(path, os.path.join(SHOTS, name))
        return path

    # Weston puts the main window where its shell likes; the X pointer and the
    # host's agree on positions, both outputs lying side by side at the origin.
    cx, cy, cw, ch = eventually(client, 5)
    print(f"main window on XWayland at {cx},{cy} {cw}x{ch}", flush=True)
    # The output without the main window, where no window of XWayland's lies.
    other = 0 if cx >= OUTPUT_W else OUTPUT_W

    # The catalogue, then the second entry by the wheel on the list.
    def showing(colour):
        return eventually(lambda: colour in pixel(host_shot("now.png"), cx + 212, cy + 189), 10)

    check(showing("srgb(0,192,0)"), "the first entry's picture showed")
    on(host, "xdotool", "mousemove", cx + 150, cy + 21, "click", "5")
    check(showing("srgb(255,0,255)"), "the second entry's picture showed")

    def preview():
        for wid in on(xwayland, "xdotool", "search", "--onlyvisible", "--pid", program.pid).split():
            if wid != main:
                shown = geometry(xwayland, wid)
                if shown and shown[2] > 1:
                    return wid, shown
        return None

    # The preview reaches past the main window there: what shows beyond it is
    # the preview's alone.
    px, py = cx + 200, cy + 200
    step = [0]

    def rest():
        step[0] += 1
        on(host, "xdotool", "mousemove", px + 1 + step[0] % 2, py + 1)
        on(host, "xdotool", "mousemove", px, py)
        return preview()

    shown = eventually(rest, 5)
    if check(shown is not None, "the preview showed"):
        time.sleep(0.3)
        wid, (x, y, w, h) = preview() or shown
        print(f"pointer {px},{py}; preview {w}x{h}+{x}+{y}", flush=True)
        check((x, y, w, h) == (px, py, PICTURE_W, PICTURE_H),
              f"the preview's top-left corner at the pointer, at natural size: {w}x{h}+{x}+{y}")
        check("Override Redirect State: yes" in on(xwayland, "xwininfo", "-id", wid),
              "the preview is an override-redirect window")
        # What weston composites: the picture right of and below the pointer,
        # beyond the main window, and nothing of it left of or above it.
        shot = host_shot("weston-preview.png")
        check("srgb(255,0,255)" in pixel(shot, px + PICTURE_W - 2, py + PICTURE_H - 2),
              "weston shows the preview's bottom-right corner where the rule puts it")
        check("srgb(255,0,255)" not in pixel(shot, px + PICTURE_W + 2, py + PICTURE_H + 2),
              "and nothing of it beyond")
        # To the other output, where no window of XWayland's lies: weston
        # takes the pointer from XWayland, and the preview's leave event hides it.
        on(host, "xdotool", "mousemove", other + 700, 600)
        check(eventually(lambda: preview() is None, 3), "the preview hid after the pointer went to the other output")
        # And weston no longer shows it.
        check(eventually(lambda: "srgb(255,0,255)" not in pixel(host_shot("weston-pointer-on-other-output.png"),
                                                              px + PICTURE_W - 2, py + PICTURE_H - 2), 3),
              "weston no longer shows the preview")
except Exception as error:  # noqa: BLE001 - reported as a failure with its reason
    import traceback
    traceback.print_exc()
    failures.append(f"the test did not run to its end: {error}")
finally:
    for process in reversed(processes):
        if process.poll() is None:
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
    if failures:
        print("program output:\n" + read(os.path.join(scratch, "program.txt")))
    shutil.rmtree(scratch, ignore_errors=True)

print(f"{len(failures)} failed" if failures else "all passed")
sys.exit(1 if failures else 0)
