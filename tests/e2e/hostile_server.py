#!/usr/bin/env python3
"""A hostile catalogue server for the end-to-end tests: serves one named case on
127.0.0.1 at the given port, and logs each request line to standard output.

Usage: hostile_server.py PORT CASE FIXTURE_FOLDER

Every catalogue but the hostile ones lists three entries: the first and third
carry the case's hostile picture address, the second a good magenta picture,
so that a test can check that the list still works. The endless-pictures case
gives the first two entries endless pictures and the third the magenta one."""
import json
import os
import struct
import sys
import time
import zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT = int(sys.argv[1])
CASE = sys.argv[2]
FIXTURES = sys.argv[3]
BASE = f"http://127.0.0.1:{PORT}/photo/"


def log(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def png(width, height, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    row = b"\0" + bytes(rgb) * width
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def gif(frames, screen):
    """A GIF of `frames` 1 x 1 frames of 20 ms each on a `screen` x `screen` logical screen."""
    out = bytearray(b"GIF89a" + struct.pack("<HH", screen, screen) + bytes([0x80, 0, 0]))
    out += bytes([0x20, 0x40, 0x20, 0xC0, 0xC0, 0x20])  # two dark olive colours, never magenta
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"  # loop for ever
    for i in range(frames):
        out += b"\x21\xf9\x04\x00" + struct.pack("<H", 2) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHH", 0, 0, 1, 1) + b"\x00"
        # LZW, minimum code size 2: clear (4), the pixel, end (5).
        out += b"\x02\x02" + bytes([0x44 | (i & 1) << 3, 0x01]) + b"\x00"
    return bytes(out + b"\x3b")


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as f:
        return f.read()


def entries(hostile_img=BASE + "hostile", hostile_url=BASE + "product.zip"):
    return [
        {"name": "第一款", "url": hostile_url, "img": hostile_img, "desc": "一"},
        {"name": "第二款", "url": hostile_url, "img": BASE + "magenta.png", "desc": "二"},
        {"name": "第三款", "url": hostile_url, "img": hostile_img, "desc": "三"},
    ]


def catalogue(group):
    return json.dumps({"data": {"group": group}}, ensure_ascii=False).encode()


LONG = BASE + "long?" + "a" * 100_000  # 100 KB of address

# What each picture case serves as /photo/hostile.
PICTURES = {
    "huge-header": lambda: fixture("huge_header.png"),
    "gif-5000-frames": lambda: gif(5000, 1),
    "gif-5000-frames-large-screen": lambda: gif(5000, 20000),
    "truncated-png": lambda: fixture("truncated_pixels.png"),
    "truncated-jpeg": lambda: fixture("truncated_pixels.jpg"),
    "truncated-gif": lambda: fixture("truncated_header.gif"),
    "garbage": lambda: fixture("garbage.bin"),
    "garbage-after-bm": lambda: fixture("garbage_after_bm.bmp"),
    "dev-zero": lambda: b"/dev/zero\0",
}

# Catalogues whose entries carry a hostile address.
ADDRESSES = {
    "img-file": lambda: entries(hostile_img="file:///dev/zero"),
    "img-javascript": lambda: entries(hostile_img="javascript:location='" + BASE + "js-ran'"),
    "img-100kb": lambda: entries(hostile_img=LONG),
    "url-file": lambda: entries(BASE + "green.png", "file:///usr/bin/true"),
    "url-javascript": lambda: entries(BASE + "green.png", "javascript:location='" + BASE + "js-ran'"),
    "url-100kb": lambda: entries(BASE + "green.png", LONG),
}


def entries_100000():
    group = entries(hostile_img=BASE + "green.png")
    group += [{"name": f"款{i}", "url": "", "img": BASE + "magenta.png", "desc": ""} for i in range(3, 100_000)]
    return catalogue(group)


def catalogue_50mb():
    group = entries(hostile_img=BASE + "green.png")
    group[0]["desc"] = "长" * (50_000_000 // 3)  # 50 MB of UTF-8
    return catalogue(group)


def nested_100000():
    return b'{"data":{"group":' + b"[" * 100_000 + b"]" * 100_000 + b"}}"


BODIES = {
    "entries-100000": entries_100000,
    "catalogue-50mb": catalogue_50mb,
    "nested-100000": nested_100000,
}


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, content_type="application/octet-stream", extra=()):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def send_endless(self, announced):
        """A picture that never ends, sent as fast as the client takes it: without
        a length, or announcing 250 MiB and going on past them."""
        self.send_response(200)
        self.send_header("Content-Type", "image/gif")
        if announced:
            self.send_header("Content-Length", str(250 << 20))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(b"GIF89a" + struct.pack("<HH", 100, 100) + bytes([0x80, 0, 0]))
        chunk = bytes(1 << 20)
        while True:
            self.wfile.write(chunk)

    def do_GET(self):
        log("GET " + self.path[:200])
        try:
            self.serve()
        except (BrokenPipeError, ConnectionResetError):
            log("gone " + self.path[:200])

    def serve(self):
        path = self.path
        if path == "/photo/green.png":
            return self.send_body(png(200, 150, (0, 192, 0)), "image/png")
        if path == "/photo/magenta.png":
            return self.send_body(png(300, 200, (255, 0, 255)), "image/png")
        if path == "/photo/hostile" and CASE in PICTURES:
            return self.send_body(PICTURES[CASE](), "image/png")
        if path.startswith("/photo/endless-") and CASE == "endless-pictures":
            return self.send_endless(path == "/photo/endless-b")
        if path.startswith("/photo/hop"):
            # Each hop sends the client on to the other: a loop without end.
            self.send_response(302)
            self.send_header("Location", "/photo/hop-b" if path == "/photo/hop-a" else "/photo/hop-a")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if path != "/photo/down.txt":
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None

        if CASE in BODIES:
            return self.send_body(BODIES[CASE]())
        if CASE in ADDRESSES:
            return self.send_body(catalogue(ADDRESSES[CASE]()))
        if CASE in PICTURES:
            return self.send_body(catalogue(entries()))
        if CASE == "endless-pictures":
            group = entries()
            group[0]["img"] = BASE + "endless-a"
            group[1]["img"] = BASE + "endless-b"
            group[2]["img"] = BASE + "magenta.png"
            return self.send_body(catalogue(group))
        if CASE == "set-cookie-10000":
            # Short lines, so that all 10,000 stay within what curl takes (300 KB).
            cookies = [("Set-Cookie", f"c{i}=1") for i in range(10_000)]
            return self.send_body(catalogue(entries(hostile_img=BASE + "green.png")), extra=cookies)
        if CASE == "redirect-loop":
            self.send_response(302)
            self.send_header("Location", "/photo/hop-a")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return None
        if CASE == "endless-catalogue":
            # As fast as the client takes it, without a length: it never ends.
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b'{"data":{"group":[')
            chunk = (b'{"name":"' + "无尽".encode() * 100 + b'"},') * 4000
            while True:
                self.wfile.write(chunk)
        if CASE == "trickle-catalogue":
            # One byte a second of a document announced as 100 KB.
            body = catalogue(entries(hostile_img=BASE + "green.png")).ljust(100_000)
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            for byte in body:
                self.wfile.write(bytes([byte]))
                self.wfile.flush()
                time.sleep(1)
        raise SystemExit(f"unknown case {CASE}")


def main():
    # Another test's server may still be on its way out: a few seconds' grace.
    deadline = time.monotonic() + 5
    while True:
        try:
            server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
            break
        except OSError as error:
            if time.monotonic() > deadline:
                log(f"cannot listen on 127.0.0.1:{PORT}: {error}")
                sys.exit(2)
            time.sleep(0.2)
    server.daemon_threads = True
    log("listening")
    server.serve_forever()


if __name__ == "__main__":
    main()
