#!/usr/bin/env python3
"""Drives bench_server_hostile with clients that try to take its memory or its room; run by
room.sh. Prints, per part, the server's resident memory (VmRSS, VmHWM from /proc) and how normal
requests from another loopback address fared meanwhile.

  bodies   4 connections send an endless body framing line (or HTTP/2 DATA) as fast as they can
  room     127.0.0.1 holds every place at the cap, re-opening what the server closes, while
           127.0.0.2 asks for / over HTTP/1.1 and h2c every half second
  streams  HTTP/2 connections with wide windows and 100 streams each whose answers are not read
  preface  an HTTP/2 preface dripped for 28 s, then pings: when does the server close it?
  held     127.0.0.1 holds every place at the cap in one of three shapes that make the server
           keep what it was sent or what it is to send; the resident memory they raise
"""

import argparse
import selectors
import socket
import statistics
import struct
import subprocess
import sys
import threading
import time

PREFACE = b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n"
MIB = 1024 * 1024


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def settings(**values):
    ids = {"initial_window": 4}
    return frame(0x4, 0, 0, b"".join(struct.pack(">HI", ids[k], v) for k, v in values.items()))


SETTINGS = settings()
PING = frame(0x6, 0, 0, b"12345678")
END_STREAM, END_HEADERS = 0x1, 0x4


def request_block(path, method=0x82):
    """GET (or another indexed method) of `path` for host "a", literals without indexing."""
    return bytes([method, 0x86, 0x04, len(path)]) + path + b"\x01\x01a"


GET_INDEX = request_block(b"/")
POST_INDEX = request_block(b"/", method=0x83)
CHUNKED = b"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"

# What a flooding connection sends first, then what it repeats endlessly.
FLOODS = {
    "chunk extension": (CHUNKED + b"1;x=", b"a" * 65536),
    "chunk-size digits": (CHUNKED, b"0" * 65536),
    "trailer line": (CHUNKED + b"1\r\na\r\n0\r\nX-T: ", b"a" * 65536),
    "h2 DATA": (PREFACE + SETTINGS + frame(0x1, END_HEADERS, 1, POST_INDEX),
                frame(0x0, 0, 1, b"d" * 16384) * 4),
}

# Three ways for one address to hold a place without a whole request or with an answer that
# cannot leave.
HOLDS = {
    "HTTP/1.1 head with Content-Length, no body":
        b"POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 10\r\n\r\n",
    "h2 HEADERS without END_STREAM": PREFACE + SETTINGS + frame(0x1, END_HEADERS, 1, GET_INDEX),
    "h2 initial window 0":
        PREFACE + settings(initial_window=0) + frame(0x1, END_STREAM | END_HEADERS, 1, GET_INDEX),
}


class Server:
    def __init__(self, binary, options):
        self.process = subprocess.Popen([binary] + options, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)
        info = {}
        for _ in range(3):
            key, _, value = self.process.stdout.readline().strip().rpartition(" ")
            info[key] = value
        self.port = int(info["port"])
        self.cap = int(info["connection cap"])

    def memory(self):
        """VmRSS and VmHWM in MiB."""
        fields = {}
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                key, _, value = line.partition(":")
                fields[key] = value
        return tuple(int(fields[k].split()[0]) / 1024 for k in ("VmRSS", "VmHWM"))

    def heap(self):
        """Bytes the server's allocator has handed out, in KiB."""
        self.process.stdin.write("heap\n")
        self.process.stdin.flush()
        return int(self.process.stdout.readline().split()[1]) / 1024

    def stop(self):
        self.process.kill()
        self.process.wait()


class RunningProgram(Server):
    """The real program, already started (publishing on `port`): only looked at, never stopped."""

    def __init__(self, pid, port):
        self.process = argparse.Namespace(pid=pid)
        self.port = port

    def stop(self):
        pass


def curl(port, http2, source="127.0.0.2"):
    """(answered, seconds) for GET / from `source`, at most 5 s."""
    command = ["curl", "-s", "-o", "/dev/null", "--max-time", "5", "--interface", source,
               "-w", "%{http_code} %{time_total}", f"http://127.0.0.1:{port}/"]
    if http2:
        command.insert(1, "--http2-prior-knowledge")
    out = subprocess.run(command, capture_output=True, text=True).stdout.split()
    status, seconds = (out + ["000", "5"])[:2]
    return status == "200", float(seconds)


