"""A virtual pointer on a wlroots compositor (zwlr_virtual_pointer_manager_v1), spoken straight on the
Wayland socket so that the tests need no client library or generated code: the pointer appears on the
compositor's seat when made and is gone when closed.
"""

import os
import socket
import struct
import time

# Linux's input event code of the left button (linux/input-event-codes.h).
BTN_LEFT = 0x110

# wl_display is object 1 on every connection; the ids below are the ones this client gives out.
DISPLAY_ID, REGISTRY_ID = 1, 2


def _string(text):
    """A Wayland string argument: its length with the NUL, the bytes, padding to 32 bits."""
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def _read_string(payload, offset):
    (length,) = struct.unpack_from("=I", payload, offset)
    text = payload[offset + 4 : offset + 4 + length - 1].decode()
    return text, offset + 4 + length + (-length % 4)


class VirtualPointer:
    """A pointer held on the compositor at `display` (a socket name in XDG_RUNTIME_DIR) while open.

    Positions are in the compositor's layout, in pixels of a layout `extent` (width, height) wide."""

    def __init__(self, display, extent, timeout=10.0):
        self._extent = extent
        self._next_id = REGISTRY_ID + 1
        path = os.path.join(os.environ["XDG_RUNTIME_DIR"], display)
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.settimeout(timeout)
        self._socket.connect(path)
        self._received = b""
        self._send(DISPLAY_ID, 1, struct.pack("=I", REGISTRY_ID))  # wl_display.get_registry
        globals_ = self._roundtrip()
        name = globals_.get("zwlr_virtual_pointer_manager_v1")
        if name is None:
            raise RuntimeError(f"the compositor at {display} offers no zwlr_virtual_pointer_manager_v1")
        manager = self._new_id()
        bind = struct.pack("=I", name) + _string("zwlr_virtual_pointer_manager_v1") + struct.pack("=II", 1, manager)
        self._send(REGISTRY_ID, 0, bind)  # wl_registry.bind
        self._pointer = self._new_id()
        # create_virtual_pointer with no seat: the compositor's default one.
        self._send(manager, 0, struct.pack("=II", 0, self._pointer))
        self._roundtrip()

    def move_to(self, x, y):
        """Puts the pointer at (x, y) of the layout."""
        width, height = self._extent
        self._send(self._pointer, 1, struct.pack("=IIIII", self._time(), x, y, width, height))
        self._send(self._pointer, 4, b"")  # frame
        self._roundtrip()

    def click(self, button=BTN_LEFT, hold=0.05):
        """Presses and releases `button` where the pointer is."""
        for state in (1, 0):
            self._send(self._pointer, 2, struct.pack("=III", self._time(), button, state))
            self._send(self._pointer, 4, b"")
            self._roundtrip()
            time.sleep(hold)

    def close(self):
        self._socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    @staticmethod
    def _time():
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def _new_id(self):
        self._next_id += 1
        return self._next_id - 1

    def _send(self, target, opcode, payload):
        self._socket.sendall(struct.pack("=II", target, (8 + len(payload)) << 16 | opcode) + payload)

    def _roundtrip(self):
        """Waits for a wl_display.sync's answer; returns the globals announced meanwhile by name."""
        callback = self._new_id()
        self._send(DISPLAY_ID, 0, struct.pack("=I", callback))
        globals_ = {}
        while True:
            target, opcode, payload = self._event()
            if target == DISPLAY_ID and opcode == 0:  # wl_display.error
                object_id, code = struct.unpack_from("=II", payload)
                message, _ = _read_string(payload, 8)
                raise RuntimeError(f"Wayland error {code} on object {object_id}: {message}")
            if target == REGISTRY_ID and opcode == 0:  # wl_registry.global
                (name,) = struct.unpack_from("=I", payload)
                interface, _ = _read_string(payload, 4)
                globals_[interface] = name
            if target == callback and opcode == 0:  # wl_callback.done
                return globals_

    def _event(self):
        while True:
            if len(self._received) >= 8:
                target, size_opcode = struct.unpack_from("=II", self._received)
                size = size_opcode >> 16
                if len(self._received) >= size:
                    payload = self._received[8:size]
                    self._received = self._received[size:]
                    return target, size_opcode & 0xFFFF, payload
            data = self._socket.recv(4096)
            if not data:
                raise RuntimeError("the compositor closed the connection")
            self._received += data
