#!/usr/bin/env python3
"""Answers the end-to-end test's script API and serves its audio file.

Usage: e2e_server.py AUDIO_FILE [SCRIPT_FILE]. Prints "PORT <n>"; stops when stdin closes.
The script file, when given, is served at /scripts/e2e.js.
"""
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

AUDIO = open(sys.argv[1], "rb").read()
SCRIPT = open(sys.argv[2], "rb").read() if len(sys.argv) > 2 else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        parts = urlsplit(self.path)
        if parts.path == "/e2e-api.test/resolve":
            song = parse_qs(parts.query).get("id", [""])[0]
            body = json.dumps({"url": "http://e2e-audio.test/songs/%s.mp3" % song}).encode()
            ctype = "application/json"
        elif parts.path.startswith("/e2e-audio.test/songs/"):
            body, ctype = AUDIO, "audio/mpeg"
        elif parts.path == "/scripts/e2e.js" and SCRIPT is not None:
            body, ctype = SCRIPT, "application/javascript"
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        # Audio answers byte ranges, as a real CDN does, so the player can seek in the stream.
        ranged = self.headers.get("Range", "") if ctype == "audio/mpeg" else ""
        if ranged.startswith("bytes=") and "," not in ranged:
            first, _, last = ranged[6:].partition("-")
            start = int(first) if first else max(0, len(body) - int(last or 0))
            end = int(last) if first and last else len(body) - 1
            end = min(end, len(body) - 1)
            if start > end:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % len(body))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, len(body)))
            body = body[start:end + 1]
        else:
            self.send_response(200)
        self.send_header("Content-Type", ctype)
        if ctype == "audio/mpeg":
            self.send_header("Accept-Ranges", "bytes")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print("PORT %d" % server.server_address[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server.serve_forever()