class Prober(threading.Thread):
    """GET / over HTTP/1.1 and h2c in turn, every `gap` seconds, until stopped."""

    def __init__(self, port, gap, source="127.0.0.2"):
        super().__init__(daemon=True)
        self.port, self.gap, self.source = port, gap, source
        self.results = {False: [], True: []}
        self.halt = threading.Event()

    def run(self):
        http2 = False
        while not self.halt.is_set():
            self.results[http2].append(curl(self.port, http2, self.source))
            http2 = not http2
            self.halt.wait(self.gap)

    def stop(self):
        self.halt.set()
        self.join()

    def report(self):
        lines = []
        for http2 in (False, True):
            results = self.results[http2]
            times = sorted(seconds for ok, seconds in results if ok)
            answered = len(times)
            text = f"{'h2c' if http2 else 'HTTP/1.1'} GET /: {answered} of {len(results)} answered"
            if times:
                text += (f", median {statistics.median(times) * 1000:.0f} ms, "
                         f"slowest {times[-1] * 1000:.0f} ms")
            lines.append(text)
        return "; ".join(lines)


def connect(port, source="127.0.0.1"):
    sock = socket.socket()
    sock.bind((source, 0))
    sock.settimeout(2)
    sock.connect(("127.0.0.1", port))
    sock.setblocking(False)
    return sock


def part_bodies(args):
    print("== bodies: 4 connections, each an endless framing line or DATA, "
          f"{args.flood_seconds:g} s (re-opened when closed)")
    for name, (head, body) in FLOODS.items():
        server = RunningProgram(args.attach, args.port) if args.attach else Server(args.server, [])
        before = server.memory()[0]
        selector = selectors.DefaultSelector()
        closes = sent = 0
        peak = before

        def open_one():
            sock = connect(server.port)
            sock.setblocking(True)
            sock.sendall(head)
            sock.setblocking(False)
            selector.register(sock, selectors.EVENT_READ | selectors.EVENT_WRITE)

        for _ in range(4):
            open_one()
        prober = Prober(server.port, 1.0, "127.0.0.2")
        prober.start()
        end = time.monotonic() + args.flood_seconds
        next_sample = 0.0
        guard = False
        while time.monotonic() < end:
            if time.monotonic() >= next_sample:
                peak = max(peak, server.memory()[0])
                next_sample = time.monotonic() + 0.25
                if peak > args.guard_mib:
                    guard = True
                    break
            for key, events in selector.select(0.05):
                sock = key.fileobj
                try:
                    if events & selectors.EVENT_READ and not sock.recv(65536):
                        raise ConnectionError
                    if events & selectors.EVENT_WRITE:
                        sent += sock.send(body)
                except BlockingIOError:
                    pass
                except OSError:
                    selector.unregister(sock)
                    sock.close()
                    closes += 1
                    open_one()
        prober.stop()
        rss, hwm = server.memory()
        print(f"{name:18s} sent {sent / MIB:7.0f} MiB, server closed {closes:6d} connections; "
              f"VmRSS {before:.0f} -> peak {peak:.0f} MiB (VmHWM {hwm:.0f}), raised "
              f"{peak - before:.0f} MiB{' (stopped at the guard)' if guard else ''}")
        print(f"{'':18s} {prober.report()}")
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        server.stop()


def part_room(args):
    print(f"== room: 127.0.0.1 holds the cap ({args.cap}), re-opening, {args.room_seconds:g} s "
          "each; 127.0.0.2 asks every 0.5 s")
    for name, hold in HOLDS.items():
        server = Server(args.server, ["--cap", str(args.cap)])
        selector = selectors.DefaultSelector()
        opened = closed = 0

        def open_one():
            nonlocal opened
            try:
                sock = connect(server.port)
                sock.send(hold)
            except OSError:
                return
            selector.register(sock, selectors.EVENT_READ)
            opened += 1

        for _ in range(server.cap):
            open_one()
        time.sleep(0.5)
        prober = Prober(server.port, 0.5)
        prober.start()
        end = time.monotonic() + args.room_seconds
        while time.monotonic() < end:
            while len(selector.get_map()) < server.cap:
                open_one()
            for key, _ in selector.select(0.05):
                try:
                    if key.fileobj.recv(65536):
                        continue
                except BlockingIOError:
                    continue
                except OSError:
                    pass
                selector.unregister(key.fileobj)
                key.fileobj.close()
                closed += 1
        prober.stop()
        rss, hwm = server.memory()
        print(f"{name:42s} holder opened {opened}, server closed {closed}; VmRSS {rss:.0f} MiB")
        print(f"{'':42s} {prober.report()}")
        for key in list(selector.get_map().values()):
            key.fileobj.close()
        server.stop()


