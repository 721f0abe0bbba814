#!/usr/bin/env python3
"""The demo game server: speaks the client's packet framing on one TCP port.

Client to server: 16-bit total length (header included), 16-bit type, body.
Server to client: 32-bit total length (header included), 16-bit type, flag
byte (1 = body is a zlib stream), body. All integers big-endian. Message types
and bodies are listed in README.md next to this file.
"""

import argparse
import os
import selectors
import socket
import struct
import sys
import time
import zlib

LOGIN, LOGIN_ACK = 1, 2
CHAT, CHAT_MSG = 3, 4
SNAPSHOT_REQ, WORLD_SNAPSHOT = 5, 6
PING, PONG = 7, 8
VOICE, VOICE_MSG = 9, 10
ERROR = 99

# The client's send header holds a 16-bit length, so no request can be longer.
MAX_REQUEST = 0xFFFF
# A client that asks and never reads is dropped once this much waits for it.
MAX_OUTBOX = 1 << 20
# Names are shown on one line of the demo's screen.
MAX_NAME = 24


class Writer:
    """Builds a body with the codec's format letters."""

    def __init__(self):
        self.parts = []

    def fmt(self, letters, *values):
        for letter, value in zip(letters, values):
            if letter in "cC":
                self.parts.append(struct.pack(">B", value & 0xFF))
            elif letter == "h":
                self.parts.append(struct.pack(">h", value))
            elif letter == "H":
                self.parts.append(struct.pack(">H", value))
            elif letter == "i":
                self.parts.append(struct.pack(">i", value))
            elif letter == "I":
                self.parts.append(struct.pack(">I", value & 0xFFFFFFFF))
            elif letter in "sb":
                raw = value.encode("utf-8") if isinstance(value, str) else bytes(value)
                self.parts.append(struct.pack(">H", len(raw)) + raw)
            else:
                raise ValueError("unknown format letter " + letter)
        return self

    def bytes(self):
        return b"".join(self.parts)


