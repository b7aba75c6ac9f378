#!/usr/bin/env python3
"""A local stand-in for the product's web origins, for end-to-end tests.

Serves HTTPS (and, with --http-port, plain HTTP) on this machine, for any
host name, and writes one line per request to the log:
"<method> <host> <path>[ <body>]".

Pages: with --pages DIR, "/" serves DIR/start.html and "/<name>" serves
DIR/<name>.html when it exists; otherwise every page is a small default page
that reports its load ("/loaded") and its first paint ("/ready?href=…").

Slow pages, redirects and downloads: "/slow?ms=N" answers with the default
page after N milliseconds; "/redirect?to=URL" sends the browser on to URL;
"/download" answers with a small file to save (Content-Disposition:
attachment); "/attachment?name=NAME&kb=K&ms=N" with one of K KiB (the bytes
attachment_bytes gives) suggested as NAME, its second half sent N
milliseconds after the first.

Remote control: each line on standard input is a step (JSON) that a page
takes with GET /next (long poll; "{}" when none came in time). A step with
"to": NAME goes only to a page that asks with GET /next?who=NAME; a page
that asks so takes the other steps too, unless it asks with "&only=1". The
server ends when its standard input closes.
"""
import argparse
import http.server
import os
import json
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

DEFAULT_PAGE = b"""<!doctype html>
<html><head><meta charset="utf-8"><title>stand-in</title></head>
<body style="margin:0;background:#204060">
<h1 style="color:white">stand-in start page</h1>
<script>
addEventListener("load", function () { fetch("/loaded"); });
requestAnimationFrame(function () { requestAnimationFrame(function () {
  fetch("/ready?href=" + encodeURIComponent(location.href));
}); });
</script>
</body></html>
"""

def attachment_bytes(kb):
    """The body of an /attachment of `kb` KiB: byte i is (7 * i + 3) mod 256."""
    return bytes((7 * i + 3) % 256 for i in range(256)) * (4 * kb)


class Steps:
    """The steps not taken yet: one queue for any page, one for each name."""

    def __init__(self):
        self.cond = threading.Condition()
        self.queues = {}

    def put(self, line):
        try:
            to = json.loads(line).get("to", "")
        except (ValueError, AttributeError):
            to = ""
        with self.cond:
            self.queues.setdefault(to, []).append(line)
            self.cond.notify_all()

    def get(self, who, timeout, only=False):
        end = time.monotonic() + timeout
        with self.cond:
            while True:
                for name in (who,) if only else (who, ""):
                    if self.queues.get(name):
                        return self.queues[name].pop(0)
                left = end - time.monotonic()
                if left <= 0:
                    return "{}"
                self.cond.wait(left)


steps = Steps()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _record(self, body=None):
        line = "%s %s %s" % (self.command, self.headers.get("Host", ""), self.path)
        if body is not None:
            line += " " + body.decode("utf-8", "replace").replace("\n", " ")
        with self.server.log_lock:
            self.server.log.write(line + "\n")
            self.server.log.flush()

    def _send(self, body, ctype):
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0"))
        self._record(self.rfile.read(n))
        self._send(b"ok", "text/plain")

    def do_GET(self):
        self._record()
        path = self.path.split("?", 1)[0]
        if path == "/next":
            query = urllib.parse.parse_qs(self.path.partition("?")[2])
            step = steps.get(query.get("who", [""])[0], 20, query.get("only", [""])[0] == "1")
            self._send(step.encode(), "application/json")
            return
        if path.startswith(("/ready", "/loaded", "/report")):
            self._send(b"ok", "text/plain")
            return
        if path == "/slow":
            query = urllib.parse.parse_qs(self.path.partition("?")[2])
            time.sleep(int(query.get("ms", ["3000"])[0]) / 1000)
            self._send(DEFAULT_PAGE, "text/html; charset=utf-8")
            return
        if path == "/redirect":
            query = urllib.parse.parse_qs(self.path.partition("?")[2])
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if path == "/download":
            body = b"korv test download\n" * 64
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="korv-test.bin"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if path == "/attachment":
            query = urllib.parse.parse_qs(self.path.partition("?")[2])
            body = attachment_bytes(int(query.get("kb", ["1"])[0]))
            name = query.get("name", ["korv-attachment.bin"])[0]
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", "attachment; filename*=UTF-8''" + urllib.parse.quote(name))
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            self.end_headers()
            half = len(body) // 2
            try:
                self.wfile.write(body[:half])
                self.wfile.flush()
                time.sleep(int(query.get("ms", ["0"])[0]) / 1000)
                self.wfile.write(body[half:])
            except OSError:
                pass
            return
        pages = self.server.pages
        if pages:
            name = "start" if path == "/" else path.strip("/")
            f = os.path.join(pages, name + ".html")
            if "/" not in name and os.path.isfile(f):
                with open(f, "rb") as fh:
                    self._send(fh.read(), "text/html; charset=utf-8")
                return
        self._send(DEFAULT_PAGE, "text/html; charset=utf-8")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--https-port", type=int, default=443)
    ap.add_argument("--http-port", type=int)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--pages")
    a = ap.parse_args()
    log = open(a.log, "a", buffering=1)
    lock = threading.Lock()
    servers = []
    s = Server(("127.0.0.1", a.https_port), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(a.cert, a.key)
    s.socket = ctx.wrap_socket(s.socket, server_side=True)
    servers.append(s)
    if a.http_port:
        servers.append(Server(("127.0.0.1", a.http_port), Handler))
    for srv in servers:
        srv.log, srv.log_lock, srv.pages = log, lock, a.pages
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    print("ready", flush=True)
    for line in sys.stdin:
        if line.strip():
            steps.put(line.strip())


if __name__ == "__main__":
    main()
