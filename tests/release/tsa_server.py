#!/usr/bin/env python3
"""A local RFC 3161 time-stamp server for the signing tests: no test ever
asks a server on the internet.

    tsa_server.py DIR        DIR holds tsa.pem, tsa.key and tsa.cnf (openssl ts)

Listens on 127.0.0.1 at a free port and prints the port. A POST to / gets a
time-stamp reply made by `openssl ts -reply`; a POST to /broken gets HTTP
500; a POST to /slow gets HTTP 500 after 60 seconds. GET /hits returns how often each path was asked, one "PATH COUNT" a
line, so a test can tell which servers were tried and how often.
"""
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

directory = os.path.abspath(sys.argv[1])
hits = {}
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    def reply(self, code, body, kind="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError):
            pass  # a client that gave up on a failing server

    def do_GET(self):
        if self.path != "/hits":
            return self.reply(404, b"no such page\n")
        with lock:
            text = "".join(f"{path} {count}\n" for path, count in sorted(hits.items()))
        self.reply(200, text.encode())

    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with lock:
            hits[self.path] = hits.get(self.path, 0) + 1
        if self.path == "/slow":
            time.sleep(60)
        if self.path != "/":
            return self.reply(500, b"this time-stamp server is out of order\n")
        with tempfile.TemporaryDirectory() as work:
            request = os.path.join(work, "request.tsq")
            response = os.path.join(work, "response.tsr")
            with open(request, "wb") as f:
                f.write(query)
            made = subprocess.run(
                ["openssl", "ts", "-reply", "-config", "tsa.cnf", "-queryfile", request,
                 "-signer", "tsa.pem", "-inkey", "tsa.key", "-out", response],
                cwd=directory, capture_output=True)
            if made.returncode != 0:
                return self.reply(500, made.stderr)
            with open(response, "rb") as f:
                body = f.read()
        self.reply(200, body, "application/timestamp-reply")

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
server.serve_forever()
