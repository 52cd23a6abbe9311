#!/usr/bin/env python3
"""Crash safety: kill -9 the server while clients write orders, then check what survived.

Each round starts `corvanta --serve` on the same data folder, lets several clients create
orders as fast as they can, kills the process with SIGKILL after a random moment and reads the
database file directly. Every round checks that the file passes integrity_check, that every
order the server acknowledged is there, and that the stock of the SKU equals its opening stock
less the quantities of the stored orders, and equals the sum of its ledger rows. The figures are
printed; the exit status is 1 when anything was lost or inconsistent.

    bench/crash_safety.py --bin build/corvanta --rounds 20 --clients 4 --port 18140
"""

import argparse
import http.client
import json
import os
import random
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

OPENING_STOCK = 1_000_000


class Api:
    """One keep-alive connection to the API, with the login token once logged in."""

    def __init__(self, port, token=""):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
        self.token = token

    def call(self, method, path, body=None):
        headers = {"Content-Type": "application/json", "X-Token": self.token}
        self.conn.request(method, "/api" + path, json.dumps(body) if body is not None else None,
                          headers)
        answer = json.loads(self.conn.getresponse().read())
        if answer.get("code") != 0:
            raise RuntimeError(f"{method} {path}: {answer.get('msg')}")
        return answer.get("data")


def start_server(binary, home, port):
    env = dict(os.environ, XDG_CONFIG_HOME=home, CORVANTA_API_PORT=str(port))
    proc = subprocess.Popen([binary, "--serve"], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    line = proc.stdout.readline()
    if "http://127.0.0.1" not in line:
        proc.kill()
        raise RuntimeError("the server did not start: " + line + proc.stdout.read())
    return proc


def login(port):
    api = Api(port)
    api.token = api.call("POST", "/auth/login", {"username": "admin", "password": "580917"})["token"]
    return api


def seed(port):
    """A live session and one product with its default SKU; answers (session id, SKU id)."""
    api = login(port)
    session = api.call("POST", "/sessions", {"title": "压力测试", "anchor_name": "测试主播",
                                             "platform": "抖音",
                                             "start_time": "2026-12-20 09:00:00"})["id"]
    product = api.call("POST", "/products", {"name": "测试商品", "code": "CRASH1",
                                             "stock": OPENING_STOCK})["id"]
    sku = api.call("GET", f"/skus?product_id={product}")["list"][0]["id"]
    return session, sku


def write_orders(port, token, session, sku, acknowledged, lock, stop):
    api = Api(port, token)
    n = 0
    while not stop.is_set():
        n += 1
        body = {"session_id": session, "buyer_nickname": f"买家{threading.get_ident() % 1000}",
                "items": [{"sku_id": sku, "qty": 1 + n % 3, "price": 990}]}
        try:
            order_no = api.call("POST", "/orders", body)["order_no"]
        except Exception:  # the server is gone: nothing was acknowledged
            return
        with lock:
            acknowledged.append(order_no)


def check(db_path, sku, acknowledged):
    """Answers (integrity ok, lost order numbers, stock as stored, stock from orders, ledger)."""
    db = sqlite3.connect(db_path)
    try:
        integrity = db.execute("PRAGMA integrity_check").fetchone()[0] == "ok"
        stored = {row[0] for row in db.execute("SELECT order_no FROM live_order")}
        lost = [no for no in acknowledged if no not in stored]
        stock = db.execute("SELECT stock FROM base_sku WHERE id = ?", (sku,)).fetchone()[0]
        sold = db.execute("SELECT COALESCE(SUM(qty), 0) FROM live_order_item WHERE sku_id = ?",
                          (sku,)).fetchone()[0]
        ledger = db.execute("SELECT COALESCE(SUM(CASE direction WHEN 'in' THEN qty ELSE -qty END), 0)"
                            " FROM stock_flow WHERE sku_id = ?", (sku,)).fetchone()[0]
        return integrity, lost, stock, OPENING_STOCK - sold, ledger
    finally:
        db.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", default="build/corvanta")
    parser.add_argument("--rounds", type=int, default=10)
    parser.add_argument("--clients", type=int, default=4)
    parser.add_argument("--port", type=int, default=18140)
    parser.add_argument("--min-run", type=float, default=0.5, help="seconds before the kill, at least")
    parser.add_argument("--max-run", type=float, default=2.5, help="and at most")
    args = parser.parse_args()

    home = tempfile.mkdtemp(prefix="corvanta-crash-")
    db_path = os.path.join(home, "Corvanta", "corvanta.db")
    proc = start_server(args.bin, home, args.port)
    try:
        session, sku = seed(args.port)
    finally:
        proc.terminate()
        proc.wait()

    totals = {"acknowledged": 0, "lost": 0, "integrity_failures": 0, "stock_mismatches": 0}
    every_acknowledged = []
    for round_no in range(1, args.rounds + 1):
        proc = start_server(args.bin, home, args.port)
        token = login(args.port).token
        acknowledged, lock, stop = [], threading.Lock(), threading.Event()
        clients = [threading.Thread(target=write_orders,
                                    args=(args.port, token, session, sku, acknowledged, lock, stop))
                   for _ in range(args.clients)]
        for c in clients:
            c.start()
        time.sleep(random.uniform(args.min_run, args.max_run))
        proc.send_signal(signal.SIGKILL)
        proc.wait()
        stop.set()
        for c in clients:
            c.join()
        every_acknowledged.extend(acknowledged)
        integrity, lost, stock, expected, ledger = check(db_path, sku, every_acknowledged)
        mismatch = not (stock == expected == ledger)
        totals["acknowledged"] += len(acknowledged)
        totals["lost"] += len(lost)
        totals["integrity_failures"] += 0 if integrity else 1
        totals["stock_mismatches"] += 1 if mismatch else 0
        print(f"round {round_no:3}: acknowledged {len(acknowledged):5}  lost {len(lost):3}  "
              f"integrity {'ok' if integrity else 'FAILED'}  stock {stock} "
              f"(orders say {expected}, ledger says {ledger})", flush=True)

    print("total: " + "  ".join(f"{k} {v}" for k, v in totals.items()))
    bad = totals["lost"] or totals["integrity_failures"] or totals["stock_mismatches"]
    if bad:
        print("data folder kept for inspection:", home)
    else:
        shutil.rmtree(home)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