def part_streams(args):
    print(f"== streams: {args.connections} h2 connections, wide windows, {args.streams} streams each for a "
          f"{args.publish // 1024} KiB text, never read")
    server = Server(args.server, ["--publish", str(args.publish)])
    time.sleep(0.5)
    before = server.memory()[0]
    heap_before = server.heap()
    wide = settings(initial_window=2**31 - 1) + frame(0x8, 0, 0, struct.pack(">I", 2**31 - 1 - 65535))
    requests = b"".join(frame(0x1, END_STREAM | END_HEADERS, 2 * i + 1, request_block(b"/lumtra.json"))
                        for i in range(args.streams))
    held = []
    for _ in range(args.connections):
        sock = connect(server.port)
        sock.setblocking(True)
        sock.sendall(PREFACE + wide + requests)
        held.append(sock)
    time.sleep(3)
    rss, hwm = server.memory()
    heap = server.heap()
    alive = 0
    for sock in held:
        try:
            alive += sock.recv(1, socket.MSG_PEEK | socket.MSG_DONTWAIT) != b""
        except BlockingIOError:
            alive += 1
        except OSError:
            pass
    print(f"VmRSS {before:.0f} -> {rss:.0f} MiB (VmHWM {hwm:.0f}) with {alive} of "
          f"{args.connections} open: {(rss - before) * 1024 / args.connections:.0f} KiB per "
          f"connection; allocated {(heap - heap_before) / args.connections:.0f} KiB per connection")
    ok, seconds = curl(server.port, False)
    print(f"meanwhile HTTP/1.1 GET /: {'200' if ok else 'not answered'} in {seconds * 1000:.0f} ms")
    for sock in held:
        sock.close()
    server.stop()


def padded_head(size):
    """An HTTP/1.1 chunked POST head of about `size` bytes."""
    head = b"POST / HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n"
    line = b"X-Pad: " + b"p" * 90 + b"\r\n"
    while len(head) + len(line) + 2 <= size:
        head += line
    return head + b"\r\n"


def literal_header(name, value):
    """A header literal without indexing and without Huffman coding (lengths under 127 for the
    name, any for the value)."""
    def length(n):
        if n < 127:
            return bytes([n])
        out, n = bytearray([127]), n - 127
        while n >= 128:
            out.append(n % 128 + 128)
            n //= 128
        return bytes(out + bytearray([n]))
    return b"\x00" + length(len(name)) + name + length(len(value)) + value


def held_shapes(streams):
    wide = settings(initial_window=2**31 - 1) + frame(0x8, 0, 0, struct.pack(">I", 2**31 - 1 - 65535))
    requests = b"".join(frame(0x1, END_STREAM | END_HEADERS, 2 * i + 1, request_block(b"/lumtra.json"))
                        for i in range(streams))
    big_headers = GET_INDEX + b"".join(literal_header(b"x-pad-%d" % i, b"h" * 1000) for i in range(6)) \
        + literal_header(b"x-pad-6", b"h" * 500)
    return {
        f"h2, {streams} streams of the published text, wide windows, nothing read": PREFACE + wide + requests,
        "HTTP/1.1 7 KB head, chunked, a 16,000-byte chunk extension, then silence":
            padded_head(7000) + b"1;x=" + b"e" * 16000,
        "h2 HEADERS of 6.6 KB without END_STREAM":
            PREFACE + SETTINGS + frame(0x1, END_HEADERS, 1, big_headers),
    }


