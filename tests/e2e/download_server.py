#!/usr/bin/env python3
"""The download server of the end-to-end tests and the download benchmark, on
127.0.0.1 only (ephemeral ports). Every path not named below answers with the
served file's bytes, its length and a Content-Disposition naming it.

  download_server.py FILE NAME [LOG [SECONDS]]

Prints "<http port> <https ports>" once listening: the https servers' certificates
come from a CA nobody trusts, the second's has expired, the third's names
another host. Each request's path goes to
LOG, one a line. Serves for at most SECONDS (60) and 400 requests.

  /cut-length    announces twice the file, sends the file, hangs up
  /cut-chunked   chunked: the file in chunks, then hangs up before the last chunk
  /cut-mid-chunk chunked: one chunk for the whole file, hangs up halfway through it
  /cut-close     no length, no chunks: the file, then the connection closes
                 (a complete body looks exactly the same)
  /missing       404 with an HTML page
  /login         401 (Basic, realm "zl") until user "zl" password "pw" is given
  /slow          the file at about 64 KiB every 100 ms
  /redirect?to=U 302 to U (HEAD too)
  /stall?stall=S half the file, nothing for S seconds (8), then the rest
  /big?size=N    N bytes of a repeating pattern, streamed (benchmarks)
  /escape        the file, named "../../zl-escape.zip" by the server
  /named?CD      the file, with the percent-decoded bytes CD as its Content-Disposition
  /page/NAME     the HTML page NAME below
"""
import http.server
import os
import shutil
import socketserver
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

path, name = sys.argv[1], sys.argv[2]
log_path = sys.argv[3] if len(sys.argv) > 3 else None
lifetime = float(sys.argv[4]) if len(sys.argv) > 4 else 60
body = open(path, "rb").read()
log_lock = threading.Lock()

