#!/usr/bin/env python3
"""Serves a folder over HTTP on a free loopback port for the demo's updates.

usage: serve.py FOLDER PORT_FILE [--lifetime SECONDS]
Writes the bound port to PORT_FILE once it listens; stops after the lifetime.
"""
import functools
import http.server
import os
import sys
import threading


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    lifetime = float(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--lifetime" else 300.0
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.replace(port_file + ".tmp", port_file)
    stopper = threading.Timer(lifetime, server.shutdown)
    stopper.daemon = True
    stopper.start()
    server.serve_forever()


if __name__ == "__main__":
    main()