def part_held(args):
    print(f"== held: 127.0.0.1 holds the cap in each shape for {args.held_seconds:g} s; the "
          f"published text is {args.publish // 1024} KiB")
    shapes = list(held_shapes(args.held_streams).items())
    for name, shape in (shapes[int(i)] for i in args.held_shapes.split(",")):
        if args.attach:
            server = RunningProgram(args.attach, args.port)
            server.cap = args.cap
        else:
            server = Server(args.server, ["--publish", str(args.publish), "--cap", str(args.cap)])
        time.sleep(0.5)
        before = server.memory()[0]
        heap_before = None if args.attach else server.heap()
        held = []
        for _ in range(server.cap):
            try:
                sock = connect(server.port)
                sock.setblocking(True)
                sock.sendall(shape)
                sock.setblocking(False)
                held.append(sock)
            except OSError:
                break
        time.sleep(args.held_seconds)
        rss, hwm = server.memory()
        alive = 0
        for sock in held:
            try:
                alive += sock.recv(1, socket.MSG_PEEK) != b""
            except BlockingIOError:
                alive += 1
            except OSError:
                pass
        print(f"{name}:")
        print(f"  VmRSS {before:.0f} -> {rss:.0f} MiB (VmHWM {hwm:.0f}), raised {rss - before:.0f} MiB "
              f"with {alive} of {len(held)} held open: "
              f"{(rss - before) * 1024 / max(alive, 1):.1f} KiB per connection" +
              ("" if args.attach else
               f"; allocated {(server.heap() - heap_before) / max(alive, 1):.1f} KiB per connection"))
        ok, seconds = curl(server.port, False)
        print(f"  meanwhile HTTP/1.1 GET / from 127.0.0.2: {'200' if ok else 'not answered'} in "
              f"{seconds * 1000:.0f} ms")
        for sock in held:
            sock.close()
        if args.attach:
            time.sleep(args.held_seconds)  # let the program close them before the next shape
        server.stop()


def part_preface(args, out):
    server = Server(args.server, [])
    sock = connect(server.port)
    accepted = time.monotonic()
    closed_at = None
    gap = args.preface_seconds / len(PREFACE)
    try:
        for byte in PREFACE:
            sock.send(bytes([byte]))
            time.sleep(gap)
        sock.send(SETTINGS)
        while time.monotonic() - accepted < 90:
            sock.send(PING)
            time.sleep(1)
            try:
                if sock.recv(65536) == b"":
                    break
            except BlockingIOError:
                pass
    except OSError:
        pass
    closed_at = time.monotonic() - accepted
    out.append(f"== preface: dripped for {args.preface_seconds:g} s, then a ping a second: closed "
               f"{closed_at:.1f} s after its accept")
    sock.close()
    server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("server")
    parser.add_argument("--parts", default="bodies,room,streams,preface")
    parser.add_argument("--flood-seconds", type=float, default=8)
    parser.add_argument("--guard-mib", type=float, default=2048,
                        help="stop a flood once the server's VmRSS passes this")
    parser.add_argument("--cap", type=int, default=64)
    parser.add_argument("--room-seconds", type=float, default=15)
    parser.add_argument("--connections", type=int, default=200)
    parser.add_argument("--publish", type=int, default=1024 * 1024)
    parser.add_argument("--streams", type=int, default=100)
    parser.add_argument("--preface-seconds", type=float, default=28)
    parser.add_argument("--held-seconds", type=float, default=5)
    parser.add_argument("--held-streams", type=int, default=32)
    parser.add_argument("--held-shapes", default="0,1,2",
                        help="which held shapes, by their place in the list (with --attach, memory a "
                             "shape freed is reused by the next one: measure one per fresh program)")
    parser.add_argument("--attach", type=int, metavar="PID",
                        help="flood the running program PID instead (bodies or held only; for held, "
                             "give its --cap and --publish the size of the text it publishes)")
    parser.add_argument("--port", type=int, default=8090, help="its port, with --attach")
    args = parser.parse_args()
    parts = args.parts.split(",")
    if args.attach and not set(parts) <= {"bodies", "held"}:
        parts = ["bodies"]

    preface_report = []
    preface = threading.Thread(target=part_preface, args=(args, preface_report), daemon=True)
    if "preface" in parts:
        preface.start()
    if "bodies" in parts:
        part_bodies(args)
    if "room" in parts:
        part_room(args)
    if "streams" in parts:
        part_streams(args)
    if "held" in parts:
        part_held(args)
    if "preface" in parts:
        preface.join()
        print(preface_report[0])
    return 0


if __name__ == "__main__":
    sys.exit(main())
