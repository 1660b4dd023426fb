"""What the end-to-end tests and the benchmark share: waiting, the fake VPN service as a program,
the program started and its window found through Xlib, keys and screenshots, the page's power
button read from its pixels, and what the program and the stand-ins leave on disk."""
import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import time
import urllib.request

from Xlib import X, protocol

TIMEOUT = 60
TITLE = "ZIZ Ivoro"  # the program's window
BACKGROUND = (0x0A, 0x0A, 0x0C)  # the page's --bg
CONNECTED = (0x22, 0xC5, 0x5E)   # --success: the power button while connected
ENABLED = (0x2A, 0x2C, 0x33)     # --border at full opacity: the button is enabled
PROXY_VARIABLES = ("http_proxy", "https_proxy", "all_proxy", "no_proxy")


class Failed(AssertionError):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)


def wait_for(condition, what, pause=0.02, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failed("timed out waiting for " + what)
        time.sleep(pause)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode()


def read_if_there(path):
    """The file's text, or None when there is no file."""
    return read(path) if os.path.exists(path) else None


def stored_state(app_dir):
    """The program's state.json in the application-data folder, or None when there is none."""
    text = read_if_there(os.path.join(app_dir, "state.json"))
    return json.loads(text) if text is not None else None


def program_env(home, service_url, **extra):
    """The environment of a run: ours without proxies, XDG folders or stand-in settings."""
    env = {k: v for k, v in os.environ.items()
           if k.lower() not in PROXY_VARIABLES and not k.startswith(("XDG_", "ZIZ_"))}
    env.update(HOME=home, VPN_API_URL=service_url, WEBKIT_DISABLE_DMABUF_RENDERER="1", **extra)
    return env


def standin_env(home, service_url, services, prompts, **extra):
    """program_env with the stand-ins' folder of service records and log of elevated runs."""
    return program_env(home, service_url, ZIZ_STANDIN_SERVICES=services,
                       ZIZ_STANDIN_POWERSHELL_LOG=prompts, **extra)


class Service:
    """The fake VPN service program (tests/fake_service/control.md) in a folder of its own."""

    def __init__(self, program, root):
        self.log_path = os.path.join(root, "service.log")
        port_file = os.path.join(root, "port")
        self.proc = subprocess.Popen([program, "--port-file", port_file, "--log", self.log_path],
                                     stdout=subprocess.DEVNULL)
        try:
            port = wait_for(lambda: os.path.exists(port_file) and read(port_file).strip(),
                            "the service")
        except BaseException:
            self.stop()  # a service left running would keep the test's output open
            raise
        self.url = "http://127.0.0.1:" + port

    def requests(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def lines(self):
        return [r["method"] + " " + r["path"] for r in self.requests()]

    def first_request_seen(self):
        try:
            return os.stat(self.log_path).st_size > 0
        except FileNotFoundError:
            return False

    def control(self, what, body):
        data = json.dumps(body).encode()
        request = urllib.request.Request(self.url + "/_control/" + what, data=data, method="POST")
        with urllib.request.urlopen(request) as answer:
            text = answer.read()
        return json.loads(text) if text else None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(TIMEOUT)


@contextlib.contextmanager
def service_in_fresh_root(program, prefix):
    """A fresh folder with the fake service program running in it, for a with-block:
    (root, service). The service stops and the folder goes at the block's end."""
    root = tempfile.mkdtemp(prefix=prefix)
    try:
        service = Service(program, root)
        try:
            yield root, service
        finally:
            service.stop()
    finally:
        shutil.rmtree(root, ignore_errors=True)


def start(program, env, cwd, display, *args, **popen):
    """Starts the program and waits for its window: (process, window). A program whose window
    never comes is killed."""
    proc = subprocess.Popen([program, *args], env=env, cwd=cwd, **popen)
    try:
        return proc, wait_for(lambda: find_window(display, TITLE), "the window")
    except BaseException:
        stop(proc)
        raise


def stop(proc):
    """Kills the program if it still runs."""
    if proc and proc.poll() is None:
        proc.kill()
        proc.wait()


def find_window(display, title):
    """The viewable window with this title, or None."""
    def walk(window):
        try:
            if window.get_wm_name() == title and window.get_attributes().map_state == X.IsViewable:
                return window
            for child in window.query_tree().children:
                found = walk(child)
                if found:
                    return found
        except Exception:  # a window may vanish while we look
            return None
        return None
    return walk(display.screen().root)


def border(window):
    """The colour in the middle of the power button's 6-pixel top border, on the window's middle
    column: the first thing below the heading that is not the page's background."""
    try:
        geometry = window.get_geometry()
        image = window.get_image(geometry.width // 2, 0, 1, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    except Exception:  # the window is going
        return None
    data = image.data
    column = [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]
    top = next((y for y in range(80, len(column)) if column[y] != BACKGROUND), None)
    return column[top + 3] if top is not None and top + 3 < len(column) else None


def press(window, *keys):
    subprocess.run(["xdotool", "windowfocus", "--sync", str(window.id)], check=True)
    subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True)


def screenshot(window, path):
    subprocess.run(["import", "-window", str(window.id), path], check=True)


def press_power(window, first=False):
    """The first Tab after load focuses the power button. A button disabled while busy loses the
    focus but stays the starting point of the next Tab, which goes on to the list: one step back
    from there is the button again."""
    press(window, *(["Tab"] if first else ["Tab", "shift+Tab"]), "Return")


def ask_to_close(display, window):
    """Asks the window to close as a window manager does."""
    event = protocol.event.ClientMessage(
        window=window, client_type=display.intern_atom("WM_PROTOCOLS"),
        data=(32, [display.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event)
    display.flush()
