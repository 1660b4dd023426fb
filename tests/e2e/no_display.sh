#!/bin/sh
# Without a display the window shell cannot be built: the message on standard error, status 101,
# whatever the command line holds.
set -u
# A home of its own: the program's mark of its running copy lies there.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_CONFIG_HOME HOME="$home" "$1" --some -argument 2>&1 >/dev/null)
status=$?
[ "$status" -eq 101 ] || { echo "exit status $status, expected 101"; exit 1; }
case "$err" in
  "error while building the application: "?*) ;;
  *) echo "unexpected message: $err"; exit 1 ;;
esac
