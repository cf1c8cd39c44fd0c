"""What the on-screen benchmarks share: a private Xvfb, a watcher of its screen (prompt_watch, built
next to this file under helpers/), and one run of a terminal program until its shell's first prompt
shows.

The shell (bash, with a private HOME) draws its prompt as a block of magenta cells; a program is done
when that colour is on the screen. Whatever the rc file does before (the pane benchmark prints a large
file there) is inside the measured time. The watcher learns from the X server when something is drawn,
reads only the drawn pixels through shared memory and notes the moment it finds the prompt, so every
program is timed to the same event with the same small delay (bench/on_screen/detector_delay measures
it).
"""

import collections
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

TIMEOUT = 120.0
# The prompt: six cells on a background of colour 201 of the 256-colour cube (255, 0, 255).
PROMPT = r'\[\e[48;5;201m\]      \[\e[0m\] '
WIDTH, HEIGHT = 1280, 800
# Every benchmark runs xterm with this Xft font (-fa), the path it draws text through in daily use.
XTERM_FONT = "DejaVu Sans Mono:pixelsize=13"
HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "helpers")
WATCHER = os.environ.get("ONSCREEN_WATCHER", os.path.join(HELPERS, "prompt_watch"))
# Options for the watcher (its spacing of reads), say to see how a figure moves with them.
WATCHER_OPTIONS = os.environ.get("ONSCREEN_WATCHER_OPTIONS", "").split()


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


Seen = collections.namedtuple("Seen", "monotonic realtime rss_kb x y fetches pixels")
Run = collections.namedtuple("Run", "elapsed rss_kb seen")


class Screen:
    """The root window's prompt, through one prompt_watch process."""

    def __init__(self, display):
        check = subprocess.run([WATCHER, "--check-rule"], capture_output=True, text=True)
        if check.returncode != 0:
            raise SystemExit(f"prompt_watch's pixel rule fails:\n{check.stdout}{check.stderr}")
        self.process = subprocess.Popen([WATCHER, display] + WATCHER_OPTIONS, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.buffer = b""

    def close(self):
        if self.process.poll() is None:
            self.process.stdin.close()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()

    def send(self, line):
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def read_line(self, timeout=None):
        """The watcher's next line, or None when none came within `timeout` seconds."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = None if deadline is None else max(deadline - time.monotonic(), 0.0)
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                raise RuntimeError(f"prompt_watch ended with {self.process.wait()}")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        return line.decode()

    def shows_prompt(self):
        self.send("scan")
        return self.read_line().startswith("shown")

    def arm(self):
        """Starts a watch: from now on, the first prompt drawn is reported by `wait`."""
        self.send("watch")
        answer = self.read_line()
        if answer != "armed":
            raise RuntimeError(f"the screen shows a prompt before the launch ({answer})")

    def name_process(self, pid):
        self.send(f"pid {pid}")

    def wait(self, timeout):
        """The Seen of the armed watch, or None after `timeout` seconds with no prompt."""
        line = self.read_line(timeout)
        if line is None:
            return None
        if not line.startswith("seen "):
            raise RuntimeError(f"prompt_watch: {line}")
        mono, real, rss, x, y, fetches, pixels = (int(field) for field in line.split()[1:])
        return Seen(mono / 1e9, real / 1e9, rss, x, y, fetches, pixels)

    def cancel(self):
        self.send("cancel")
        while self.read_line() != "cancelled":
            pass

    def cpu_seconds(self):
        """CPU time the watcher has used so far."""
        self.send("usage")
        fields = self.read_line().split()
        return (int(fields[1]) + int(fields[2])) / 1e9

    def read_cost_ns_per_pixel(self):
        """What reading the screen costs per pixel, taken from the whole-screen reads on a quiet screen."""
        self.send("usage")
        return float(self.read_line().split()[3])


def rss_kb_of(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_until_prompt(command, env, screen, before_prompt=""):
    """Launch to prompt pixels on screen, the process's resident memory read at that moment, and the
    watcher's note of it (a Run). `before_prompt` is shell code the rc file runs before it sets the
    prompt."""
    home = tempfile.mkdtemp(prefix="kestrova-onscreen-")
    with open(os.path.join(home, ".bashrc"), "w") as rc:
        rc.write(before_prompt + "\n" if before_prompt else "")
        rc.write(f"PS1='{PROMPT}'\n")
    run_env = dict(env, HOME=home, SHELL="/bin/bash", XDG_RUNTIME_DIR=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
    screen.arm()
    start = time.monotonic()
    try:
        process = subprocess.Popen(command, env=run_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except OSError:
        screen.cancel()
        raise
    try:
        screen.name_process(process.pid)
        seen = None
        while seen is None:
            seen = screen.wait(0.05)
            if seen is not None:
                break
            if process.poll() is not None:
                screen.cancel()
                raise RuntimeError(f"{command[0]} ended with {process.returncode} before its first prompt")
            if time.monotonic() - start > TIMEOUT:
                screen.cancel()
                raise RuntimeError(f"{command[0]}: no prompt on screen within {TIMEOUT:.0f} s")
        # The watcher read the memory when it saw the prompt, unless the id came after that.
        rss = seen.rss_kb if seen.rss_kb >= 0 else rss_kb_of(process.pid)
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
    return Run(seen.monotonic - start, rss, seen)
