#!/usr/bin/python3
"""The web console under load, beside a bare cpp-httplib server under the same wine.

Run by scripts/bench_web_console.sh (which builds and gives a wine prefix). For the gate's 401
path (/get_frp_tunnel_list without a token) and a static file (/app.js), at 4 and 64 keep-alive
connections, it measures requests per second and the 99th-percentile latency of the client's
console on port 5588 and of bare_httplib.exe on a free port, and prints both with the console's
figure as a ratio of the bare server's. Then, one request at a time for a page (/) and a route
(/update_status), the median and 99th-percentile latency on one kept connection (up to the
server's five requests a connection) against a new connection for every request. Every run is
bounded in requests and time.
"""
from __future__ import annotations

import os
import shutil
import socket
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

from console_http import port_free, wait_for_closed_connections  # noqa: E402
from web_load import run_load  # noqa: E402
BUILD = Path(os.environ.get("LTU_BUILD_DIR", ROOT / "build"))
WINE = os.environ.get("LTU_WINE", "/usr/lib/wine/wine64")
CONSOLE_PORT = 5588
CASES = [("/get_frp_tunnel_list", 4), ("/get_frp_tunnel_list", 64), ("/app.js", 4), ("/app.js", 64)]
REQUESTS = int(os.environ.get("LTU_BENCH_REQUESTS", "3000"))
SECONDS = float(os.environ.get("LTU_BENCH_SECONDS", "15"))
# One connection, one request at a time: kept (True) or new for every request (False).
LATENCY_CASES = [("/", True), ("/", False), ("/update_status", True), ("/update_status", False)]
LATENCY_REQUESTS = int(os.environ.get("LTU_BENCH_LATENCY_REQUESTS", "500"))


def listening(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(condition, seconds: float, what: str) -> None:
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            sys.exit(f"bench: {what}")
        time.sleep(0.3)


def prepare(folder: Path) -> None:
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "lib").mkdir(parents=True)
    shutil.copytree(ROOT / "standins" / "webpage", folder / "web")


def start(argv: list[str], folder: Path, env: dict[str, str]) -> subprocess.Popen:
    return subprocess.Popen([WINE, *argv], cwd=folder, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def measure(name: str, port: int, host: str, proc: subprocess.Popen) -> dict:
    results = {}
    try:
        for path, connections in CASES:
            run_load(port, path, host, connections, requests=100, seconds=5)  # warm the pool
            results[(path, connections)] = r = run_load(port, path, host, connections, REQUESTS, SECONDS)
            print(f"  {name:8} {path:22} {connections:3} conns: {r['rps']:8.1f} req/s  p99 {r['p99_ms']:8.2f} ms"
                  f"  statuses {r['statuses']} errors {r['errors']}", flush=True)
        for path, reuse in LATENCY_CASES:
            run_load(port, path, host, 1, requests=20, seconds=5, warmup=0, reuse=reuse)
            results[(path, reuse)] = r = run_load(port, path, host, 1, LATENCY_REQUESTS, SECONDS, warmup=5,
                                                  reuse=reuse)
            print(f"  {name:8} {path:22} {'kept' if reuse else 'new':4} conn: p50 {r['p50_ms']:8.2f} ms"
                  f"  p99 {r['p99_ms']:8.2f} ms  statuses {r['statuses']} errors {r['errors']}", flush=True)
    finally:
        # Killed only once the load's connections are closed (see console_http).
        wait_for_closed_connections(port)
        proc.kill()
        proc.wait(10)
    return results


def main() -> int:
    work = Path(os.environ.get("LTU_RUN_DIR", "/tmp")) / "bench-web"
    env = dict(os.environ)
    # The console opens no browser here: winebrowser is switched off, the start fails with a hint.
    env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";winebrowser.exe=d"
    env.setdefault("LTU_BASE_URL", "https://localhost:9")

    client_dir = work / "client"
    prepare(client_dir)
    (client_dir / "config.ini").write_bytes(b"web_server_ip=127.0.0.1\r\nui=web\r\nversion=1.1.3\r\n")
    print(f"bench: waiting for port {CONSOLE_PORT} to be free", flush=True)
    wait_until(lambda: port_free(CONSOLE_PORT), 60, f"port {CONSOLE_PORT} stayed in use")
    client = start([str(BUILD / "岚途客户端.exe")], client_dir, env)
    wait_until(lambda: listening(CONSOLE_PORT) or client.poll() is not None, 60, "the console did not start")
    if client.poll() is not None:
        sys.exit("bench: the client ended: " + client.stderr.read().decode("utf-8", "replace"))
    console = measure("console", CONSOLE_PORT, f"127.0.0.1:{CONSOLE_PORT}", client)

    bare_dir = work / "bare"
    prepare(bare_dir)
    port = free_port()
    bare = start([str(BUILD / "bare_httplib.exe"), str(port)], bare_dir, env)
    wait_until(lambda: listening(port), 60, "the bare server did not start")
    plain = measure("bare", port, f"127.0.0.1:{port}", bare)

    print()
    print(f"{'path':22} {'conns':>5} {'console req/s':>14} {'bare req/s':>11} {'ratio':>6}"
          f" {'console p99 ms':>15} {'bare p99 ms':>12} {'ratio':>6}")
    for key in CASES:
        c, b = console[key], plain[key]
        rps_ratio = c["rps"] / b["rps"] if b["rps"] else float("nan")
        p99_ratio = c["p99_ms"] / b["p99_ms"] if c["p99_ms"] and b["p99_ms"] else float("nan")
        print(f"{key[0]:22} {key[1]:5} {c['rps']:14.1f} {b['rps']:11.1f} {rps_ratio:6.2f}"
              f" {c['p99_ms']:15.2f} {b['p99_ms']:12.2f} {p99_ratio:6.2f}")
    print()
    print(f"{'path':22} {'conn':>5} {'console p50 ms':>15} {'console p99 ms':>15} {'bare p50 ms':>12}"
          f" {'bare p99 ms':>12}")
    for key in LATENCY_CASES:
        c, b = console[key], plain[key]
        print(f"{key[0]:22} {'kept' if key[1] else 'new':>5} {c['p50_ms']:15.2f} {c['p99_ms']:15.2f}"
              f" {b['p50_ms']:12.2f} {b['p99_ms']:12.2f}")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
