#!/usr/bin/python3
"""What the real window shows in each state of the page, read from the pixels of its screenshots:
the location list and the buttons drawn from the page's own colours, their texts readable.

    look.py BIN_DIR FAKE_SERVICE SCREENSHOT_DIR

The screenshots are kept as window-STATE.png, named as the page tests name theirs, so that the
two engines can be compared side by side. The states are held where they are by seams of the
tests: the fake service holds the server list until it is released, and the powershell stand-in
cannot write its log, a FIFO here, until the test reads it.
"""
import json
import os
import subprocess
import sys
import threading

from Xlib import display

from desktop import BACKGROUND, CONNECTED, ENABLED, TIMEOUT, ask_to_close, border, check, press, \
    screenshot, service_in_fresh_root, standin_env, start, stop, wait_for

BIN_DIR, FAKE_SERVICE, SHOTS = (os.path.abspath(a) for a in sys.argv[1:4])

# The page's colours, and the power button's border at the 60 % opacity of a disabled button.
CARD = (0x16, 0x17, 0x1C)
TEXT = (0xF5, 0xF7, 0xFA)
DANGER = (0xEF, 0x44, 0x44)
DIMMED = tuple(round(0.6 * e + 0.4 * b) for e, b in zip(ENABLED, BACKGROUND))
# The page tests' locations and error, so that the screenshots of both compare line by line.
SERVERS = [{"id": "ams-1", "name": "Amsterdam One", "city": "Amsterdam", "countryCode": "NL"},
           {"id": "fra-1", "name": "Frankfurt", "city": "", "countryCode": "DE"}]
FAILURE = "request to the service failed"
READABLE = 4.5  # the smallest contrast of normal text that WCAG accepts


def near(colour, wanted, tolerance=3):
    return colour is not None and all(abs(a - b) <= tolerance for a, b in zip(colour, wanted))


def luminance(colour):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in colour)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


class Shot:
    """One screenshot and its pixels, as the file holds them."""

    def __init__(self, window, path):
        screenshot(window, path)
        size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                              capture_output=True, text=True).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.data = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], check=True,
                                   capture_output=True).stdout
        self.path = path

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def is_background(self, x, y):
        return near(self.at(x, y), BACKGROUND, 1)

    def run_up(self, x, y):
        """From (x, y) upwards: the rows of the first thing that is not background, or None."""
        while y >= 0 and self.is_background(x, y):
            y -= 1
        if y < 0:
            return None
        bottom = y
        while y >= 0 and not self.is_background(x, y):
            y -= 1
        return y + 1, bottom

    def box_at_rows(self, x, top, bottom):
        """The box whose rows are top..bottom and which holds column x: out from x on its
        middle row until the background."""
        y = (top + bottom) // 2
        left = right = x
        while left > 0 and not self.is_background(left - 1, y):
            left -= 1
        while right < self.width - 1 and not self.is_background(right + 1, y):
            right += 1
        return Box(self, left, top, right, bottom)

    def shows(self, colour):
        return any(near(self.at(x, y), colour, 8)
                   for y in range(0, self.height, 2) for x in range(self.width))


class Box:
    def __init__(self, shot, left, top, right, bottom):
        self.shot, self.left, self.top, self.right, self.bottom = shot, left, top, right, bottom

    def __repr__(self):
        return "box %d,%d-%d,%d of %s" % (self.left, self.top, self.right, self.bottom,
                                         self.shot.path)

    def pixels(self, inset=3, right_inset=None):
        """The pixels inside the border, less a margin, less the drop-down mark's end when
        right_inset is given."""
        end = self.right - (inset if right_inset is None else right_inset)
        return [self.shot.at(x, y) for y in range(self.top + inset, self.bottom - inset + 1)
                for x in range(self.left + inset, end + 1)]


def face_and_text(pixels):
    """The commonest colour (the face) and the pixels that stand out from it (the text)."""
    counts = {}
    for p in pixels:
        counts[p] = counts.get(p, 0) + 1
    face = max(counts, key=counts.get)
    return face, [p for p in pixels if contrast(p, face) >= READABLE]


def check_readable(pixels, what, text_colour=None):
    face, text = face_and_text(pixels)
    check(near(face, CARD), "%s: the face %s is not the card colour %s" % (what, face, CARD))
    # Antialiasing blends every stroke's edge: a few pixels at full colour make a readable text.
    best = max(pixels, key=lambda p: contrast(p, face))
    check(len(text) >= 10, "%s: %d pixels at a contrast of %.1f:1 or more; the best is %s at "
          "%.2f:1 on %s" % (what, len(text), READABLE, best, contrast(best, face), face))
    if text_colour:
        check(near(best, text_colour, 12), "%s: the text %s is not %s" % (what, best, text_colour))


