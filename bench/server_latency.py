#!/usr/bin/env python3
"""End-to-end latency of textDocument/didChange -> textDocument/publishDiagnostics.

Starts the real server (default build/tarvik) and, for a realistic generated q file of 10,000
and of 1,000 lines, measures through the protocol:

  edit    a one-character change in the middle of the file, alternately typed and removed
  whole   a change that replaces the whole text with a different text of the same shape
  burst   30 keystrokes typed in the middle of the file 20 ms apart: the time from the last
          keystroke to the last publication for the document (and how many were published)

Every figure is also given as a ratio over the median raw from-scratch parse of the same text,
measured in the same run with build/bench_raw_parse (built by `make bench`).

    python3 bench/server_latency.py [path/to/tarvik] [--lines 10000 1000] [--rounds N]
"""
import argparse
import json
import os
import queue
import statistics
import subprocess
import tempfile
import threading
import time


def block(n):
    """About 25 lines in the shape of real scripts; `n` makes the names distinct."""
    return [
        f"/ helpers for part {n}",
        f"\\d .p{n % 7}",
        f"scale{n}:{{[x;factor] r:x*factor; r+1}}",
        f"mid{n}:{{[t;s] select avg px, sum size by sym from t where sym in s}}",
        "\\d .",
        f"cfg{n}:`host`port`user!(`localhost;{5000 + n % 100};`admin)",
        f"trades{n}:([] sym:`a`b`c; px:1.5 2.5 3.5; size:100 200 300)",
        f"step{n}:{{[state;msg]",
        "  n:count msg;",
        "  if[n>10; :state];",
        "  acc:state,msg;",
        "  {x+y} over acc}",
        f"stats{n}:{{avg x; dev x; max x}}",
        f"run{n}:{{[a;b;c_]",
        "  res:a+b;",
        "  res:res*2;",
        "  tmp:til 10;",
        "  res}",
        f"v{n}:exec px from trades{n} where size>150",
        f"w{n}:update px:px*2 from trades{n}",
        f"x{n}:scale{n}[3;4];y{n}:run{n}[1;2;3]",
        f"z{n}:{{[p] p each 1 2 3}}[neg]",
        f"s{n}:\"text with ; and \\\"quotes\\\"\"",
        f"l{n}:(1;`a;\"b\";2.5)",
        f"d{n}:.z.p",
    ]


def generate(lines, first=0):
    out = []
    n = first
    while len(out) < lines:
        out += block(n)
        n += 1
    return "\n".join(out[:lines]) + "\n"


def middle_digit(text):
    """Offset just after the first digit at or after the middle of the text."""
    i = len(text) // 2
    while not text[i].isdigit():
        i += 1
    return i + 1


def middle_line_start(text):
    return text.index("\n", len(text) // 2) + 1


class Client:
    def __init__(self, exe):
        self.p = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env={**os.environ, "TARVIK_LOG": "off"})
        self.inbox = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            length = None
            while True:
                line = self.p.stdout.readline()
                if line == b"":
                    return
                if line == b"\r\n":
                    break
                name, _, value = line.decode().partition(":")
                if name.strip().lower() == "content-length":
                    length = int(value)
            body = self.p.stdout.read(length)
            # The message has arrived once its bytes have; decoding it is the client's work.
            arrived = time.perf_counter()
            self.inbox.put((arrived, json.loads(body)))

    def send(self, obj):
        body = json.dumps(obj).encode()
        self.p.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.p.stdin.flush()
        return time.perf_counter()

    def wait_for(self, pred, timeout=None):
        """(arrival time, message) of the first message that satisfies pred, or None on timeout."""
        deadline = None if timeout is None else time.perf_counter() + timeout
        while True:
            left = None if deadline is None else max(0.0, deadline - time.perf_counter())
            try:
                arrived, message = self.inbox.get(timeout=left)
            except queue.Empty:
                return None
            if pred(message):
                return arrived, message


def is_publish_for(uri):
    return lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri


