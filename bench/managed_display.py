"""A display of the benchmarks' own: Xvfb with openbox managing it."""
import os
import subprocess
import time


def start():
    """Starts Xvfb and openbox. Returns the processes, to be killed in reverse
    order, and the environment that reaches the display; raises RuntimeError
    when either does not come up."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        raise RuntimeError("Xvfb did not start")
    env = dict(os.environ, DISPLAY=":" + number, GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
    env.pop("WAYLAND_DISPLAY", None)
    openbox = subprocess.Popen(["openbox", "--sm-disable"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(100):
        if b"window id" in subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                           capture_output=True).stdout:
            return [xvfb, openbox], env
        time.sleep(0.05)
    openbox.kill()
    xvfb.kill()
    raise RuntimeError("openbox did not start")
