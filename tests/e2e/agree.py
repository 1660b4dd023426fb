#!/usr/bin/python3
"""The stored record and the system agree: the built program in a window under the X display,
against the fake VPN service and the stand-ins, each case in a home of its own.

    agree.py BIN_DIR FAKE_SERVICE SCREENSHOT_DIR

Elevated runs are counted in the powershell stand-in's log of scripts. Kills at the worst
moments come from the wireguard stand-in (ZIZ_STANDIN_KILL_AT), right before or after it makes
or removes its record, so they need no timing. What the page shows is read from the power
button's border, as in e2e.py: green while connected, grey while not.
"""
import json
import os
import subprocess
import sys

from Xlib import display

from desktop import CONNECTED, ENABLED, TIMEOUT, ask_to_close, border, check, press_power, read, \
    read_if_there, screenshot, service_in_fresh_root, standin_env, start, stop, stored_state, \
    wait_for

BIN_DIR, FAKE_SERVICE, SHOTS = (os.path.abspath(a) for a in sys.argv[1:4])
PROGRAM = os.path.join(BIN_DIR, "ziz-ivoro")


class Home:
    """A home with its application-data folder, its stand-in service records and its log of
    elevated runs; one running copy of the program in it at a time."""

    def __init__(self, root, name, service, x):
        self.root = os.path.join(root, name)
        self.name = name
        self.service = service
        self.x = x
        self.home = os.path.join(self.root, "home")
        self.app_dir = os.path.join(self.home, ".config", "ziz-ivoro")
        self.services = os.path.join(self.root, "services")
        self.prompts_log = os.path.join(self.root, "prompts.log")
        self.pid_file = os.path.join(self.root, "pid")
        self.proc = None
        self.shots = 0
        os.makedirs(self.home)

    def env(self, kill_at=None):
        extra = {"ZIZ_STANDIN_KILL_AT": kill_at, "ZIZ_STANDIN_KILL_PID_FILE": self.pid_file} \
            if kill_at else {}
        return standin_env(self.home, self.service.url, self.services, self.prompts_log, **extra)

    def start(self, kill_at=None):
        """Starts the program and waits until its page has answered status and servers. The
        stand-in kills only at an elevated run, which no start of these cases makes before the
        pid is written."""
        lists = self.service.lines().count("GET /servers")
        self.proc, self.window = start(PROGRAM, self.env(kill_at), self.root, self.x)
        with open(self.pid_file, "w") as f:
            f.write(str(self.proc.pid))
        wait_for(lambda: self.service.lines().count("GET /servers") > lists, "the server list")
        wait_for(lambda: self.shows(ENABLED) or self.shows(CONNECTED), "the settled page")

    def shows(self, colour):
        return border(self.window) == colour

    def screenshot(self, what):
        self.shots += 1
        screenshot(self.window,
                   os.path.join(SHOTS, "agree-%s-%02d-%s.png" % (self.name, self.shots, what)))

    def press_power(self, first=False):
        press_power(self.window, first)

    def close(self):
        ask_to_close(self.x, self.window)
        check(self.proc.wait(TIMEOUT) == 0, "a normal exit")

    def killed(self):
        check(self.proc.wait(TIMEOUT) == -9, "the program killed by the stand-in")

    # ---- what lies on disk

    def state_path(self):
        return os.path.join(self.app_dir, "state.json")

    def state(self):
        return stored_state(self.app_dir)

    def connected(self):
        state = self.state()
        return bool(state and state["connected"])

    def record_path(self):
        return os.path.join(self.services, "zuzozora.conf")

    def record(self):
        return read_if_there(self.record_path())

    def prompts(self):
        return len((read_if_there(self.prompts_log) or "").splitlines())

    def connect(self, first=False):
        self.press_power(first)
        wait_for(lambda: self.shows(CONNECTED), "the connected page")
        check(self.connected() and self.record() is not None, "connected, stored and recorded")

    def disconnect(self):
        self.press_power()
        wait_for(lambda: self.shows(ENABLED), "the disconnected page")
        check(not self.connected() and self.record() is None, "disconnected, stored and recorded")


STALE_STATE = {"anon_email": None, "anon_password": None, "token": None, "server_id": "de-fra",
               "private_key": None, "connected": True}


