#!/usr/bin/env python3
"""A loopback HTTP server that stages the faults an HTTP client must survive.

Usage: http_fault_server.py ROOT. Prints the port it listens on, then serves:
  /cut/NAME        206 for the range asked, but closes after half of it
  /norange/NAME    ignores Range: always 200 with the whole file
  /logged/NAME     honours Range (206) and appends the Range header asked for to ROOT/range.log
  /status/CODE     answers CODE with the body "status body"
  /slow            trickles one byte every 0.2 s for a minute
  /echo            200 with the method, path, Referer, Range and body, one per line
  /upload          parses a multipart form; the Expect header, then one line per part:
                   name|filename|type|size|text
  /redirect?to=URL 302 to URL
  /record/NAME     parses a multipart form like /upload and keeps it: ROOT/NAME gets the
                   summary lines, ROOT/NAME.PART each part's bytes; answers 200
"""
import email.parser
import email.policy
import http.server
import os
import re
import socketserver
import sys
import time
import urllib.parse

ROOT = sys.argv[1] if len(sys.argv) > 1 else "."


def requested_range(header, size):
    m = re.match(r"bytes=(\d+)-(\d*)$", header or "")
    if not m:
        return 0, size - 1, False
    start = int(m.group(1))
    end = int(m.group(2)) if m.group(2) else size - 1
    return start, min(end, size - 1), True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    def answer(self, code, payload, content_type="text/plain", extra=()):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        self.wfile.write(payload)

    def file_bytes(self, name):
        with open(os.path.join(ROOT, os.path.basename(name)), "rb") as f:
            return f.read()

    def do_GET(self):
        self.route(b"")

    def do_POST(self):
        self.route(self.body())

    def route(self, body):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.strip("/").split("/", 1)
        head = parts[0]
        rest = parts[1] if len(parts) > 1 else ""
        if head == "cut":
            data = self.file_bytes(rest)
            start, end, _ = requested_range(self.headers.get("Range"), len(data))
            piece = data[start:end + 1]
            self.send_response(206)
            self.send_header("Content-Length", str(len(piece)))
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))
            self.end_headers()
            self.wfile.write(piece[: len(piece) // 2])
            self.wfile.flush()
            self.close_connection = True
            return
        if head == "logged":
            data = self.file_bytes(rest)
            header = self.headers.get("Range")
            with open(os.path.join(ROOT, "range.log"), "a") as f:
                f.write((header or "none") + "\n")
            start, end, ranged = requested_range(header, len(data))
            extra = [("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))] if ranged else []
            self.answer(206 if ranged else 200, data[start:end + 1], "application/octet-stream", extra)
            return
        if head == "norange":
            self.answer(200, self.file_bytes(rest), "application/octet-stream")
            return
        if head == "status":
            self.answer(int(rest), b"status body")
            return
        if head == "slow":
            self.send_response(200)
            self.send_header("Content-Length", "300")
            self.end_headers()
            try:
                for _ in range(300):
                    self.wfile.write(b"x")
                    self.wfile.flush()
                    time.sleep(0.2)
            except OSError:
                pass
            return
        if head == "echo":
            lines = [self.command, self.path, self.headers.get("Referer") or "",
                     self.headers.get("Range") or "", body.decode("latin-1")]
            self.answer(200, "\n".join(lines).encode("latin-1"))
            return
        if head in ("upload", "record"):
            message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
                b"Content-Type: " + self.headers.get("Content-Type", "").encode() + b"\r\n\r\n" + body)
            lines = ["expect:" + (self.headers.get("Expect") or "none")]
            for part in message.iter_parts():
                payload = part.get_payload(decode=True) or b""
                name = part.get_param("name", header="content-disposition")
                lines.append("%s|%s|%s|%d|%s" % (
                    name, part.get_filename() or "", part.get_content_type(), len(payload),
                    payload.decode("latin-1") if len(payload) < 64 else ""))
                if head == "record":
                    with open(os.path.join(ROOT, os.path.basename(rest) + "." + os.path.basename(name)), "wb") as f:
                        f.write(payload)
            summary = "\n".join(lines).encode("latin-1")
            if head == "record":
                # Tests wait for the summary to appear: it must appear whole.
                target = os.path.join(ROOT, os.path.basename(rest))
                with open(target + ".tmp", "wb") as f:
                    f.write(summary)
                os.replace(target + ".tmp", target)
            self.answer(200, summary)
            return
        if head == "redirect":
            target = urllib.parse.parse_qs(url.query).get("to", [""])[0]
            self.answer(302, b"", extra=[("Location", target)])
            return
        self.answer(404, b"unknown route")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    server.serve_forever()
