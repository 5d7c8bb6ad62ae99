#!/usr/bin/env python3
"""Local HTTP server for tests and benchmarks. Listens on 127.0.0.1 only.

Usage: test_server.py [--root DIR] [--tls] [--proxy-auth USER:PASSWORD]

On start it prints one line per listener, "http PORT", "https PORT" (with --tls),
"proxy PORT" (with --proxy-auth), then "ready", and flushes stdout. Every port is
ephemeral. It runs until its stdin closes or it is terminated, so it never
outlives the test that started it.

Every endpoint answers GET, POST and HEAD (HEAD: the same headers, no body) and
speaks HTTP/1.1 with keep-alive. Texts in the query are URL-decoded to raw bytes.

Query parameters understood by every path:
  delay_ms=N        wait N ms before sending anything (a response that stalls
                    before its headers)

Endpoints:
  /_echo            200; body is the request as received: "METHOD TARGET" CR LF,
                    each header line "Name: value" CR LF in the order received,
                    CR LF, then the request body. Response header X-Echo-Method
                    carries the method (for HEAD).
  /_body            a body chosen by the query:
                      text=T      the bytes of T
                      file=PATH   the contents of the file PATH
                      size=N      N bytes of the pattern byte(i) = i % 251
                    and further:
                      status=N    the status code (default 200)
                      type=T      Content-Type (default application/octet-stream)
                      header=H    an extra response header line "Name: value",
                                  sent as given; may repeat (Set-Cookie tests)
                      length=N    Content-Length to announce instead of the real one
  /_auth?user=U&password=P
                    401 with WWW-Authenticate: Basic unless the request carries
                    Basic credentials U:P; then as /_echo
  /_redirect?code=N&to=URL
                    status N (301, 302, 303, 307, 308) with Location URL
  /_loop            302 to /_loop, for ever
  /_stall_body?size=N&stall_ms=M
                    announces N pattern bytes, sends the first half, waits M ms,
                    then sends the rest
  /_drip?chunks=N&interval_ms=M&chunk_size=S
                    announces N*S pattern bytes and sends one chunk of S bytes every
                    M ms: slow but steady
  /_stream?size=N   N pattern bytes without Content-Length (the connection closes
                    at the end), sent as fast as possible
  /_count?path=P    the number of requests so far whose path (without query) was P,
                    as decimal text; /_count itself is not counted
  /_headers?path=P  the header lines ("Name: value" CR LF) of the last request
                    whose path was P; empty when there was none
  /_peer            the client's port of this connection, as decimal text: two
                    requests that give the same port came over one connection
  anything else     the file of that path under --root (404 when there is none or
                    no --root was given). With validators=etag, date or both the
                    file carries an ETag (of its bytes), a Last-Modified (its
                    modification time) or both, and a request whose
                    If-None-Match or, without one, If-Modified-Since matches is
                    answered 304 with no body. With gzip=1 the file is sent
                    gzip-encoded to a request whose Accept-Encoding names gzip.
                    With ranges=1 a "Range: bytes=N-" is answered 206 with the
                    rest, unless an If-Range names other validators than the
                    file's (then 200, whole). With rate=N the body goes out at
                    N bytes a second; with cut_after=N the connection closes
                    after N bytes of the body, its length announced in full.
                    With busy=N the first N requests of the path are answered
                    503, with "Retry-After: S" when retry_after=S is given.

The proxy listener is a forward proxy for plain http to 127.0.0.1 only. Without a
Proxy-Authorization header carrying Basic USER:PASSWORD it answers 407 with
Proxy-Authenticate: Basic. Forwarded responses carry "X-Via-Test-Proxy: 1" and
"X-Proxy-Saw: " with the names of the request headers the proxy received, comma
separated, "X-Proxy-Peer: " with the client's port of the connection to the
proxy, and "X-Proxy-Refused: " with the number of 407 answers so far. Proxy
headers are not forwarded.

With --tls the https listener serves the same endpoints under a self-signed
certificate for 127.0.0.1, made at start-up with the openssl command line tool.
"""

import argparse
import base64
import email.utils
import gzip
import hashlib
import http.client
import http.server
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

_counts = {}
_last_headers = {}
_counts_lock = threading.Lock()
_pattern_cache = {}
_pattern_lock = threading.Lock()