def gone_service_needs_no_prompt(home):
    # The flag stored, the tunnel service gone: the start clears it without a prompt.
    os.makedirs(home.app_dir)
    with open(home.state_path(), "w") as f:
        json.dump(STALE_STATE, f, indent=2)
    home.start()
    check(home.shows(ENABLED), "a start that says not connected")
    home.screenshot("stale-flag-cleared")
    check(not home.connected() and home.prompts() == 0, "the flag cleared without a prompt")

    # Connected, then the service removed by hand: disconnect answers without a prompt.
    home.connect(first=True)
    check(home.prompts() == 1, "one prompt: the install, with nothing to take down first")
    os.remove(home.record_path())
    home.disconnect()
    home.screenshot("gone-service-disconnected")
    check(home.prompts() == 1, "no prompt for a service that is gone")

    # With the service there, disconnect and the exit clean-up each take it down once.
    home.connect()
    prompts = home.prompts()
    home.disconnect()
    check(home.prompts() == prompts + 1, "one prompt for disconnect")
    home.connect()
    prompts = home.prompts()
    home.close()
    check(home.record() is None and not home.connected(), "taken down at exit")
    check(home.prompts() == prompts + 1, "one prompt at exit")


# (what is pressed, where the stand-in kills, prompts of the next start's clean-up)
KILLS = [
    ("connect", "after-install", 1),
    ("connect", "before-install", 0),
    ("disconnect", "after-uninstall", 0),
]


def killed_at_the_worst_moment(home, press, kill_at, next_prompts):
    home.start(kill_at)
    if press == "disconnect":
        home.connect(first=True)  # nothing to uninstall before the install: no kill yet
        home.press_power()
    else:
        home.press_power(first=True)
    home.killed()
    check(home.connected(), "the flag stored at the kill")

    prompts = home.prompts()
    home.start()
    check(home.shows(ENABLED), "the next start says not connected")
    home.screenshot("after-kill")
    check(home.record() is None and not home.connected(),
          "no tunnel service and the flag cleared after the %s killed %s" % (press, kill_at))
    check(home.prompts() == prompts + next_prompts, "%d prompts at the next start" % next_prompts)
    home.close()


# What stands at the lock's path before the first start, and what is then set aside: the first
# copy moves anything but a regular file away and locks a fresh file, which the second copy finds.
LOCK_PLANTS = [
    ("nothing", lambda path: None, lambda aside: not os.path.lexists(aside)),
    ("folder", os.mkdir, os.path.isdir),
    ("dangling-link", lambda path: os.symlink(path + ".missing", path), os.path.islink),
]


def second_copy_leaves_the_first_alone(home, plant, set_aside):
    lock = os.path.join(home.app_dir, "com.zeridiza.vpn.desktop.lock")
    os.makedirs(home.app_dir)
    plant(lock)
    home.start()
    home.connect(first=True)
    check(os.path.isfile(lock) and not os.path.islink(lock), "a lock file of the first copy's")
    check(set_aside(lock + ".damaged"), "what stood there set aside")
    state, record, prompts = read(home.state_path()), home.record(), home.prompts()
    home.screenshot("first-copy")

    second = subprocess.Popen([PROGRAM], env=home.env(), cwd=home.root, stderr=subprocess.PIPE)
    try:
        _, err = second.communicate(timeout=TIMEOUT)
    finally:
        if second.poll() is None:
            second.kill()
            second.wait()
    check(second.returncode == 0, "the second copy's exit status %d" % second.returncode)
    check(err == b"ZIZ Ivoro is already running.\n", err)

    check(home.proc.poll() is None, "the first copy still runs")
    check(read(home.state_path()) == state and home.record() == record, "nothing touched")
    check(home.prompts() == prompts, "no prompt")
    check(home.shows(CONNECTED), "the first window still says connected")
    home.screenshot("after-second-copy")
    home.close()


def main():
    os.makedirs(SHOTS, exist_ok=True)
    with service_in_fresh_root(FAKE_SERVICE, "ziz-agree-") as (root, service):
        x = display.Display()
        homes = []

        def home(name):
            homes.append(Home(root, name, service, x))
            return homes[-1]

        try:
            gone_service_needs_no_prompt(home("gone"))
            for press, kill_at, next_prompts in KILLS:
                killed_at_the_worst_moment(home(press + "-" + kill_at), press, kill_at, next_prompts)
            for what, plant, set_aside in LOCK_PLANTS:
                second_copy_leaves_the_first_alone(home("second-" + what), plant, set_aside)
        finally:
            for h in homes:
                stop(h.proc)
    print("the record and the system agree")


if __name__ == "__main__":
    main()
