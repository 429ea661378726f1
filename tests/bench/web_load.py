#!/usr/bin/python3
"""A small HTTP load generator for the web console benchmark, loopback only.

Opens N keep-alive connections to 127.0.0.1:PORT, each on a thread of its own that sends GET
PATH one request after the other (or, with --new-connections, each request on a connection of its
own), until the request budget is spent or the time limit is up;
prints one JSON line: requests, seconds, requests per second, median and 99th-percentile latency
in milliseconds (the first requests of a run, the warm-up, not counted), and the status codes
seen. A connection that breaks is opened again. Also used as a module (run_load).
"""
from __future__ import annotations

import argparse
import http.client
import json
import statistics
import threading
import time


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def run_load(port: int, path: str, host_header: str = "127.0.0.1:5588", connections: int = 4,
             requests: int = 2000, seconds: float = 10.0, warmup: int = 20, reuse: bool = True) -> dict:
    budget = min(requests, 100_000) + warmup
    limit = min(seconds, 60.0)
    connections = max(1, min(connections, 256))

    lock = threading.Lock()
    issued = 0
    latencies: list[float] = []
    statuses: dict[int, int] = {}
    errors = 0
    start = time.monotonic()
    deadline = start + limit

    def take() -> int | None:
        nonlocal issued
        with lock:
            if issued >= budget or time.monotonic() >= deadline:
                return None
            issued += 1
            return issued

    def worker() -> None:
        nonlocal errors
        conn = None
        while (n := take()) is not None:
            try:
                if conn is None:
                    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
                t0 = time.perf_counter()
                conn.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
                conn.putheader("Host", host_header)
                conn.endheaders()
                r = conn.getresponse()
                r.read()
                elapsed = (time.perf_counter() - t0) * 1000
                if r.will_close or not reuse:
                    conn.close()
                    conn = None
                with lock:
                    if n > warmup:
                        latencies.append(elapsed)
                    statuses[r.status] = statuses.get(r.status, 0) + 1
            except (OSError, http.client.HTTPException):
                with lock:
                    errors += 1
                if conn is not None:
                    conn.close()
                conn = None
        if conn is not None:
            conn.close()

    threads = [threading.Thread(target=worker) for _ in range(connections)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - start
    answered = sum(statuses.values())
    return {
        "path": path,
        "connections": connections,
        "reuse": reuse,
        "requests": answered,
        "seconds": round(elapsed, 3),
        "rps": round(answered / elapsed, 1) if elapsed > 0 else 0.0,
        "p50_ms": round(statistics.median(latencies), 2) if latencies else None,
        "p99_ms": round(percentile(latencies, 0.99), 2) if latencies else None,
        "statuses": statuses,
        "errors": errors,
    }


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--path", required=True)
    parser.add_argument("--host-header", default="127.0.0.1:5588")
    parser.add_argument("--connections", type=int, default=4)
    parser.add_argument("--requests", type=int, default=2000, help="total budget (at most 100000)")
    parser.add_argument("--seconds", type=float, default=10.0, help="time limit (at most 60)")
    parser.add_argument("--warmup", type=int, default=20, help="requests per run not counted")
    parser.add_argument("--new-connections", action="store_true", help="a new connection for every request")
    a = parser.parse_args()
    print(json.dumps(run_load(a.port, a.path, a.host_header, a.connections, a.requests, a.seconds, a.warmup,
                              reuse=not a.new_connections)))
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
