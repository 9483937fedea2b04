#!/usr/bin/env python3
"""Time and memory of the server (default build/tarvik) under hostile volumes, through the protocol:

  large   didOpen of one generated q script of --mb megabytes (default 50): wall time until its
          publishDiagnostics and the server's peak RSS, each also as a ratio over the raw
          tree-sitter parse of the same text (build/bench_raw_parse, built by `make bench`:
          median wall time, and peak RSS of that process) measured in the same run
  many    --docs small documents (default 10,000) opened without waiting: RSS growth per document
  flood   --requests small requests (default 100,000) sent by a thread while nothing is read for
          3 seconds, then everything read: how many requests the server took while its answers
          were not read, its peak RSS, and that every request was answered once

    python3 bench/resource_limits.py [path/to/tarvik] [--mb 50] [--docs 10000] [--requests 100000]
"""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_latency import generate  # noqa: E402


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


class Server:
    def __init__(self, exe):
        self.p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env={**os.environ, "TARVIK_LOG": "off"})
        self.send({"jsonrpc": "2.0", "id": 0, "method": "initialize",
                   "params": {"rootUri": None, "capabilities": {}}})
        while self.read().get("id") != 0:
            pass
        self.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})

    def send(self, obj):
        body = json.dumps(obj).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()

    def read(self):
        length = None
        while True:
            line = self.p.stdout.readline()
            if line == b"\r\n":
                break
            name, _, value = line.decode().partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        return json.loads(self.p.stdout.read(length))

    def rss_mb(self, field="VmRSS"):
        return status_kb(self.p.pid, field) / 1024

    def close(self):
        self.send({"jsonrpc": "2.0", "method": "exit"})
        self.p.wait()


def open_message(uri, text):
    return {"jsonrpc": "2.0", "method": "textDocument/didOpen",
            "params": {"textDocument": {"uri": uri, "languageId": "q", "version": 1, "text": text}}}


def large(exe, tool, mb):
    text = generate(int(mb * 1e6 / 28))
    with tempfile.NamedTemporaryFile("w", suffix=".q", delete=False) as f:
        f.write(text)
    try:
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
        out = subprocess.run([tool, f.name, "q", "3"], check=True, capture_output=True, text=True)
        parse_ms = float(out.stdout)
        parse_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        if resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss <= before:
            parse_mb = float("nan")  # an earlier child was larger: no figure
    finally:
        os.unlink(f.name)
    s = Server(exe)
    start = time.perf_counter()
    s.send(open_message("file:///bench/large.q", text))
    while True:
        m = s.read()
        if m.get("method") == "textDocument/publishDiagnostics":
            break
    took = time.perf_counter() - start
    peak = s.rss_mb("VmHWM")
    count = len(m["params"]["diagnostics"])
    s.close()
    print(f"large: {len(text) / 1e6:.1f} MB, {text.count(chr(10))} lines, {count} diagnostics")
    print(f"  didOpen -> publish {took:.1f} s, raw parse {parse_ms / 1000:.1f} s, "
          f"ratio {took * 1000 / parse_ms:.2f}")
    print(f"  peak RSS {peak:.0f} MB, raw parse {parse_mb:.0f} MB, ratio {peak / parse_mb:.2f}")


def many(exe, docs):
    s = Server(exe)
    base = s.rss_mb()
    total = 0

    def reader():
        for _ in range(docs):
            while s.read().get("method") != "textDocument/publishDiagnostics":
                pass

    t = threading.Thread(target=reader)
    t.start()
    start = time.perf_counter()
    for i in range(docs):
        text = generate(25, first=i)
        total += len(text)
        s.send(open_message(f"file:///bench/many/d{i}.q", text))
    t.join()
    took = time.perf_counter() - start
    grown = s.rss_mb() - base
    s.close()
    print(f"many: {docs} documents of {total / docs:.0f} bytes on average, all published in "
          f"{took:.1f} s; RSS {base:.0f} -> {base + grown:.0f} MB, "
          f"{grown * 1024 / docs:.1f} KB per document")


def flood(exe, requests):
    s = Server(exe)
    s.send(open_message("file:///bench/flood.q", "count:1\n"))
    while s.read().get("method") != "textDocument/publishDiagnostics":
        pass
    base = s.rss_mb()
    sent = [0]

    def writer():
        for i in range(1, requests + 1):
            if i % 2:
                s.send({"jsonrpc": "2.0", "id": i, "method": "textDocument/hover",
                        "params": {"textDocument": {"uri": "file:///bench/flood.q"},
                                   "position": {"line": 0, "character": 1}}})
            else:
                s.send({"jsonrpc": "2.0", "id": i, "method": "completionItem/resolve",
                        "params": {"label": "count"}})
            sent[0] = i

    t = threading.Thread(target=writer, daemon=True)
    t.start()
    time.sleep(3)
    held = sent[0]
    held_rss = s.rss_mb()
    answered = {}
    peak = held_rss
    start = time.perf_counter()
    while len(answered) < requests:
        m = s.read()
        if "id" in m:
            answered[m["id"]] = answered.get(m["id"], 0) + 1
        if len(answered) % 10000 == 0:
            peak = max(peak, s.rss_mb())
    took = time.perf_counter() - start
    t.join()
    once = all(answered.get(i) == 1 for i in range(1, requests + 1))
    s.close()
    print(f"flood: {requests} requests; while not read for 3 s the server took {held} of them, "
          f"RSS {base:.0f} -> {held_rss:.0f} MB; then all answered in {took:.1f} s "
          f"(each exactly once: {once}), largest RSS sampled {peak:.0f} MB")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default=os.path.join(root, "build", "tarvik"))
    ap.add_argument("--mb", type=float, default=50)
    ap.add_argument("--docs", type=int, default=10000)
    ap.add_argument("--requests", type=int, default=100000)
    ap.add_argument("--parse-tool", default=os.path.join(root, "build", "bench_raw_parse"))
    args = ap.parse_args()
    flood(args.exe, args.requests)
    many(args.exe, args.docs)
    large(args.exe, args.parse_tool, args.mb)


if __name__ == "__main__":
    main()