class Reader:
    """Reads a body with the codec's format letters; raises ValueError when short."""

    def __init__(self, body):
        self.body = body
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.body):
            raise ValueError("body too short")
        chunk = self.body[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def fmt(self, letters):
        out = []
        for letter in letters:
            if letter in "cC":
                out.append(self.take(1)[0])
            elif letter == "h":
                out.append(struct.unpack(">h", self.take(2))[0])
            elif letter == "H":
                out.append(struct.unpack(">H", self.take(2))[0])
            elif letter == "i":
                out.append(struct.unpack(">i", self.take(4))[0])
            elif letter == "I":
                out.append(struct.unpack(">I", self.take(4))[0])
            elif letter == "s":
                n = struct.unpack(">H", self.take(2))[0]
                out.append(self.take(n).decode("utf-8", "replace"))
            elif letter == "b":
                n = struct.unpack(">H", self.take(2))[0]
                out.append(self.take(n))
            else:
                raise ValueError("unknown format letter " + letter)
        return out


def packet(msg_type, body, compressed=False):
    if compressed:
        body = zlib.compress(body)
    return struct.pack(">IHB", len(body) + 7, msg_type, 1 if compressed else 0) + body


def world_snapshot(map_id):
    """A fixed little village: enough entities to need compression."""
    kinds = ["villager", "guard", "merchant", "chicken"]
    w = Writer().fmt("IH", map_id, 24)
    for n in range(24):
        kind = n % len(kinds)
        w.fmt("IhhCs", 1000 + n, (n % 6) * 64 - 160, (n // 6) * 48 - 96, kind,
              "%s %02d of the demo village" % (kinds[kind], n))
    return w.bytes()


class Client:
    next_id = 1

    def __init__(self, conn, log):
        self.conn = conn
        self.log = log
        self.inbox = b""
        self.outbox = b""
        self.player_id = 0
        self.name = ""

    def send(self, msg_type, body, compressed=False):
        self.outbox += packet(msg_type, body, compressed)

    def error(self, msg_type, text):
        self.send(ERROR, Writer().fmt("Hs", msg_type, text).bytes())

    def handle(self, msg_type, body):
        try:
            self.dispatch(msg_type, Reader(body))
        except ValueError as problem:
            self.error(msg_type, "bad body: %s" % problem)

    def dispatch(self, msg_type, r):
        if msg_type == LOGIN:
            name, version = r.fmt("sI")
            if not name or len(name) > MAX_NAME:
                self.send(LOGIN_ACK, Writer().fmt("CIs", 1, 0, "name must be 1 to %d characters" % MAX_NAME).bytes())
                return
            self.player_id, Client.next_id = Client.next_id, Client.next_id + 1
            self.name = name
            self.log("login %r (client %d) -> player %d" % (name, version, self.player_id))
            self.send(LOGIN_ACK, Writer().fmt("CIs", 0, self.player_id, "welcome to the demo, %s" % name).bytes())
        elif msg_type == PING:
            (stamp,) = r.fmt("I")
            self.send(PONG, Writer().fmt("II", stamp, int(time.time()) & 0xFFFFFFFF).bytes())
        elif not self.player_id:
            self.error(msg_type, "log in first")
        elif msg_type == CHAT:
            channel, text = r.fmt("Cs")
            self.send(CHAT_MSG, Writer().fmt("CIss", channel, self.player_id, self.name, text).bytes())
        elif msg_type == VOICE:
            channel, blob = r.fmt("Cb")
            self.log("voice from player %d: %d bytes" % (self.player_id, len(blob)))
            self.send(VOICE_MSG, Writer().fmt("CIsb", channel, self.player_id, self.name, blob).bytes())
        elif msg_type == SNAPSHOT_REQ:
            self.send(WORLD_SNAPSHOT, world_snapshot(7), compressed=True)
        else:
            self.error(msg_type, "unknown message type")

    def take_packets(self):
        """Cuts whole requests from the inbox; False when the framing is broken."""
        while len(self.inbox) >= 4:
            total, msg_type = struct.unpack(">HH", self.inbox[:4])
            if total < 4:
                return False
            if len(self.inbox) < total:
                break
            body, self.inbox = self.inbox[4:total], self.inbox[total:]
            self.handle(msg_type, body)
        return True


def serve(args):
    log = (lambda text: print("[demo-server] " + text, file=sys.stderr, flush=True)) if args.verbose else (lambda text: None)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.host, args.port))
    listener.listen(16)
    listener.setblocking(False)
    port = listener.getsockname()[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    log("listening on %s:%d" % (args.host, port))

    sel = selectors.DefaultSelector()
    sel.register(listener, selectors.EVENT_READ, None)
    deadline = time.monotonic() + args.lifetime if args.lifetime > 0 else None

    def drop(client):
        sel.unregister(client.conn)
        client.conn.close()
        log("player %d left" % client.player_id)

    while deadline is None or time.monotonic() < deadline:
        for key, events in sel.select(timeout=0.2):
            if key.data is None:
                try:
                    conn, _ = listener.accept()
                except BlockingIOError:
                    continue
                conn.setblocking(False)
                sel.register(conn, selectors.EVENT_READ, Client(conn, log))
                continue
            client = key.data
            if events & selectors.EVENT_READ:
                try:
                    chunk = client.conn.recv(65536)
                except (BlockingIOError, InterruptedError):
                    chunk = None
                except OSError:
                    chunk = b""
                if chunk == b"":
                    drop(client)
                    continue
                if chunk:
                    client.inbox += chunk
                    if not client.take_packets():
                        log("broken framing from player %d" % client.player_id)
                        drop(client)
                        continue
            if len(client.outbox) > MAX_OUTBOX:
                log("player %d does not read, dropping it" % client.player_id)
                drop(client)
                continue
            if client.outbox:
                try:
                    sent = client.conn.send(client.outbox)
                    client.outbox = client.outbox[sent:]
                except BlockingIOError:
                    pass
                except OSError:
                    drop(client)
                    continue
            sel.modify(client.conn, selectors.EVENT_READ | (selectors.EVENT_WRITE if client.outbox else 0), client)
    listener.close()
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one")
    parser.add_argument("--port-file", help="write the bound port to this file once listening")
    parser.add_argument("--lifetime", type=float, default=0, help="stop after this many seconds (0: run until killed)")
    parser.add_argument("--verbose", action="store_true", help="log logins and disconnects to stderr")
    return serve(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