class Window:
    def __init__(self, root, service):
        self.service = service
        self.home = os.path.join(root, "home")
        self.root = root
        self.prompts = os.path.join(root, "prompts.fifo")
        os.makedirs(self.home)
        os.mkfifo(self.prompts)
        self.display = display.Display()
        self.proc = None

    def start(self):
        env = standin_env(self.home, self.service.url, os.path.join(self.root, "services"),
                          self.prompts)
        self.proc, self.window = start(os.path.join(BIN_DIR, "ziz-ivoro"), env, self.root,
                                       self.display)

    def wait_border(self, colour, what):
        wait_for(lambda: near(border(self.window), colour, 2), what)

    def shot(self, state):
        return Shot(self.window, os.path.join(SHOTS, "window-%s.png" % state))

    def press(self, *keys):
        press(self.window, *keys)

    def close(self):
        """Asks the window to close as a window manager does, and waits for the end."""
        ask_to_close(self.display, self.window)
        check(self.proc.wait(TIMEOUT) == 0, "a normal exit")


class Prompts:
    """Reads the powershell stand-in's FIFO, letting each elevated run go on, until stopped."""

    def __init__(self, path):
        self.path = path
        self.stopping = False
        self.thread = threading.Thread(target=self.drain)
        self.thread.start()

    def drain(self):
        while not self.stopping:
            with open(self.path) as f:  # waits for a writer
                f.read()

    def stop(self):
        self.stopping = True
        with open(self.path, "w"):  # the reader's last writer
            pass
        self.thread.join(TIMEOUT)


def location_list(shot):
    """The list is the page's last box, across the whole width: the first thing above the
    window's foot on a column inside it, near its left end."""
    rows = shot.run_up(30, shot.height - 1)
    check(rows is not None, "no location list in " + shot.path)
    return shot.box_at_rows(30, *rows)


def power_label(shot):
    """Where the power button's label lies: around the circle's centre, inside its face."""
    x = shot.width // 2
    top = next(y for y in range(80, shot.height) if not shot.is_background(x, y))
    bottom = next(y for y in range(top, shot.height) if shot.is_background(x, y)) - 1
    middle = (top + bottom) // 2
    return Box(shot, x - 75, middle - 15, x + 75, middle + 15)


def try_again(shot, location):
    """The retry button: the first thing above the location list on the middle column (the
    list's caption stands at the left)."""
    rows = shot.run_up(shot.width // 2, location.top - 1)
    check(rows is not None, "no Try again button in " + shot.path)
    return shot.box_at_rows(shot.width // 2, *rows)


def check_list(shot, state, chosen=True):
    box = location_list(shot)
    check(box.right - box.left > shot.width * 0.8, "%s: %r is not the location list" % (state, box))
    pixels = box.pixels(right_inset=40)  # the right end holds the drop-down mark
    if chosen:
        check_readable(pixels, state + ": the chosen location", TEXT)
    else:
        face, text = face_and_text(pixels)
        check(near(face, CARD), "%s: the empty list's face %s is not %s" % (state, face, CARD))
        check(not text, "%s: an empty list shows text" % state)
    mark = [shot.at(x, y) for y in range(box.top + 3, box.bottom - 2)
            for x in range(box.right - 20, box.right - 2)]
    check(any(contrast(p, CARD) >= READABLE for p in mark), "%s: the list has no drop-down mark" % state)
    return box


def first_start(window, service):
    """Loading, not connected, busy and connected, in one run."""
    service.control("servers", SERVERS)
    service.control("rule", {"endpoint": "GET /servers", "hold": True, "times": 1,
                             "body": json.dumps(SERVERS)})
    window.start()
    wait_for(lambda: "GET /servers" in service.lines(), "the server list request")
    window.wait_border(DIMMED, "the page waiting for its locations")
    check_list(window.shot("loading"), "loading", chosen=False)

    service.control("release", {})
    window.wait_border(ENABLED, "the enabled power button")
    shot = window.shot("not-connected")
    check_list(shot, "not connected")
    check_readable(power_label(shot).pixels(), "not connected: the power button", TEXT)

    window.press("Tab", "Return")
    window.wait_border(DIMMED, "the busy page")
    check_list(window.shot("busy"), "busy")  # the elevated run waits on the FIFO meanwhile

    prompts = Prompts(window.prompts)
    try:
        window.wait_border(CONNECTED, "the connected page")
        shot = window.shot("connected")
        check_list(shot, "connected")
        check_readable(power_label(shot).pixels(), "connected: the power button", CONNECTED)
        window.close()
    finally:
        prompts.stop()


def error_start(window, service):
    service.control("rule", {"endpoint": "GET /servers", "status": 500,
                             "body": json.dumps({"error": FAILURE})})
    window.start()
    wait_for(lambda: window.shot("error").shows(DANGER), "the error line")
    shot = window.shot("error")
    box = check_list(shot, "error", chosen=False)
    retry = try_again(shot, box)
    check(retry.right - retry.left < shot.width / 2, "%r is not the Try again button" % retry)
    check_readable(retry.pixels(inset=2), "error: Try again", TEXT)
    window.close()


def main():
    os.makedirs(SHOTS, exist_ok=True)
    with service_in_fresh_root(FAKE_SERVICE, "ziz-look-") as (root, service):
        window = Window(root, service)
        try:
            first_start(window, service)
            error_start(window, service)
        finally:
            stop(window.proc)
            os.close(os.open(window.prompts, os.O_RDONLY | os.O_NONBLOCK))  # a stand-in left waiting
    print("the window draws the page's own colours")


if __name__ == "__main__":
    main()
