#!/usr/bin/env python3
"""Peak resident memory of lumtra-invoke while it fetches hostile bodies from loopback servers:
`download` of a large body and of an endless one, and `vods_connectivity` over sites whose site
scripts are endless. Run by bodies.sh; prints one line per case."""

import argparse
import http.server
import json
import os
import resource
import socket
import socketserver
import subprocess
import tempfile
import threading
import time

BLOCK = 1 << 16
MIB = 1 << 20


class Handler(http.server.BaseHTTPRequestHandler):
    # HTTP/1.0 answers without a length run until the connection closes.
    protocol_version = "HTTP/1.0"
    large_bytes = 0

    def log_message(self, *args):
        pass

    def head(self, content_type, length=None):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        self.end_headers()

    def pour(self, block, total=None):
        sent = 0
        try:
            while total is None or sent < total:
                piece = block if total is None else block[: total - sent]
                self.wfile.write(piece)
                sent += len(piece)
        except OSError:
            pass  # the client left

    def do_GET(self):
        if self.path == "/api":
            body = b"ok"
            self.head("text/plain", len(body))
            self.wfile.write(body)
        elif self.path == "/large":
            self.head("application/octet-stream", self.large_bytes)
            self.pour(b"\0" * BLOCK, self.large_bytes)
        elif self.path == "/drip":
            self.head("application/octet-stream")
            try:
                while True:
                    self.wfile.write(b"d")
                    self.wfile.flush()
                    time.sleep(0.9)
            except OSError:
                pass  # the client left
        elif self.path == "/endless":
            self.head("application/octet-stream")
            self.pour(b"\0" * BLOCK)
        elif self.path.endswith(".js"):
            # A script that never names a site and never ends.
            self.head("application/javascript")
            self.pour(b"var x = 1;\n" * (BLOCK // 11))
        else:
            self.send_error(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


class Server6(Server):
    address_family = socket.AF_INET6


def serve(server_class, address):
    server = server_class((address, 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def open_bytes(pid, folder):
    """The size of the largest file that process pid holds open in folder, named or not (a file
    being written has no name until it is whole)."""
    sizes = []
    descriptors = f"/proc/{pid}/fd"
    try:
        entries = os.listdir(descriptors)
    except OSError:
        return 0
    for entry in entries:
        path = os.path.join(descriptors, entry)
        try:
            if os.path.dirname(os.readlink(path)) == folder:
                sizes.append(os.stat(path).st_size)
        except OSError:
            pass  # closed since the listing
    return max(sizes, default=0)


def run(invoke, command, arguments, seconds, memory_limit, folder=None):
    """Runs one command; answers (peak RSS in MiB, seconds, its output or None when stopped, and
    the bytes of the largest file it held open in folder when stopped)."""

    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (memory_limit, memory_limit))

    started = time.monotonic()
    process = subprocess.Popen([invoke, command, json.dumps(arguments)], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, preexec_fn=limit)
    stopped = threading.Event()
    held = [0]

    def stop():
        if folder:
            held[0] = open_bytes(process.pid, folder)
        stopped.set()
        process.kill()

    timer = threading.Timer(seconds, stop)
    timer.start()
    output = process.stdout.read().decode(errors="replace").strip()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = status
    timer.cancel()
    elapsed = time.monotonic() - started
    if stopped.is_set():
        output = None
    elif os.WIFSIGNALED(status):
        output = f"ended by signal {os.WTERMSIG(status)}: {output[-200:]}"
    return usage.ru_maxrss / 1024, elapsed, output, held[0]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("invoke", help="the lumtra-invoke program")
    parser.add_argument("--large-mib", type=int, default=1024)
    parser.add_argument("--seconds", type=float, default=10, help="how long an endless case runs")
    parser.add_argument("--sites", type=int, default=8)
    parser.add_argument("--drip", type=float, default=0, metavar="S",
                        help="also download a body of one byte every 0.9 s, for at most S s")
    parser.add_argument("--memory-limit-mib", type=int, default=4096,
                        help="address-space limit of the program, so that an unbounded one stops")
    args = parser.parse_args()

    Handler.large_bytes = args.large_mib * MIB
    port = serve(Server, "127.0.0.1")
    port6 = serve(Server6, "::1")
    limit = args.memory_limit_mib * MIB
    print(f"program: {args.invoke}; address-space limit {args.memory_limit_mib} MiB")

    with tempfile.TemporaryDirectory() as folder:
        target = os.path.join(folder, "file.bin")
        rss, elapsed, output, _ = run(args.invoke, "download",
                                      {"url": f"http://127.0.0.1:{port}/large", "path": target},
                                      600, limit)
        written = os.path.getsize(target) if os.path.exists(target) else 0
        print(f"download, {args.large_mib} MiB body: {output}, {written / MIB:.0f} MiB written, "
              f"peak RSS {rss:.0f} MiB, {elapsed:.1f} s")
        if os.path.exists(target):
            os.remove(target)

        rss, elapsed, output, held = run(args.invoke, "download",
                                         {"url": f"http://127.0.0.1:{port}/endless",
                                          "path": target},
                                         args.seconds, limit, folder)
        state = "still running when stopped" if output is None else output
        print(f"download, endless body: {state} after {elapsed:.1f} s, "
              f"{held / MIB:.0f} MiB on disk, peak RSS {rss:.0f} MiB, "
              f"{len(os.listdir(folder))} files left in the folder")

        if args.drip:
            with open(target, "w") as old:
                old.write("old")
            rss, elapsed, output, _ = run(args.invoke, "download",
                                          {"url": f"http://127.0.0.1:{port}/drip",
                                           "path": target},
                                          args.drip, limit, folder)
            state = "still running when stopped" if output is None else output.splitlines()[-1]
            with open(target) as kept:
                content = kept.read()
            print(f"download, one byte every 0.9 s: {state} after {elapsed:.1f} s, "
                  f"file at the path {'unchanged' if content == 'old' else 'changed'}, "
                  f"{len(os.listdir(folder))} files left in the folder")

    sites = [{"key": f"s{i}", "name": f"s{i}", "type": 3, "api": f"http://127.0.0.1:{port}/api",
              "ext": f"http://[::1]:{port6}/s{i}.js"} for i in range(args.sites)]
    rss, elapsed, output, _ = run(args.invoke, "vods_connectivity", {"items": sites},
                                  args.seconds, limit)
    if output is None:
        state = f"no answer within {args.seconds:.0f} s"
    else:
        last = output.splitlines()[-1] if output else ""
        answer = json.loads(last) if last.startswith("{") else None
        if answer and "ok" in answer:
            usable = sum(1 for status in answer["ok"] if status["connectable"])
            state = f"answered in {elapsed:.1f} s, {usable} of {len(sites)} connectable"
        else:
            state = output[-200:]
    print(f"vods_connectivity, {args.sites} sites with endless scripts: {state}, "
          f"peak RSS {rss:.0f} MiB")


if __name__ == "__main__":
    main()
