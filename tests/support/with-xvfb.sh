#!/usr/bin/env bash
# Runs a command on a private Xvfb display, for tests that need a real X server (windows, menus,
# JUCE's LV2 editor host). Exits 77 (a skip for CTest) when Xvfb is not installed.
#
#   with-xvfb.sh <command> [arguments...]
#
# A bare Xvfb has no window manager, and JUCE reads the window manager's atoms without creating
# them: they are interned first, and -noreset keeps them when that client leaves.
set -euo pipefail

command -v Xvfb > /dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }

work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && { kill $xvfb 2> /dev/null; wait $xvfb 2> /dev/null || true; }; rm -rf "$work"' EXIT

# Never display 0: with DISPLAY unset JUCE tries ":0.0", and a test that runs beside this one
# without a display must not land on a server that goes away under it. A number taken by a
# parallel run makes Xvfb exit; the next one is tried.
started=
for display in $(shuf -i 100-999 -n 20); do
  Xvfb ":$display" -noreset -nolisten tcp -screen 0 1280x800x24 > "$work/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 100); do
    if [ -e "/tmp/.X11-unix/X$display" ] && kill -0 $xvfb 2> /dev/null; then started=$display; break 2; fi
    kill -0 $xvfb 2> /dev/null || break
    sleep 0.05
  done
  kill $xvfb 2> /dev/null; wait $xvfb 2> /dev/null || true
  xvfb=
done
[ -n "$started" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$started"

python3 - << 'PYTHON'
import ctypes, ctypes.util, sys
x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the Xvfb display")
for name in ["WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
             "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
             "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
             "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR",
             "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_HORZ", "_NET_WM_STATE_MAXIMIZED_VERT",
             "_NET_FRAME_EXTENTS", "_NET_WM_NAME", "_NET_WM_ICON", "_MOTIF_WM_HINTS", "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
             "_NET_WM_WINDOW_OPACITY", "_NET_WORKAREA", "_NET_SUPPORTED"]:
    x11.XInternAtom(display, name.encode(), 0)
x11.XCloseDisplay(display)
PYTHON

"$@"
