#!/usr/bin/env python3
# Keeps the ICCCM WM_STATE of the top-level windows on a display that has no window manager: the
# one duty of a window manager that wine 10 waits for (wine 8 did not). Until WM_STATE says a window
# it mapped is in NormalState, wine ignores any resize made from outside, as the tests make them.
# It also minimises a window when asked as a task bar asks a window manager (the WM_CHANGE_STATE
# client message of ICCCM 4.1.4): IconicState and unmapped, which wine takes for a minimise of its
# window; the window's client maps it again to restore it, and it is back in NormalState.
#
# Usage: wm-state-keeper.py   (on $DISPLAY, until killed)
import ctypes
import ctypes.util
import sys

MAP_NOTIFY, UNMAP_NOTIFY, CLIENT_MESSAGE = 19, 18, 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
PROP_MODE_REPLACE = 0
WITHDRAWN_STATE, NORMAL_STATE, ICONIC_STATE = 0, 1, 3


class XMapEvent(ctypes.Structure):  # an XUnmapEvent up to its window
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("xclient", XClientMessageEvent),
                ("pad", ctypes.c_long * 24)]


ErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


def main():
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
    x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("wm-state-keeper: cannot open the display")
    # A window may be gone by the time its state is written; that is no error of ours.
    ignore_errors = ErrorHandler(lambda _display, _error: 0)
    x11.XSetErrorHandler(ignore_errors)
    wm_state = x11.XInternAtom(display, b"WM_STATE", 0)
    wm_change_state = x11.XInternAtom(display, b"WM_CHANGE_STATE", 0)
    x11.XSelectInput(display, x11.XDefaultRootWindow(display), SUBSTRUCTURE_NOTIFY_MASK)
    x11.XFlush(display)

    event = XEvent()
    kept = set()  # the windows in NormalState, which alone go back to WithdrawnState when unmapped
    iconic = set()  # the windows minimised here: unmapped by us, so their UnmapNotify changes nothing
    while True:
        x11.XNextEvent(display, ctypes.byref(event))
        if event.type == CLIENT_MESSAGE:
            window = event.xclient.window
            if event.xclient.message_type != wm_change_state or event.xclient.l[0] != ICONIC_STATE or window not in kept:
                continue
            kept.discard(window)
            iconic.add(window)
            state = ICONIC_STATE
        else:
            window = event.xmap.window
            if event.type == MAP_NOTIFY and not event.xmap.override_redirect:
                state = NORMAL_STATE
                kept.add(window)
                iconic.discard(window)
            elif event.type == UNMAP_NOTIFY and window in kept:
                state = WITHDRAWN_STATE
                kept.discard(window)
            # A client withdraws an iconic window with an UnmapNotify of its own making (ICCCM 4.1.4).
            elif event.type == UNMAP_NOTIFY and window in iconic and event.xmap.send_event:
                state = WITHDRAWN_STATE
                iconic.discard(window)
            else:
                continue
        value = (ctypes.c_long * 2)(state, 0)  # the state and no icon window
        x11.XChangeProperty(display, window, wm_state, wm_state, 32, PROP_MODE_REPLACE, value, 2)
        # The state first, then the unmap, as a window manager minimises.
        if state == ICONIC_STATE:
            x11.XUnmapWindow(display, window)
        x11.XFlush(display)


if __name__ == "__main__":
    main()
