#!/usr/bin/env python3
"""Serves one file as a download on 127.0.0.1 (an ephemeral port) for the
end-to-end tests: every path answers with the file's bytes and a
Content-Disposition naming it. Prints the port, then serves for at most
60 seconds and 20 requests."""
import http.server
import os
import sys
import threading

path, name = sys.argv[1], sys.argv[2]
body = open(path, "rb").read()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "application/zip")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Disposition", f'attachment; filename="{name}"')
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Timer(60, lambda: os._exit(0)).start()
for _ in range(20):
    server.handle_request()
os._exit(0)
