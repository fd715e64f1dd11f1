#!/usr/bin/env python3
"""Drives bench_server_hostile: idle and slow clients held open while normal requests and a
`save` in the server's process go on. Run by hostile.sh; prints one report."""

import argparse
import os
import selectors
import shlex
import socket
import subprocess
import sys
import tempfile
import time

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
SETTINGS = b"\x00\x00\x00\x04\x00\x00\x00\x00\x00"
PING = b"\x00\x00\x08\x06\x00\x00\x00\x00\x00" + b"12345678"
SLOW_HTTP1 = b"GET / HTTP/1.1\r\nHost: a\r\nX-Slow: " + b"a" * 100
SLOW_HTTP2 = PREFACE + SETTINGS + PING * 4


def start_server(args):
    command = [args.server] + shlex.split(args.server_options)
    if args.server_ulimit:
        command = ["sh", "-c", f"ulimit {args.server_ulimit} && exec \"$0\" \"$@\""] + command
    server = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    info = {}
    for _ in range(3):
        key, _, value = server.stdout.readline().strip().rpartition(" ")
        info[key] = value
    return server, info


def open_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return -1


def connect(port):
    sock = socket.create_connection(("127.0.0.1", port), timeout=5)
    sock.setblocking(False)
    return sock


class Clients:
    """Every held connection, watched for the server closing it."""

    def __init__(self):
        self.selector = selectors.DefaultSelector()
        self.closed = {}  # kind -> list of seconds from connect to close

    def add(self, sock, kind, dripped=b""):
        self.selector.register(sock, selectors.EVENT_READ,
                               {"kind": kind, "born": time.monotonic(), "drip": dripped, "sent": 0})

    def count(self, kind):
        return sum(1 for key in self.selector.get_map().values() if key.data["kind"] == kind)

    def close(self, key):
        self.selector.unregister(key.fileobj)
        key.fileobj.close()
        self.closed.setdefault(key.data["kind"], []).append(time.monotonic() - key.data["born"])

    def watch(self, seconds):
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            for key, _ in self.selector.select(left):
                try:
                    if key.fileobj.recv(65536):
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                self.close(key)

    def drip(self):
        for key in list(self.selector.get_map().values()):
            data = key.data
            if not data["drip"] or data["sent"] >= len(data["drip"]):
                continue
            try:
                key.fileobj.send(data["drip"][data["sent"]:data["sent"] + 1])
                data["sent"] += 1
            except OSError:
                self.close(key)


def curl(port, http2):
    command = ["curl", "-s", "-o", "/dev/null", "--max-time", "5", "-w", "%{http_code} %{time_total}",
               f"http://127.0.0.1:{port}/"]
    if http2:
        command.insert(1, "--http2-prior-knowledge")
    out = subprocess.run(command, capture_output=True, text=True).stdout.split()
    status, seconds = (out + ["000", "5"])[:2]
    return f"{'h2c     ' if http2 else 'HTTP/1.1'} GET / -> {status} in {float(seconds) * 1000:.0f} ms"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--server-options", default="",
                        help='for the server, e.g. "--keep-descriptor-limit --cap 100000"')
    parser.add_argument("--idle", type=int, default=2000)
    parser.add_argument("--slow", type=int, default=50)
    parser.add_argument("--gap", type=float, default=10.0)
    parser.add_argument("--duration", type=float, default=70.0)
    parser.add_argument("--server-ulimit", default="", help='ulimit options, e.g. "-Sn 128"')
    args = parser.parse_args()

    server, info = start_server(args)
    port = int(info["port"])
    print(f"server: descriptor limit {info['descriptor limit']}, connection cap "
          f"{info['connection cap']}, {open_fds(server.pid)} descriptors open")
    clients = Clients()
    start = time.monotonic()

    # Idle: a third only connected, a third kept after one HTTP/1.1 answer, a third HTTP/2 with
    # nothing asked after the preface.
    for i in range(args.idle):
        sock = connect(port)
        if i % 3 == 1:
            sock.send(b"GET / HTTP/1.1\r\nHost: a\r\n\r\n")
        elif i % 3 == 2:
            sock.send(PREFACE + SETTINGS)
        clients.add(sock, "idle")
    clients.watch(0.5)  # the kept connections take their answers
    print(f"{time.monotonic() - start:5.1f} s  {args.idle} idle connections open; the server has "
          f"{open_fds(server.pid)} descriptors open")
    for i in range(args.slow):
        clients.add(connect(port), "slow", SLOW_HTTP1 if i % 2 == 0 else SLOW_HTTP2)
    print(f"{time.monotonic() - start:5.1f} s  {args.slow} slow clients open, one byte each every "
          f"{args.gap:g} s (HTTP/1.1 head and HTTP/2 preface)")

    saved = tempfile.NamedTemporaryFile(prefix="hostile-save-", delete=False).name
    next_drip = time.monotonic()
    next_probe = time.monotonic()
    did_save = False
    while time.monotonic() - start < args.duration:
        now = time.monotonic()
        if now >= next_drip:
            clients.drip()
            next_drip += args.gap
        if now >= next_probe:
            idle, slow = clients.count("idle"), clients.count("slow")
            for http2 in (False, True):
                print(f"{now - start:5.1f} s  {curl(port, http2)}   (open: {idle} idle, {slow} slow)")
            next_probe += 10
            if not did_save:
                server.stdin.write(f"save {saved}\n")
                server.stdin.flush()
                answer = server.stdout.readline().strip()
                with open(saved) as written:
                    content = written.read()
                print(f"{time.monotonic() - start:5.1f} s  {answer}, file holds {len(content)} bytes")
                did_save = True
        clients.watch(min(next_drip, next_probe) - time.monotonic())

    for kind in ("slow", "idle"):
        times = sorted(clients.closed.get(kind, []))
        total = args.slow if kind == "slow" else args.idle
        if times:
            print(f"{kind}: {len(times)} of {total} closed by the server, after "
                  f"{times[0]:.1f} to {times[-1]:.1f} s")
        else:
            print(f"{kind}: none of {total} closed by the server in {args.duration:g} s")
    os.unlink(saved)
    server.stdin.close()
    server.wait(timeout=10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
