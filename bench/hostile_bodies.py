#!/usr/bin/env python3
"""Hostile bodies: 32 clients at once send bodies no screen sends, while another client works.

For each shape (objects of 100,000 and 1,300,000 members, 15 MiB of "[", deep nesting, an array
of millions of elements), with and without a login, 32 clients each send one such body to the
server at the same time, a few rounds over. Meanwhile one ordinary client asks /api/auth/me
again and again. Printed per shape: the slowest hostile answer, the server's resident memory at
its peak during the shape and afterwards, and the ordinary client's slowest and median answer.
Then, to show that decoding is linear in the body's size, one client sends bodies within the
limits (objects of 1,000 members) of growing size and the time per MiB is printed.

    bench/hostile_bodies.py --bin build/corvanta --port 18300
"""

import argparse
import http.client
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

MIB = 1 << 20


def shapes():
    def members(n):
        return ("{" + ",".join(f'"k{i}":1' for i in range(n)) + "}").encode()

    return [
        ("100,000 members", members(100_000)),
        ("1,300,000 members", members(1_300_000)),
        ("15 MiB of [", b"[" * (15 * MIB)),
        ("deep nesting", b'{"a":' * (2 * MIB) + b"1" + b"}" * (2 * MIB)),
        ("huge array", b"[" + b"0," * (7 * MIB) + b"0]"),
    ]


def start_server(binary, home, port):
    env = dict(os.environ, XDG_CONFIG_HOME=home, CORVANTA_API_PORT=str(port))
    proc = subprocess.Popen([binary, "--serve"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    line = proc.stdout.readline()
    if "http://127.0.0.1" not in line:
        proc.kill()
        raise RuntimeError("the server did not start: " + line + proc.stdout.read())
    return proc


def call(port, method, path, body, token, timeout=120):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    headers = {"Content-Type": "application/json"}
    if token:
        headers["X-Token"] = token
    conn.request(method, "/api" + path, body, headers)
    answer = conn.getresponse().read()
    conn.close()
    return json.loads(answer) if answer else {}


def rss_mb(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return 0.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default="build/corvanta")
    ap.add_argument("--port", type=int, default=18300)
    ap.add_argument("--clients", type=int, default=32)
    ap.add_argument("--rounds", type=int, default=2)
    args = ap.parse_args()

    home = tempfile.mkdtemp(prefix="corvanta-hostile-")
    proc = start_server(args.bin, home, args.port)
    try:
        token = call(args.port, "POST", "/auth/login",
                     json.dumps({"username": "admin", "password": "580917"}), "")["data"]["token"]
        print(f"{'shape':<22}{'login':<7}{'slowest':>9}{'peak RSS':>10}{'after':>8}"
              f"{'other p50':>11}{'other max':>11}  answer")
        for name, body in shapes():
            for logged_in in (False, True):
                stop = threading.Event()
                other, peak, answers, slowest = [], [rss_mb(proc.pid)], set(), [0.0]

                def ordinary():
                    while not stop.is_set():
                        t = time.monotonic()
                        call(args.port, "GET", "/auth/me", None, token, timeout=30)
                        other.append(time.monotonic() - t)
                        time.sleep(0.02)

                def watch():
                    while not stop.is_set():
                        peak.append(rss_mb(proc.pid))
                        time.sleep(0.01)

                def hostile():
                    for _ in range(args.rounds):
                        t = time.monotonic()
                        try:
                            a = call(args.port, "POST", "/auth/login" if not logged_in
                                     else "/orders/print", body, token if logged_in else "")
                            answers.add(a.get("msg", "?"))
                        except OSError as e:
                            answers.add(type(e).__name__)
                        slowest[0] = max(slowest[0], time.monotonic() - t)

                helpers = [threading.Thread(target=ordinary), threading.Thread(target=watch)]
                for h in helpers:
                    h.start()
                clients = [threading.Thread(target=hostile) for _ in range(args.clients)]
                for c in clients:
                    c.start()
                for c in clients:
                    c.join()
                stop.set()
                for h in helpers:
                    h.join()
                time.sleep(0.3)
                after = rss_mb(proc.pid)
                p50 = statistics.median(other) if other else float("nan")
                worst = max(other) if other else float("nan")
                print(f"{name:<22}{'yes' if logged_in else 'no':<7}{slowest[0]:>8.2f}s"
                      f"{max(peak):>8.0f}MB{after:>6.0f}MB{p50 * 1000:>9.1f}ms"
                      f"{worst * 1000:>9.1f}ms  {', '.join(sorted(answers))}", flush=True)
        print(f"peak RSS over the whole run (VmHWM): {rss_mb(proc.pid, 'VmHWM'):.0f} MB")
        obj = "{" + ",".join(f'"k{i}":1' for i in range(1000)) + "}"
        for count in (100, 200, 400, 800, 1600):
            body = '{"ids":[],"rows":[' + ",".join([obj] * count) + "]}"
            t = time.monotonic()
            call(args.port, "POST", "/orders/print", body, token)
            dt = time.monotonic() - t
            mib = len(body) / MIB
            print(f"within the limits: {count:>5} objects of 1,000 members, {mib:5.1f} MiB: "
                  f"{dt * 1000:6.0f} ms, {dt * 1000 / mib:5.1f} ms per MiB", flush=True)
    finally:
        proc.terminate()
        proc.wait(timeout=30)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
