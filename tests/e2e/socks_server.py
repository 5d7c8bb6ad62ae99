#!/usr/bin/env python3
"""A SOCKS5 proxy on 127.0.0.1 for the end-to-end tests, asking for a login.

  socks_server.py PORT USER PASSWORD HOST=ADDRESS LOG SECONDS

Only the username/password method (RFC 1929) is offered: a client without the
login is refused. CONNECT only; the host name HOST is resolved to ADDRESS here
(only this proxy knows it), any other name is refused. One line per event goes
to LOG ("login ok USER", "login refused", "no login offered", "connect
HOST:PORT"). The server ends after SECONDS.
"""

import socket
import sys
import threading


def relay(source, sink):
    try:
        while True:
            data = source.recv(65536)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass
    finally:
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        more = conn.recv(count - len(data))
        if not more:
            raise ConnectionError("closed")
        data += more
    return data


def serve(conn, user, password, names, log):
    def note(line):
        with open(log, "a") as out:
            out.write(line + "\n")

    try:
        version, count = read_exact(conn, 2)
        methods = read_exact(conn, count)
        if version != 5 or 2 not in methods:
            note("no login offered")
            conn.sendall(b"\x05\xff")
            return
        conn.sendall(b"\x05\x02")
        _, length = read_exact(conn, 2)
        given_user = read_exact(conn, length).decode("utf-8", "replace")
        (length,) = read_exact(conn, 1)
        given_password = read_exact(conn, length).decode("utf-8", "replace")
        if (given_user, given_password) != (user, password):
            note("login refused")
            conn.sendall(b"\x01\x01")
            return
        note("login ok " + given_user)
        conn.sendall(b"\x01\x00")
        _, command, _, kind = read_exact(conn, 4)
        if kind == 1:
            host = socket.inet_ntoa(read_exact(conn, 4))
        elif kind == 3:
            (length,) = read_exact(conn, 1)
            host = read_exact(conn, length).decode("ascii", "replace")
        else:
            conn.sendall(b"\x05\x08\x00\x01" + bytes(6))
            return
        port = int.from_bytes(read_exact(conn, 2), "big")
        note("connect %s:%d" % (host, port))
        address = names.get(host, host if kind == 1 else None)
        if command != 1 or address is None:
            conn.sendall(b"\x05\x04\x00\x01" + bytes(6))
            return
        upstream = socket.create_connection((address, port), timeout=10)
        upstream.settimeout(None)
        conn.sendall(b"\x05\x00\x00\x01" + socket.inet_aton("127.0.0.1") + (0).to_bytes(2, "big"))
        threading.Thread(target=relay, args=(upstream, conn), daemon=True).start()
        relay(conn, upstream)
    except (OSError, ConnectionError, ValueError):
        pass
    finally:
        conn.close()


def main():
    port, user, password, mapping, log, seconds = sys.argv[1:7]
    name, address = mapping.split("=", 1)
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(port)))
    listener.listen(32)
    threading.Timer(float(seconds), lambda: __import__("os")._exit(0)).start()
    print("listening", flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, user, password, {name: address}, log), daemon=True).start()


if __name__ == "__main__":
    main()
