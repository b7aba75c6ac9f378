#!/usr/bin/env python3
"""A local stand-in for the product's web origins, for end-to-end tests.

Serves HTTPS (and, with --http-port, plain HTTP) on this machine and writes one
line per request to the log: "<method> <host> <path>". The start page reports
back with GET /ready once its script has run, and its body holds a small
page that the tests can drive.
"""
import argparse
import http.server
import socketserver
import ssl
import sys
import threading

PAGE = b"""<!doctype html>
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


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):  # quiet
        pass

    def _record(self):
        with self.server.log_lock:
            self.server.log.write("%s %s %s\n" % (self.command, self.headers.get("Host", ""), self.path))
            self.server.log.flush()

    def do_GET(self):
        self._record()
        body = PAGE if not self.path.startswith(("/ready", "/loaded")) else b"ok"
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8" if body is PAGE else "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)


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
        srv.log, srv.log_lock = log, lock
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    print("ready", flush=True)
    sys.stdin.read()  # until the test closes our input


if __name__ == "__main__":
    main()