PAGES = {
    # Dialogs answered as nobody is there: confirm false, prompt null; then the download.
    "dialogs": "<script>alert('a');"
               "var c = confirm('c'), p = prompt('p', 'x');"
               "location = (c === false && p === null) ? '/get' : '/missing';</script>",
    "alert": "<script>alert('hello');</script>",
    "loop": "<script>for (;;) {}</script>",
    # Frames load side by side, so each one's download is started on its own.
    "many": "<script>for (var i = 0; i < 100; i++) {"
            "var f = document.createElement('iframe'); f.src = '/get?n=' + i;"
            "document.body.appendChild(f); }</script>",
    "allocate": "<script>var kept = []; setInterval(function () {"
                "for (var i = 0; i < 40; i++) kept.push(new Float64Array(1 << 17).fill(Math.random()));"
                "}, 10);</script>",
    # Leaves what a page can leave, then says what it found from an earlier run.
    "storage": "<script>var seen = localStorage.getItem('k') || 'none';"
               "localStorage.setItem('k', 'kept'); document.cookie = 'c=kept; max-age=99999';"
               "var open = indexedDB.open('zl', 1);"
               "open.onupgradeneeded = function () { open.result.createObjectStore('s'); };"
               "open.onsuccess = function () { location = '/get?seen=' + seen + '&cookie=' + "
               "(document.cookie.indexOf('c=') >= 0 ? 'yes' : 'no'); };"
               "open.onerror = open.onsuccess;</script>",
    "idle": "<p>no download here</p>",
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def head(self, status, length=None, kind="application/zip", attachment=True, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        if length is not None:
            self.send_header("Content-Length", str(length))
        if attachment:
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        for key, value in extra:
            self.send_header(key, value)
        self.end_headers()

    def do_GET(self):
        if log_path:
            with log_lock, open(log_path, "a") as log:
                log.write(self.path + "\n")
        route = self.path.split("?")[0]
        if route == "/cut-length":
            self.head(200, 2 * len(body))
            self.wfile.write(body)
            self.close_now()
        elif route == "/cut-chunked":
            self.head(200, extra=[("Transfer-Encoding", "chunked")])
            for at in range(0, len(body), 65536):
                piece = body[at:at + 65536]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.close_now()  # no "0\r\n\r\n"
        elif route == "/cut-mid-chunk":
            self.head(200, extra=[("Transfer-Encoding", "chunked")])
            self.wfile.write(b"%x\r\n%s" % (len(body), body[:len(body) // 2]))
            self.close_now()
        elif route == "/cut-close":
            self.head(200, extra=[("Connection", "close")])
            self.wfile.write(body)
            self.close_now()
        elif route == "/missing":
            page = b"<h1>404</h1>"
            self.head(404, len(page), "text/html", False)
            self.wfile.write(page)
        elif route == "/login":
            if self.headers.get("Authorization") == "Basic emw6cHc=":  # zl:pw
                self.head(200, len(body))
                self.wfile.write(body)
            else:
                page = b"<h1>401</h1>"
                self.head(401, len(page), "text/html", False, [("WWW-Authenticate", 'Basic realm="zl"')])
                self.wfile.write(page)
        elif route == "/slow":
            self.head(200, len(body))
            for at in range(0, len(body), 65536):
                self.wfile.write(body[at:at + 65536])
                self.wfile.flush()
                time.sleep(0.1)
        elif route == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path.split("to=", 1)[1]))
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif route == "/stall":
            # Half the file, then nothing for STALL seconds (8), then the rest.
            pause = float(self.path.split("stall=")[1]) if "stall=" in self.path else 8
            self.head(200, len(body))
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            time.sleep(pause)
            self.wfile.write(body[len(body) // 2:])
        elif route == "/big":
            size = int(self.path.split("size=")[1])
            self.head(200, size)
            block = bytes(range(256)) * 4096  # 1 MiB
            sent = 0
            while sent < size:
                piece = block[:min(len(block), size - sent)]
                self.wfile.write(piece)
                sent += len(piece)
        elif route == "/named":
            # The query, percent-decoded to bytes, is the Content-Disposition as sent.
            raw = urllib.parse.unquote_to_bytes(self.path.split("?", 1)[1])
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Disposition", raw.decode("latin-1"))
            self.end_headers()
            self.wfile.write(body)
        elif route.startswith("/page/"):
            page = ("<!doctype html><body>" + PAGES[route[len("/page/"):]]).encode()
            self.head(200, len(page), "text/html; charset=utf-8", False)
            self.wfile.write(page)
        elif route == "/escape":
            self.send_response(200)
            self.send_header("Content-Type", "application/zip")
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Content-Disposition", 'attachment; filename="../../zl-escape.zip"')
            self.end_headers()
            self.wfile.write(body)
        else:
            self.head(200, len(body))
            self.wfile.write(body)

    def do_HEAD(self):
        """The headers a GET of /named or /redirect gives; other paths are not asked for."""
        if log_path:
            with log_lock, open(log_path, "a") as log:
                log.write("HEAD " + self.path + "\n")
        route = self.path.split("?")[0]
        if route == "/redirect":
            self.send_response(302)
            self.send_header("Location", urllib.parse.unquote(self.path.split("to=", 1)[1]))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if route != "/named":
            self.send_error(405)
            return
        raw = urllib.parse.unquote_to_bytes(self.path.split("?", 1)[1])
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Disposition", raw.decode("latin-1"))
        self.end_headers()

    def close_now(self):
        self.wfile.flush()
        self.close_connection = True
        self.connection.shutdown(2)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that cancels a download resets the connection


CA_CONFIG = """[ca]
default_ca = zl
[zl]
database = index.txt
new_certs_dir = .
serial = serial
default_md = sha256
policy = any
copy_extensions = copy
unique_subject = no
[any]
commonName = supplied
"""


def make_certificates(folder):
    """An untrusted CA and three certificates it signed, each with one fault
    more: none (only the unknown issuer), expired, another host's."""
    def run(*args):
        subprocess.run(args, check=True, capture_output=True, cwd=folder)
    with open(os.path.join(folder, "ca.cnf"), "w") as config:
        config.write(CA_CONFIG)
    open(os.path.join(folder, "index.txt"), "w").close()
    with open(os.path.join(folder, "serial"), "w") as serial:
        serial.write("01\n")
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    run("openssl", "req", "-x509", *ec, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=zl test CA")
    leaves = {"unknown-issuer": ("IP:127.0.0.1", ["-days", "2"]),
              "expired": ("IP:127.0.0.1", ["-startdate", "20200101000000Z", "-enddate", "20200102000000Z"]),
              "wrong-host": ("DNS:other.example", ["-days", "2"])}
    for leaf, (names, dates) in leaves.items():
        run("openssl", "req", *ec, "-keyout", leaf + ".key", "-out", leaf + ".csr", "-subj", "/CN=" + leaf,
            "-addext", "subjectAltName=" + names)
        run("openssl", "ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.pem", "-keyfile", "ca.key",
            "-in", leaf + ".csr", "-out", leaf + ".pem", *dates)
    return list(leaves)


def tls_server(folder, leaf):
    server = Server(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, leaf + ".pem"), os.path.join(folder, leaf + ".key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    return server


plain = Server(("127.0.0.1", 0), Handler)
certificates = tempfile.mkdtemp(prefix="zl-tls-")
secure = [tls_server(certificates, leaf) for leaf in make_certificates(certificates)]
shutil.rmtree(certificates)
print(plain.server_address[1], *(server.server_address[1] for server in secure), flush=True)
threading.Timer(lifetime, lambda: os._exit(0)).start()
for server in secure:
    threading.Thread(target=server.serve_forever, daemon=True).start()
count = 0
while count < 400:
    plain.handle_request()
    count += 1
os._exit(0)
