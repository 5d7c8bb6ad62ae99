#!/usr/bin/env python3
"""A TCP relay that adds a fixed round trip: every byte takes RTT/2 each way,
and a new connection carries nothing for its first RTT, as the handshake of a
real connection over such a link would take. Listens on 127.0.0.1 only.

  relay.py LISTEN_PORT TARGET_PORT RTT_MS LOG_FILE

Appends one line to LOG_FILE per connection accepted ("connection N") and per
TLS ClientHello a client sends ("tls-client-hello N"), then flushes, so that
the benchmark can count what a program opened. Prints "ready" once listening.
Ends when its stdin closes.
"""
import asyncio
import sys
import time


def main():
    listen_port, target_port, rtt_ms, log_path = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
    half = rtt_ms / 2000.0
    rtt = rtt_ms / 1000.0
    log = open(log_path, "a", buffering=1)
    counter = [0]

    async def pump(reader, writer, first_due, on_chunk=None):
        """Copies one direction, each chunk delivered `half` after it arrived,
        and not before `first_due`; order kept."""
        queue = asyncio.Queue()

        async def deliver():
            while True:
                due, data = await queue.get()
                if data is None:
                    break
                delay = due - time.monotonic()
                if delay > 0:
                    await asyncio.sleep(delay)
                writer.write(data)
                await writer.drain()
            try:
                writer.write_eof()
            except (OSError, RuntimeError):
                pass

        delivering = asyncio.ensure_future(deliver())
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                if on_chunk:
                    on_chunk(data)
                queue.put_nowait((max(time.monotonic(), first_due) + half, data))
        except (OSError, asyncio.IncompleteReadError):
            pass
        queue.put_nowait((0, None))
        try:
            await delivering
        except OSError:
            pass

    async def handle(client_reader, client_writer):
        counter[0] += 1
        number = counter[0]
        accepted = time.monotonic()
        log.write(f"connection {number}\n")
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        seen = bytearray()

        def watch_client(data):
            # A TLS record of type handshake (22) whose first message is a
            # ClientHello (1); only the start of each connection is looked at.
            if len(seen) < 6:
                seen.extend(data[: 6 - len(seen)])
                if len(seen) >= 6 and seen[0] == 22 and seen[5] == 1:
                    log.write(f"tls-client-hello {number}\n")

        await asyncio.gather(
            # Nothing reaches the server before the handshake's round trip.
            pump(client_reader, server_writer, accepted + rtt, watch_client),
            pump(server_reader, client_writer, accepted),
        )
        for writer in (client_writer, server_writer):
            try:
                writer.close()
            except OSError:
                pass

    async def run():
        server = await asyncio.start_server(handle, "127.0.0.1", listen_port)
        print("ready", flush=True)
        loop = asyncio.get_running_loop()
        await loop.run_in_executor(None, sys.stdin.read)
        server.close()

    asyncio.run(run())


if __name__ == "__main__":
    main()