class Document:
    def __init__(self, client, uri, text):
        self.c, self.uri, self.version = client, uri, 1
        self.c.send({"jsonrpc": "2.0", "method": "textDocument/didOpen",
                     "params": {"textDocument": {"uri": uri, "languageId": "q", "version": 1,
                                                 "text": text}}})
        self.c.wait_for(is_publish_for(uri))

    def change(self, text):
        self.version += 1
        return self.c.send({"jsonrpc": "2.0", "method": "textDocument/didChange",
                            "params": {"textDocument": {"uri": self.uri, "version": self.version},
                                       "contentChanges": [{"text": text}]}})

    def round_trip(self, text):
        sent = self.change(text)
        arrived, _ = self.c.wait_for(is_publish_for(self.uri))
        return (arrived - sent) * 1000.0

    def burst(self, texts, gap):
        """Sends the texts `gap` seconds apart; returns (ms from the last send to the last
        publication, number of publications), waiting for one second of quiet."""
        sent = time.perf_counter()
        for i, text in enumerate(texts):
            if i > 0:
                time.sleep(max(0.0, sent + gap - time.perf_counter()))
            sent = self.change(text)
        last, count = None, 0
        while True:
            got = self.c.wait_for(is_publish_for(self.uri), timeout=1.0)
            if got is None:
                return (last - sent) * 1000.0, count
            last, count = got[0], count + 1


def raw_parse_ms(tool, text, rounds):
    with tempfile.NamedTemporaryFile("w", suffix=".q", delete=False) as f:
        f.write(text)
    try:
        out = subprocess.run([tool, f.name, "q", str(rounds)], check=True, capture_output=True,
                             text=True)
        return float(out.stdout)
    finally:
        os.unlink(f.name)


def measure(client, lines, rounds, tool, index):
    text = generate(lines)
    other = generate(lines, first=lines)  # same shape, different names: nearly all bytes differ
    at = middle_digit(text)
    edited = text[:at] + "7" + text[at:]
    typed = "probe:{[a;b] r:a*b; r+a-b-1} /x"[:30]
    line = middle_line_start(text)
    keystrokes = [text[:line] + typed[:i + 1] + "\n" + text[line:] for i in range(len(typed))]

    doc = Document(client, f"file:///bench/doc{index}.q", text)
    edit_ms = [doc.round_trip(edited if r % 2 == 0 else text) for r in range(rounds)]
    whole_ms = [doc.round_trip(other if r % 2 == 0 else text) for r in range(rounds)]
    doc.round_trip(text)
    burst_ms, published = doc.burst(keystrokes, 0.020)
    parse_ms = raw_parse_ms(tool, text, rounds)

    edit, whole = statistics.median(edit_ms), statistics.median(whole_ms)
    print(f"{lines} lines, {len(text) / 1e3:.0f} KB; raw from-scratch parse: median {parse_ms:.1f} ms")
    print(f"  one-character edit -> publish: median {edit:7.1f} ms  ratio {edit / parse_ms:5.2f}"
          f"  (p10 {statistics.quantiles(edit_ms, n=10)[0]:.1f}, "
          f"p90 {statistics.quantiles(edit_ms, n=10)[-1]:.1f})")
    print(f"  whole-text change  -> publish: median {whole:7.1f} ms  ratio {whole / parse_ms:5.2f}")
    print(f"  burst of {len(keystrokes)} keystrokes 20 ms apart: last keystroke -> last publish "
          f"{burst_ms:.1f} ms  ratio {burst_ms / parse_ms:5.2f}  ({published} publications)")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser()
    ap.add_argument("exe", nargs="?", default=os.path.join(root, "build", "tarvik"))
    ap.add_argument("--lines", type=int, nargs="+", default=[10000, 1000])
    ap.add_argument("--rounds", type=int, default=30)
    ap.add_argument("--raw-parse", default=None, help="bench_raw_parse (default: beside the server)")
    args = ap.parse_args()
    tool = args.raw_parse or os.path.join(os.path.dirname(os.path.abspath(args.exe)), "bench_raw_parse")

    c = Client(args.exe)
    c.send({"jsonrpc": "2.0", "id": 1, "method": "initialize",
            "params": {"processId": None, "rootUri": None, "capabilities": {}}})
    c.wait_for(lambda m: m.get("id") == 1)
    c.send({"jsonrpc": "2.0", "method": "initialized", "params": {}})
    for index, lines in enumerate(args.lines):
        measure(c, lines, args.rounds, tool, index)

    c.send({"jsonrpc": "2.0", "id": 2, "method": "shutdown"})
    c.wait_for(lambda m: m.get("id") == 2)
    c.send({"jsonrpc": "2.0", "method": "exit"})
    c.p.wait(timeout=10)


if __name__ == "__main__":
    main()
