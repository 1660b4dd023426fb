#!/bin/sh
# Without a display the window shell cannot be built: the message on standard error, status 101,
# whatever the command line holds.
set -u
err=$(env -u DISPLAY -u WAYLAND_DISPLAY "$1" --some -argument 2>&1 >/dev/null)
status=$?
[ "$status" -eq 101 ] || { echo "exit status $status, expected 101"; exit 1; }
case "$err" in
  "error while building the application: "?*) ;;
  *) echo "unexpected message: $err"; exit 1 ;;
esac