def pattern(size):
    """Bytes i % 251, cached: the benchmark asks for the same sizes again and again."""
    with _pattern_lock:
        data = _pattern_cache.get(size)
        if data is None:
            block = bytes(range(251))
            data = (block * (size // 251 + 1))[:size]
            if size <= 64 * 1024 * 1024:
                _pattern_cache[size] = data
        return data


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = None

    def log_message(self, format, *args):  # quiet
        pass

    # -- request plumbing ------------------------------------------------------

    def _query(self):
        # Values as raw bytes, so tests can send any byte sequence.
        parsed = urllib.parse.urlsplit(self.path)
        query = {}
        for item in parsed.query.split("&"):
            if item:
                name, _, value = item.partition("=")
                value = urllib.parse.unquote_to_bytes(value.replace("+", " "))
                query.setdefault(urllib.parse.unquote(name), []).append(value)
        return parsed.path, query

    def _read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def _send(self, status, body, headers=(), content_type="application/octet-stream", length=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        for line in headers:
            self.send_raw_header_line(line)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_raw_header_line(self, line):
        if isinstance(line, str):
            line = line.encode("latin-1")
        self._headers_buffer.append(line + b"\r\n")

    def do_GET(self):
        self._dispatch()

    def do_POST(self):
        self._dispatch()

    def do_HEAD(self):
        self._dispatch()

    def do_PUT(self):
        self._dispatch()

    def _dispatch(self):
        path, query = self._query()
        body = self._read_body()
        if path not in ("/_count", "/_headers"):
            with _counts_lock:
                _counts[path] = _counts.get(path, 0) + 1
                _last_headers[path] = "".join(f"{n}: {v}\r\n" for n, v in self.headers.items())
        delay = int(query.get("delay_ms", [b"0"])[0])
        if delay > 0:
            time.sleep(delay / 1000)
        handler = getattr(self, "_do" + path.replace("/", "_"), None) if path.startswith("/_") else None
        try:
            if handler is not None:
                handler(query, body)
            else:
                self._serve_file(path)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    # -- endpoints ---------------------------------------------------------------

    def _do__echo(self, query, body):
        lines = [f"{self.command} {self.path}\r\n".encode("latin-1")]
        for name, value in self.headers.items():
            lines.append(f"{name}: {value}\r\n".encode("latin-1", "replace"))
        lines.append(b"\r\n")
        self._send(200, b"".join(lines) + body, headers=[f"X-Echo-Method: {self.command}"],
                   content_type="text/plain")

    def _do__body(self, query, body):
        if "text" in query:
            data = query["text"][0]
        elif "file" in query:
            with open(query["file"][0], "rb") as f:
                data = f.read()
        else:
            data = pattern(int(query.get("size", [b"0"])[0]))
        status = int(query.get("status", [b"200"])[0])
        content_type = query.get("type", [b"application/octet-stream"])[0].decode("latin-1")
        length = int(query["length"][0]) if "length" in query else None
        self._send(status, data, headers=query.get("header", []), content_type=content_type,
                   length=length)
        if length is not None and length != len(data):
            self.close_connection = True

    def _do__auth(self, query, body):
        expected = b"Basic " + base64.b64encode(query.get("user", [b""])[0] + b":" +
                                                query.get("password", [b""])[0])
        if self.headers.get("Authorization", "").encode("latin-1") != expected:
            self._send(401, b"credentials required", headers=['WWW-Authenticate: Basic realm="test"'],
                       content_type="text/plain")
            return
        self._do__echo(query, body)

    def _do__redirect(self, query, body):
        code = int(query.get("code", [b"302"])[0])
        target = query.get("to", [b"/_echo"])[0]
        self._send(code, b"moved", headers=[b"Location: " + target], content_type="text/plain")

    def _do__loop(self, query, body):
        self._send(302, b"again", headers=["Location: /_loop"], content_type="text/plain")

    def _do__stall_body(self, query, body):
        size = int(query.get("size", [b"1024"])[0])
        stall = int(query.get("stall_ms", [b"3000"])[0])
        data = pattern(size)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.end_headers()
        if self.command == "HEAD":
            return
        half = size // 2
        self.wfile.write(data[:half])
        self.wfile.flush()
        time.sleep(stall / 1000)
        self.wfile.write(data[half:])

    def _do__drip(self, query, body):
        chunks = int(query.get("chunks", [b"10"])[0])
        interval = int(query.get("interval_ms", [b"100"])[0])
        chunk_size = int(query.get("chunk_size", [b"16"])[0])
        data = pattern(chunks * chunk_size)
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command == "HEAD":
            return
        for i in range(chunks):
            self.wfile.write(data[i * chunk_size:(i + 1) * chunk_size])
            self.wfile.flush()
            if i + 1 < chunks:
                time.sleep(interval / 1000)

    def _do__stream(self, query, body):
        size = int(query.get("size", [b"0"])[0])
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        block = pattern(1 << 20)
        sent = 0
        while sent < size:
            n = min(len(block), size - sent)
            self.wfile.write(block[:n])
            sent += n

    def _do__count(self, query, body):
        path = query.get("path", [b""])[0].decode("latin-1")
        with _counts_lock:
            count = _counts.get(path, 0)
        self._send(200, str(count).encode(), content_type="text/plain")

    def _do__headers(self, query, body):
        path = query.get("path", [b""])[0].decode("latin-1")
        with _counts_lock:
            text = _last_headers.get(path, "")
        self._send(200, text.encode("latin-1", "replace"), content_type="text/plain")

    def _do__peer(self, query, body):
        self._send(200, str(self.client_address[1]).encode(), content_type="text/plain")

    def _serve_file(self, path):
        if self.root is None:
            self._send(404, b"not found", content_type="text/plain")
            return
        relative = urllib.parse.unquote(path).lstrip("/")
        full = os.path.realpath(os.path.join(self.root, relative))
        if not (full == self.root or full.startswith(self.root + os.sep)) or not os.path.isfile(full):
            self._send(404, b"not found", content_type="text/plain")
            return
        _, query = self._query()
        with _counts_lock:
            seen = _counts.get(path, 0)
        if seen <= int(query.get("busy", [b"0"])[0]):
            retry_after = query.get("retry_after", [b""])[0].decode("latin-1")
            self._send(503, b"busy", headers=[f"Retry-After: {retry_after}"] if retry_after else [],
                       content_type="text/plain")
            return
        with open(full, "rb") as f:
            data = f.read()
        validators = query.get("validators", [b""])[0].decode("latin-1")
        headers = []
        etag = '"' + hashlib.sha1(data).hexdigest()[:16] + '"'
        mtime = int(os.path.getmtime(full))
        if validators in ("etag", "both"):
            headers.append(f"ETag: {etag}")
        if validators in ("date", "both"):
            headers.append(f"Last-Modified: {email.utils.formatdate(mtime, usegmt=True)}")
        if validators:
            if_none_match = self.headers.get("If-None-Match")
            if_modified_since = self.headers.get("If-Modified-Since")
            unchanged = False
            if if_none_match is not None:
                unchanged = validators in ("etag", "both") and if_none_match == etag
            elif if_modified_since is not None and validators in ("date", "both"):
                try:
                    unchanged = email.utils.parsedate_to_datetime(if_modified_since).timestamp() >= mtime
                except (TypeError, ValueError):
                    unchanged = False
            if unchanged:
                self.send_response(304)
                for line in headers:
                    self.send_raw_header_line(line)
                self.end_headers()
                return
        if query.get("gzip", [b""])[0] == b"1" and "gzip" in (self.headers.get("Accept-Encoding") or ""):
            data = gzip.compress(data)
            headers.append("Content-Encoding: gzip")
        rate = int(query.get("rate", [b"0"])[0])
        cut_after = int(query.get("cut_after", [b"-1"])[0])
        if query.get("ranges", [b""])[0] != b"1" and rate == 0 and cut_after < 0:
            self._send(200, data, headers=headers)
            return
        status = 200
        if query.get("ranges", [b""])[0] == b"1":
            headers.append("Accept-Ranges: bytes")
            wanted = self.headers.get("Range") or ""
            if_range = self.headers.get("If-Range")
            same = if_range is None or if_range in (
                etag if validators in ("etag", "both") else None,
                email.utils.formatdate(mtime, usegmt=True) if validators in ("date", "both") else None)
            if wanted.startswith("bytes=") and wanted.endswith("-") and same:
                first = int(wanted[6:-1])
                if first >= len(data):
                    self._send(416, b"", headers=[f"Content-Range: bytes */{len(data)}"])
                    return
                headers.append(f"Content-Range: bytes {first}-{len(data) - 1}/{len(data)}")
                data = data[first:]
                status = 206
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        for line in headers:
            self.send_raw_header_line(line)
        self.end_headers()
        if self.command == "HEAD":
            return
        if 0 <= cut_after < len(data):
            data = data[:cut_after]
            self.close_connection = True
        piece = max(1, rate // 20) if rate > 0 else len(data)
        for at in range(0, len(data), piece):
            self.wfile.write(data[at:at + piece])
            self.wfile.flush()
            if rate > 0:
                time.sleep(piece / rate)
        if self.close_connection:
            # An abrupt end, as a line that drops does.
            self.connection.shutdown(socket.SHUT_RDWR)


class ProxyHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    credentials = b""

    def log_message(self, format, *args):
        pass

    refused = 0
    refused_lock = threading.Lock()

    def _refuse(self, status, text):
        if status == 407:
            with ProxyHandler.refused_lock:
                ProxyHandler.refused += 1
        body = text.encode()
        self.send_response(status)
        if status == 407:
            self.send_header("Proxy-Authenticate", 'Basic realm="test proxy"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _forward(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else None
        given = self.headers.get("Proxy-Authorization", "")
        expected = "Basic " + base64.b64encode(self.credentials).decode()
        if given != expected:
            self._refuse(407, "proxy credentials required")
            return
        target = urllib.parse.urlsplit(self.path)
        if target.scheme != "http" or target.hostname != "127.0.0.1":
            self._refuse(403, "only http to 127.0.0.1")
            return
        conn = http.client.HTTPConnection(target.hostname, target.port, timeout=10)
        path = target.path + ("?" + target.query if target.query else "")
        conn.putrequest(self.command, path or "/", skip_host=True, skip_accept_encoding=True)
        for name, value in self.headers.items():
            if name.lower() not in ("proxy-authorization", "proxy-connection", "connection"):
                conn.putheader(name, value)
        conn.endheaders(body)
        response = conn.getresponse()
        data = response.read()
        self.send_response(response.status)
        for name, value in response.getheaders():
            if name.lower() not in ("content-length", "connection", "transfer-encoding", "server", "date"):
                self.send_header(name, value)
        self.send_header("X-Via-Test-Proxy", "1")
        self.send_header("X-Proxy-Saw", ",".join(self.headers.keys()))
        self.send_header("X-Proxy-Peer", str(self.client_address[1]))
        with ProxyHandler.refused_lock:
            self.send_header("X-Proxy-Refused", str(ProxyHandler.refused))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        conn.close()

    do_GET = _forward
    do_POST = _forward
    do_HEAD = _forward


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    request_queue_size = 128

    def server_bind(self):
        self.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        super().server_bind()


def make_certificate(directory):
    cert = os.path.join(directory, "cert.pem")
    key = os.path.join(directory, "key.pem")
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
         "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1"],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root")
    parser.add_argument("--tls", action="store_true")
    parser.add_argument("--proxy-auth")
    args = parser.parse_args()

    if args.root:
        Handler.root = os.path.realpath(args.root)

    http_server = Server(("127.0.0.1", 0), Handler)
    serve(http_server)
    print(f"http {http_server.server_address[1]}")

    temp = None
    if args.tls:
        temp = tempfile.mkdtemp(prefix="zl-test-server-")
        cert, key = make_certificate(temp)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        https_server = Server(("127.0.0.1", 0), Handler)
        https_server.socket = context.wrap_socket(https_server.socket, server_side=True)
        serve(https_server)
        print(f"https {https_server.server_address[1]}")
        print(f"cert {cert}")

    if args.proxy_auth:
        ProxyHandler.credentials = args.proxy_auth.encode("latin-1")
        proxy_server = Server(("127.0.0.1", 0), ProxyHandler)
        serve(proxy_server)
        print(f"proxy {proxy_server.server_address[1]}")

    print("ready", flush=True)
    try:
        # Ends when the test closes our stdin or terminates us.
        sys.stdin.read()
    except KeyboardInterrupt:
        pass
    finally:
        if temp:
            shutil.rmtree(temp, ignore_errors=True)


if __name__ == "__main__":
    main()
