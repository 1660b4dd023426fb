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
import sys

from Xlib import display

from desktop import CONNECTED, ENABLED, TIMEOUT, ask_to_close, border, check, press_power, read, \
    read_if_there, screenshot, service_in_fresh_root, standin_env, start, stop, stored_state, \
    wait_for

BIN_DIR, FAKE_SERVICE, SHOTS = (os.path.abspath(a) for a in sys.argv[1:4])


class Road:
    def __init__(self, root, service):
        self.root = root
        self.service = service
        self.home = os.path.join(root, "home")
        self.app_dir = os.path.join(self.home, ".config", "ziz-ivoro")
        self.services = os.path.join(root, "services")
        self.prompts = os.path.join(root, "prompts.log")
        self.display = display.Display()
        self.proc = None
        self.step = 0
        os.makedirs(self.home)

    def env(self, decline=False):
        extra = {"ZIZ_STANDIN_DECLINE_ELEVATION": "1"} if decline else {}
        return standin_env(self.home, self.service.url, self.services, self.prompts, **extra)

    # ---- the program and its window

    def start(self, decline=False):
        self.proc, self.window = start(os.path.join(BIN_DIR, "ziz-ivoro"), self.env(decline),
                                       self.root, self.display, "--ignored", "argument")
        return self.proc

    def shows(self, colour):
        return border(self.window) == colour

    def screenshot(self, name):
        self.step += 1
        screenshot(self.window, os.path.join(SHOTS, "%02d-%s.png" % (self.step, name)))

    def press_power(self, first=False):
        press_power(self.window, first)

    def close(self):
        ask_to_close(self.display, self.window)

    # ---- what lies on disk

    def state(self):
        return stored_state(self.app_dir)

    def record(self):
        return read_if_there(os.path.join(self.services, "zuzozora.conf"))

    def prompt_lines(self):
        return (read_if_there(self.prompts) or "").splitlines()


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
    prompts = road.prompt_lines()  # no tunnel service before it: nothing to take down first
    check(len(prompts) == 1 and "/installtunnelservice" in prompts[0], prompts)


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
    wait_for(lambda: road.record() is not None and road.state()["connected"],
             "the installed and stored connection")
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
    with service_in_fresh_root(FAKE_SERVICE, "ziz-e2e-") as (root, service):
        road = Road(root, service)
        try:
            first_start_and_connect(road, service)
            disconnect(road)
            close_while_connected(road)
            declined_start_then_clean_start(road)
        finally:
            stop(road.proc)
    print("the whole road works")


if __name__ == "__main__":
    main()
