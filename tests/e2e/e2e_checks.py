"""What the Python end-to-end tests share: the checks that failed, waiting for
what can be observed, and the processes a test started, with what they wrote."""
import os
import subprocess
import time

failures = []
processes = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    return condition


def eventually(test, seconds, pump=None):
    """Asks `test` every 50 ms until it holds or `seconds` pass; `pump`, when
    given, runs before each ask (an event loop that delivers what is waited for)."""
    deadline = time.monotonic() + seconds
    while True:
        if pump:
            pump()
        result = test()
        if result or time.monotonic() > deadline:
            return result
        time.sleep(0.05)


def spawn(argv, output, env=None):
    """Starts a process with its output in the file `output`; it is ended with
    the others at the test's end."""
    process = subprocess.Popen(argv, stdout=open(output, "w"), stderr=subprocess.STDOUT, env=env)
    processes.append(process)
    return process


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def start_xvfb(width, height, number=""):
    """Starts Xvfb on display `number`, or on one it picks free; gives ":N"."""
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb"] + ([":" + number] if number else []) +
                            ["-displayfd", str(write_end), "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
                            pass_fds=[write_end], stderr=subprocess.DEVNULL)
    processes.append(xvfb)
    os.close(write_end)
    said = b""
    while not said.endswith(b"\n"):
        chunk = os.read(read_end, 1)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        said += chunk
    os.close(read_end)
    return ":" + said.decode().strip()
