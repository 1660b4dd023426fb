#!/usr/bin/python3
"""The whole road: the built program in a window under the X display, against the fake VPN
service and the stand-ins, in a temporary home, driven by keyboard.

    e2e.py BIN_DIR FAKE_SERVICE SCREENSHOT_DIR

It checks state.json, zuzozora.conf, the stand-ins' records and the service's log, and keeps a
screenshot of each step. What the page shows is read from pixels on the window's middle column,
where the power button's border lies: green while connected, grey while not, dimmed while the
button is disabled.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

from Xlib import X, display, protocol

BIN_DIR, FAKE_SERVICE, SHOTS = (os.path.abspath(a) for a in sys.argv[1:4])
BACKGROUND = (0x0A, 0x0A, 0x0C)  # --bg
CONNECTED = (0x22, 0xC5, 0x5E)   # --success
ENABLED = (0x2A, 0x2C, 0x33)     # --border at full opacity: the button is enabled
TIMEOUT = 60


def wait_for(condition, what):
    deadline = time.monotonic() + TIMEOUT
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode()


class Service:
    def __init__(self, root):
        self.log_path = os.path.join(root, "service.log")
        port_file = os.path.join(root, "port")
        self.proc = subprocess.Popen([FAKE_SERVICE, "--port-file", port_file, "--log", self.log_path],
                                     stdout=subprocess.DEVNULL)
        port = wait_for(lambda: os.path.exists(port_file) and read(port_file).strip(), "the service")
        self.url = "http://127.0.0.1:" + port

    def requests(self):
        if not os.path.exists(self.log_path):
            return []
        with open(self.log_path) as f:
            return [json.loads(line) for line in f if line.strip()]

    def lines(self):
        return [r["method"] + " " + r["path"] for r in self.requests()]

    def control(self, what, body):
        data = json.dumps(body).encode()
        request = urllib.request.Request(self.url + "/_control/" + what, data=data, method="POST")
        with urllib.request.urlopen(request) as answer:
            text = answer.read()
        return json.loads(text) if text else None

    def stop(self):
        self.proc.terminate()
        self.proc.wait(TIMEOUT)


class Road:
    def __init__(self, root, service):
        self.root = root
        self.service = service
        self.home = os.path.join(root, "home")
        self.app_dir = os.path.join(self.home, ".config", "ziz-ivoro")
        self.services = os.path.join(root, "services")
        self.prompts = os.path.join(root, "prompts.log")
        self.display = display.Display()
        self.step = 0
        os.makedirs(self.home)

    def env(self, decline=False):
        env = {k: v for k, v in os.environ.items()
               if k.lower() not in ("http_proxy", "https_proxy", "all_proxy", "no_proxy")
               and not k.startswith("XDG_") and not k.startswith("ZIZ_")}
        env.update(HOME=self.home, VPN_API_URL=self.service.url, ZIZ_STANDIN_SERVICES=self.services,
                   ZIZ_STANDIN_POWERSHELL_LOG=self.prompts, WEBKIT_DISABLE_DMABUF_RENDERER="1")
        if decline:
            env["ZIZ_STANDIN_DECLINE_ELEVATION"] = "1"
        return env

    # ---- the program and its window

    def start(self, decline=False):
        self.proc = subprocess.Popen([os.path.join(BIN_DIR, "ziz-ivoro"), "--ignored", "argument"],
                                     env=self.env(decline), cwd=self.root)
        self.window = wait_for(self.find_window, "the window")
        return self.proc

    def find_window(self):
        def walk(window):
            try:
                if window.get_wm_name() == "ZIZ Ivoro" and \
                        window.get_attributes().map_state == X.IsViewable:
                    return window
                for child in window.query_tree().children:
                    found = walk(child)
                    if found:
                        return found
            except Exception:  # a window may vanish while we look
                return None
            return None
        return walk(self.display.screen().root)

    def column(self):
        geometry = self.window.get_geometry()
        x = geometry.width // 2
        image = self.window.get_image(x, 0, 1, geometry.height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        return [(data[i + 2], data[i + 1], data[i]) for i in range(0, len(data), 4)]

    def border(self):
        """The colour in the middle of the power button's 6-pixel top border."""
        try:
            column = self.column()
        except Exception:  # the window is going
            return None
        top = next((y for y in range(80, len(column)) if column[y] != BACKGROUND), None)
        return column[top + 3] if top is not None and top + 3 < len(column) else None

    def shows(self, colour):
        return self.border() == colour

    def screenshot(self, name):
        self.step += 1
        path = os.path.join(SHOTS, "%02d-%s.png" % (self.step, name))
        subprocess.run(["import", "-window", str(self.window.id), path], check=True)

    def press_power(self, first=False):
        """The first Tab after load focuses the power button. A button disabled while busy loses
        the focus but stays the starting point of the next Tab, which goes on to the list: one
        step back from there is the button again."""
        self.press(*(["Tab"] if first else ["Tab", "shift+Tab"]), "Return")

    def press(self, *keys):
        subprocess.run(["xdotool", "windowfocus", "--sync", str(self.window.id)], check=True)
        subprocess.run(["xdotool", "key", "--delay", "50", *keys], check=True)

    def close(self):
        """Asks the window to close as a window manager does."""
        d = self.display
        event = protocol.event.ClientMessage(
            window=self.window, client_type=d.intern_atom("WM_PROTOCOLS"),
            data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window.send_event(event)
        d.flush()

    # ---- what lies on disk

    def state(self):
        path = os.path.join(self.app_dir, "state.json")
        return json.loads(read(path)) if os.path.exists(path) else None

    def record(self):
        path = os.path.join(self.services, "zuzozora.conf")
        return read(path) if os.path.exists(path) else None

    def prompt_lines(self):
        return read(self.prompts).splitlines() if os.path.exists(self.prompts) else []


def first_start_and_connect(road, service):
    road.start()
    wait_for(lambda: "GET /servers" in service.lines(), "the server list request")
    wait_for(lambda: road.shows(ENABLED), "the enabled power button")
    road.screenshot("first-start")
    geometry = road.window.get_geometry()
    check((geometry.width, geometry.height) == (420, 680), "the inner size 420 x 680")
    check(service.lines() == ["POST /auth/register", "GET /servers"], service.lines())
    state = road.state()
    check(state["anon_email"].startswith("anon-") and state["token"].startswith("protected:"),
          "registered and stored")
    check(road.prompt_lines() == [], "no prompt at a start while not connected")

    # An old device of the account, to be removed by the connect.
    token = service.requests()[-1]["headers"]["authorization"][len("Bearer "):]
    service.control("device", {"token": token, "id": "old-device"})

    road.press_power(first=True)
    wait_for(lambda: road.state()["connected"], "the stored connection")
    wait_for(lambda: road.shows(CONNECTED), "the connected page")
    road.screenshot("connected")

    check(service.lines()[2:] == ["GET /me", "GET /devices", "DELETE /devices/old-device",
                                  "POST /devices"],
          service.lines())
    provision = json.loads(service.requests()[-1]["body"])
    check(provision["serverId"] == "de-fra" and provision["name"] == "Desktop", provision)
    state = road.state()
    check(state["server_id"] == "de-fra", state)
    check(state["private_key"].startswith("protected:"), "the private key is protected")
    config = read(os.path.join(road.app_dir, "zuzozora.conf"))
    check(config.startswith("[Interface]\nPrivateKey = ") and
          "Endpoint = de-fra.vpn.zeridiza.example:51820\n" in config, config)
    check(road.record() == config, "the service runs the written configuration")
    prompts = road.prompt_lines()
    check(len(prompts) == 2 and "/uninstalltunnelservice" in prompts[0] and
          "/installtunnelservice" in prompts[1], prompts)


def disconnect(road):
    road.press_power()
    wait_for(lambda: road.record() is None, "the uninstalled service")
    wait_for(lambda: not road.state()["connected"], "the cleared flag")
    wait_for(lambda: road.shows(ENABLED), "the disconnected page")
    road.screenshot("disconnected")
    check(road.state()["server_id"] == "de-fra", "the server id stays")


def close_while_connected(road):
    road.press_power()
    wait_for(lambda: road.record() is not None and road.state()["connected"], "a new connection")
    wait_for(lambda: road.shows(CONNECTED), "the connected page")
    road.screenshot("connected-again")
    prompts = len(road.prompt_lines())
    road.close()
    check(road.proc.wait(TIMEOUT) == 0, "a normal exit")
    check(road.record() is None and not road.state()["connected"], "taken down before the end")
    check(len(road.prompt_lines()) == prompts + 1, "one prompt at exit")


def declined_start_then_clean_start(road):
    # A run killed while connected leaves the flag set.
    road.start()
    wait_for(lambda: road.shows(ENABLED), "the enabled power button")
    road.press_power(first=True)
    wait_for(lambda: road.state()["connected"], "the stored connection")
    road.proc.kill()
    road.proc.wait()

    # The next start asks to take the tunnel down; the user declines, here and at exit.
    prompts = len(road.prompt_lines())
    road.start(decline=True)
    wait_for(lambda: road.shows(CONNECTED), "a page that still says connected")
    road.screenshot("declined-start")
    check(len(road.prompt_lines()) == prompts + 1, "one prompt at start")
    road.close()
    check(road.proc.wait(TIMEOUT) == 0, "a normal exit")
    check(road.state()["connected"] and road.record() is not None, "the flag stays set")
    check(len(road.prompt_lines()) == prompts + 2, "one prompt at exit")

    # The start after that cleans up.
    road.start()
    wait_for(lambda: road.shows(ENABLED), "a disconnected page")
    road.screenshot("cleaned-start")
    check(not road.state()["connected"] and road.record() is None, "taken down at start")
    road.close()
    check(road.proc.wait(TIMEOUT) == 0, "a normal exit")


def main():
    os.makedirs(SHOTS, exist_ok=True)
    root = tempfile.mkdtemp(prefix="ziz-e2e-")
    service = Service(root)
    road = Road(root, service)
    try:
        first_start_and_connect(road, service)
        disconnect(road)
        close_while_connected(road)
        declined_start_then_clean_start(road)
    finally:
        if getattr(road, "proc", None) and road.proc.poll() is None:
            road.proc.kill()
        service.stop()
        shutil.rmtree(root, ignore_errors=True)
    print("the whole road works")


if __name__ == "__main__":
    main()
