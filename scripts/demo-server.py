#!/usr/bin/env python3
"""Serves demo/ on 127.0.0.1 (port 8936 unless given): the catalogue at
/photo/down.txt, its pictures, and the product files under /files/, which are
sent as attachments so that the browser saves them."""
import functools
import http.server
import os
import sys


class DemoHandler(http.server.SimpleHTTPRequestHandler):
    def end_headers(self):
        if self.path.startswith("/files/"):
            name = os.path.basename(self.path.split("?", 1)[0])
            self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        super().end_headers()

    def log_message(self, format, *args):  # keep the terminal for the program
        pass


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8936
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo")
    handler = functools.partial(DemoHandler, directory=os.path.normpath(root))
    with http.server.ThreadingHTTPServer(("127.0.0.1", port), handler) as server:
        print(f"demo server on 127.0.0.1:{server.server_address[1]}", flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main()
