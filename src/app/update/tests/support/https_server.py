#!/usr/bin/env python3
"""A local HTTPS server for the update-check tests. One listener per mode on
127.0.0.1, each on a port of its own; prints {"mode": port, ...} on one line
when ready, then serves until stdin closes.

usage: https_server.py CERT KEY MODE...
"""
import json
import socket
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

MANIFEST_SAME = {"version": "0.1.1", "platforms": [
    {"os": "windows", "arch": "x86_64", "url": "https://dl/0.1.1.exe"}]}
MANIFEST_SAME_NO_ENTRY = {"version": "0.1.1", "platforms": [
    {"os": "Windows", "arch": "x86_64", "url": "u1"}, {"os": "windows", "arch": "x64", "url": "u2"}]}
MANIFEST_NEWER = {"version": "0.2.0", "notes": "Faster.", "history": [
    {"version": "0.2.0", "pubDate": "2026-12-01", "changes": ["a", "b"]},
    {"version": "0.1.1", "pubDate": "2026-06-01"}],
    "platforms": [{"os": "windows", "arch": "x86_64", "url": "https://dl/0.2.0.exe"},
                  {"os": "windows", "arch": "x86_64", "url": "https://dl/second.exe"}]}
MANIFEST_NEWER_NO_ENTRY = {"version": "0.2.0", "platforms": []}


def handler_for(mode):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def send(self, status, body, content_type="application/json", headers=()):
            data = body.encode() if isinstance(body, str) else body
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(data)))
            for k, v in headers:
                self.send_header(k, v)
            self.end_headers()
            self.wfile.write(data)

        def redirect(self, location):
            self.send(302, "", "text/plain", [("Location", location)])

        def do_GET(self):
            path = self.path
            if mode == "same":
                self.send(200, json.dumps(MANIFEST_SAME))
            elif mode == "same-no-entry":
                self.send(200, json.dumps(MANIFEST_SAME_NO_ENTRY))
            elif mode == "newer":
                self.send(200, json.dumps(MANIFEST_NEWER))
            elif mode == "newer-no-entry":
                self.send(200, json.dumps(MANIFEST_NEWER_NO_ENTRY))
            elif mode == "html-404":
                self.send(404, "<html><body>Not Found</body></html>", "text/html")
            elif mode == "manifest-500":
                self.send(500, json.dumps(MANIFEST_SAME))
            elif mode == "echo-headers":
                # The manifest's notes carry the request headers the client sent.
                m = dict(MANIFEST_SAME)
                m["notes"] = json.dumps({k.lower(): v for k, v in self.headers.items()})
                self.send(200, json.dumps(m))
            elif mode == "redirect-once":
                if path == "/version.json":
                    self.redirect("/moved.json")
                else:
                    self.send(200, json.dumps(MANIFEST_NEWER))
            elif mode == "redirect-loop":
                n = int(path[2:]) if path.startswith("/r") else 0
                self.redirect(f"/r{n + 1}")
            elif mode == "redirect-http":
                port = self.server.server_address[1]
                self.redirect(f"http://127.0.0.1:{port}/version.json")
            elif mode == "cut-body":
                self.send_response(200)
                self.send_header("Content-Length", "1000")
                self.end_headers()
                self.wfile.write(b'{"version":')
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            else:
                self.send(500, "unknown mode")

    return Handler


def silent_listener():
    """Accepts connections and never answers (not even the TLS handshake)."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    held = []

    def loop():
        while True:
            conn, _ = s.accept()
            held.append(conn)

    threading.Thread(target=loop, daemon=True).start()
    return s.getsockname()[1]


def main():
    cert, key, *modes = sys.argv[1:]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ports = {}
    for mode in modes:
        if mode == "silent":
            ports[mode] = silent_listener()
            continue
        server = ThreadingHTTPServer(("127.0.0.1", 0), handler_for(mode))
        server.daemon_threads = True
        server.socket = ctx.wrap_socket(server.socket, server_side=True)
        ports[mode] = server.server_address[1]
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps(ports), flush=True)
    sys.stdin.read()


if __name__ == "__main__":
    main()
