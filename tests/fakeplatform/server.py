#!/usr/bin/env python3
"""A local fake of the outside music platforms, for end-to-end tests and demos.

Each platform module in platforms/ registers the hosts and endpoints it answers. Requests
arrive as /<original host>/<original path>, which is what TAVRIN_HOST_MAP produces when every
platform host is mapped to http://127.0.0.1:<port>/<host>.

Usage: server.py [--port N]
Prints "PORT <n>" and then "HOSTMAP <TAVRIN_HOST_MAP value>" on stdout once it listens.
"""
import argparse
import importlib
import os
import pkgutil
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")


class Request:
    def __init__(self, method, host, path, query, headers, body):
        self.method = method
        self.host = host
        self.path = path
        self.query = query            # list of (key, value) in order
        self.headers = headers        # case-insensitive mapping
        self.body = body

    def arg(self, key, default=None):
        for k, v in reversed(self.query):
            if k == key:
                return v
        return default


class Response:
    def __init__(self, status=200, body=b"", content_type="application/json; charset=utf-8", headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = dict(headers or {})
        self.headers.setdefault("Content-Type", content_type)


def fixture(platform, name):
    """Bytes of fixtures/<platform>/<name>."""
    with open(os.path.join(FIXTURES, platform, name), "rb") as f:
        return f.read()


class Router:
    def __init__(self):
        self.routes = {}   # (host, method, path) -> handler
        self.hosts = set()

    def add(self, host, method, path, handler):
        self.hosts.add(host)
        self.routes[(host, method.upper(), path)] = handler

    def handle(self, req):
        handler = self.routes.get((req.host, req.method, req.path))
        if handler is None:
            return Response(404, b'{"error":"no such endpoint"}')
        return handler(req)


def load_router():
    router = Router()
    sys.path.insert(0, HERE)
    import platforms  # noqa: F401
    for mod in pkgutil.iter_modules([os.path.join(HERE, "platforms")]):
        module = importlib.import_module("platforms." + mod.name)
        if hasattr(module, "register"):
            module.register(router)
    return router


def make_handler(router):
    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, fmt, *args):
            pass

        def _serve(self):
            parts = urlsplit(self.path)
            segments = parts.path.split("/", 2)
            host = segments[1] if len(segments) > 1 else ""
            path = "/" + (segments[2] if len(segments) > 2 else "")
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            req = Request(self.command, host, path, parse_qsl(parts.query, keep_blank_values=True),
                          self.headers, body)
            try:
                resp = router.handle(req)
            except Exception as e:  # a fixture bug shows as a 500 with the reason
                resp = Response(500, ('{"error":%r}' % str(e)).encode())
            self.send_response(resp.status)
            for k, v in resp.headers.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(resp.body)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(resp.body)

        do_GET = do_POST = do_HEAD = _serve

    return Handler


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    router = load_router()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), make_handler(router))
    port = server.server_address[1]
    hostmap = ";".join("%s=http://127.0.0.1:%d/%s" % (h, port, h) for h in sorted(router.hosts))
    print("PORT %d" % port, flush=True)
    print("HOSTMAP %s" % hostmap, flush=True)
    # Stop when the parent closes our stdin, so a crashed test leaves no server behind.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
