"""What the on-screen benchmarks share: a private Xvfb, the root window's pixels read through the X
server, and one run of a terminal program until its shell's first prompt shows.

The shell (bash, with a private HOME) draws its prompt as a block of magenta cells; a program is done
when that colour is on the screen. Whatever the rc file does before (the pane benchmark prints a large
file there) is inside the measured time.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import tempfile
import time

TIMEOUT = 120.0
# The prompt: six cells on a background of colour 201 of the 256-colour cube (255, 0, 255).
PROMPT = r'\[\e[48;5;201m\]      \[\e[0m\] '
# A channel's value as one byte, 1 when it is near full (near none), else 0.
NEAR_FULL = bytes(1 if value >= 0xf0 else 0 for value in range(256))
NEAR_NONE = bytes(1 if value <= 0x18 else 0 for value in range(256))
FOUR_MAGENTA = b"\x01" * 4
WIDTH, HEIGHT = 1280, 800


def free_display():
    for n in range(150, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise SystemExit("no free X display")


def start_xvfb():
    display = os.environ.get("ONSCREEN_DISPLAY") or free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", f"{WIDTH}x{HEIGHT}x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0:
            return xvfb, display
        time.sleep(0.05)
    xvfb.kill()
    raise SystemExit("Xvfb did not start")


def display_environment(display):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb")
    env.pop("WAYLAND_DISPLAY", None)
    return env


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


class Screen:
    """Reads the root window's pixels through the X server."""

    def __init__(self, display):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.POINTER(XImage)
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                     ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise SystemExit(f"cannot open display {display}")
        self.root = self.x.XDefaultRootWindow(self.display)

    def shows_prompt(self):
        image = self.x.XGetImage(self.display, self.root, 0, 0, WIDTH, HEIGHT, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            return False
        try:
            data = ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        finally:
            self.x.XFree(image.contents.data)
            self.x.XFree(image)
        return has_magenta_run(data)


def has_magenta_run(data):
    """Whether a 32-bit (B, G, R, pad) image holds four magenta pixels in a row. Channels are compared
    pixel by pixel: a pattern over the raw bytes would also match across pixels (white's red, pad and
    the next blue read as magenta), so a white window would pass for the prompt."""
    blue = int.from_bytes(data[0::4].translate(NEAR_FULL), "big")
    green = int.from_bytes(data[1::4].translate(NEAR_NONE), "big")
    red = int.from_bytes(data[2::4].translate(NEAR_FULL), "big")
    pixels = len(data) // 4
    return FOUR_MAGENTA in (blue & green & red).to_bytes(pixels, "big")


def rss_kb_of(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_until_prompt(command, env, screen, before_prompt="", poll_interval=0.0):
    """Launch to prompt pixels on screen, and the process's resident memory then. `before_prompt` is
    shell code the rc file runs before it sets the prompt; `poll_interval` spaces the screen reads (each
    one costs the X server a full-screen copy)."""
    home = tempfile.mkdtemp(prefix="kestrova-onscreen-")
    with open(os.path.join(home, ".bashrc"), "w") as rc:
        rc.write(before_prompt + "\n" if before_prompt else "")
        rc.write(f"PS1='{PROMPT}'\n")
    run_env = dict(env, HOME=home, SHELL="/bin/bash", XDG_RUNTIME_DIR=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
    if screen.shows_prompt():
        raise RuntimeError("the screen shows a prompt before the launch")
    start = time.monotonic()
    process = subprocess.Popen(command, env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while not screen.shows_prompt():
            if process.poll() is not None:
                raise RuntimeError(f"{command[0]} ended with {process.returncode} before its first prompt")
            if time.monotonic() - start > TIMEOUT:
                raise RuntimeError(f"{command[0]}: no prompt on screen within {TIMEOUT:.0f} s")
            if poll_interval > 0:
                time.sleep(poll_interval)
        elapsed = time.monotonic() - start
        rss = rss_kb_of(process.pid)
    finally:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        # The window must be gone before the next run looks at the screen.
        deadline = time.monotonic() + 5
        while screen.shows_prompt() and time.monotonic() < deadline:
            time.sleep(0.01)
        shutil.rmtree(home, ignore_errors=True)
    return elapsed, rss
