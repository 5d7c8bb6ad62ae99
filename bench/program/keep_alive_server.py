#!/usr/bin/env python3
"""The demo server (scripts/demo-server.py) speaking HTTP/1.1, so that a
client may send its next request over the connection of the last one: the
whole-program benchmark's floor fetches the catalogue and then its picture
over one connection, which a server that closes after each answer would not
allow.

  bench/program/keep_alive_server.py [PORT]
"""
import os
import runpy
import sys

demo = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../scripts/demo-server.py"))
# SimpleHTTPRequestHandler sends a Content-Length with every file, which
# HTTP/1.1 needs to keep a connection open after an answer.
demo["DemoHandler"].protocol_version = "HTTP/1.1"
sys.exit(demo["main"]())
