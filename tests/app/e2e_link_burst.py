#!/usr/bin/env python3
"""Sends N song links to the running app as fast as the bus takes them, without waiting for
answers (one connection, plain D-Bus wire protocol), and asks the app's media controls for a
property again and again while the answers come back. Prints the slowest ping; exits 0 once every call is answered,
unless a ping waited far too long. Usage: e2e_link_burst.py COUNT LAST_NAME"""
import os, socket, struct, sys, time

SERVICE = "org.tavrin.Tavrin"
PATH = "/org/tavrin/Tavrin"


def pad(data, align):
    return data + b"\0" * (-len(data) % align)


def string(value, code=b"s"):
    raw = value.encode()
    head = struct.pack("<I", len(raw)) if code != b"g" else struct.pack("<B", len(raw))
    return head + raw + b"\0"


def message(serial, member, interface, path, destination, body_sig="", body=b""):
    fields = [(1, b"o", path), (2, b"s", interface), (3, b"s", member), (6, b"s", destination)]
    if body_sig:
        fields.append((8, b"g", body_sig))
    array = b""
    for code, sig, value in fields:
        array = pad(array, 8)
        array += struct.pack("<B", code) + string(sig.decode(), b"g") + string(value, sig)
    header = b"l" + struct.pack("<BBBII", 1, 0, 1, len(body), serial)
    header += struct.pack("<I", len(array))
    header = pad(header, 8) + array
    return pad(header, 8) + body


def connect():
    address = os.environ["DBUS_SESSION_BUS_ADDRESS"]
    params = dict(p.split("=", 1) for p in address.split(":", 1)[1].split(","))
    sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    if "abstract" in params:
        sock.connect("\0" + params["abstract"])
    else:
        sock.connect(params["path"])
    sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() + b"\r\n")
    if not sock.recv(4096).startswith(b"OK"):
        sys.exit("burst: the bus refused the connection")
    sock.sendall(b"BEGIN\r\n")
    return sock


class Reader:
    def __init__(self, sock):
        self.sock, self.buf = sock, b""

    def next(self):
        """(type, reply_serial) of the next message."""
        while True:
            if len(self.buf) >= 16:
                body_len, _, fields_len = struct.unpack_from("<III", self.buf, 4)
                total = 16 + fields_len + (-(16 + fields_len) % 8) + body_len
                if len(self.buf) >= total:
                    msg, self.buf = self.buf[:total], self.buf[total:]
                    kind = msg[1]
                    reply_to, pos = None, 16
                    while pos < 16 + fields_len:
                        pos += -pos % 8
                        code = msg[pos]
                        sig_len = msg[pos + 1]
                        sig = msg[pos + 2:pos + 2 + sig_len]
                        pos += 3 + sig_len
                        if sig in (b"u",):
                            pos += -pos % 4
                            if code == 5:
                                reply_to = struct.unpack_from("<I", msg, pos)[0]
                            pos += 4
                        elif sig in (b"s", b"o"):
                            pos += -pos % 4
                            n = struct.unpack_from("<I", msg, pos)[0]
                            pos += 4 + n + 1
                        elif sig == b"g":
                            pos += 1 + msg[pos] + 1
                    return kind, reply_to
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                sys.exit("burst: the bus went away")
            self.buf += chunk


def main():
    count, last_name = int(sys.argv[1]), sys.argv[2]
    sock = connect()
    reader = Reader(sock)
    sock.sendall(message(1, "Hello", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus"))
    serial = 1
    calls = set()
    out = b""
    for i in range(count):
        serial += 1
        name = last_name if i == count - 1 else "Burst %d" % i
        link = "veltune://song?id=burst-%d&name=%s&artist=Loop&source=kw" % (i, name.replace(" ", "%20"))
        out += message(serial, "OpenLink", SERVICE, PATH, SERVICE, "s", string(link))
        calls.add(serial)
    sock.sendall(out)
    slowest, pings = 0.0, {}
    hello_seen = False
    while calls or pings:
        if calls and len(pings) == 0:
            serial += 1
            # Answered on the app's main thread (a Peer.Ping is answered by the bus thread).
            sock.sendall(message(serial, "Get", "org.freedesktop.DBus.Properties", "/org/mpris/MediaPlayer2",
                                 "org.mpris.MediaPlayer2.tavrin", "ss",
                                 pad(string("org.mpris.MediaPlayer2.Player"), 4) + string("PlaybackStatus")))
            pings[serial] = time.monotonic()
        kind, reply_to = reader.next()
        if kind == 3:
            sys.exit("burst: a call was refused or failed")
        if reply_to in calls:
            calls.discard(reply_to)
        elif reply_to in pings:
            slowest = max(slowest, time.monotonic() - pings.pop(reply_to))
        elif reply_to == 1:
            hello_seen = True
    print("burst: %d links answered, slowest ping %.0f ms" % (count, slowest * 1000))
    # The goal is 100 ms; only far beyond it (the window frozen by the burst) fails here.
    if slowest > 5.0:
        sys.exit("burst: the app did not answer for %.1f s" % slowest)


main()
