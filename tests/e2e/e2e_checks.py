"""What the Python end-to-end tests share: the checks that failed, waiting for
what can be observed, and the processes a test started, with what they wrote."""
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
