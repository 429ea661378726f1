"""Reaching the client's web console on port 5588 from the tests.

The port is fixed and other test runs on this machine may hold it for a while: a console is only
started once the port is free (waiting up to a minute), a start whose bind failed because another
run took the port in between is retried, and a console counts as up only once it serves a marker
file of its own test, so a reply from some other process on the port is never mistaken for it.

Two habits keep wine's server healthy. Whether the port is free is asked by binding it, never by
connecting to it: a connection that reaches a console in the moment it is killed can be left
behind in the wineserver. And a console is killed only once no connection to it is open any
more (stop_console): when a client is killed while one of its threads still waits on a
connection, wine 8 can keep that socket and its wait for good, and its wineserver may then spin.
"""
from __future__ import annotations

import http.client
import json
import os
import shutil
import socket
import stat
import time
import uuid
from dataclasses import dataclass
from pathlib import Path

import pytest

from conftest import ROOT, write_config

PORT = 5588
HOST = f"127.0.0.1:{PORT}"
WEBPAGE = ROOT / "standins" / "webpage"
MARKER = "ltu-e2e-marker.txt"
PORT_WAIT = 60.0
BIND_FAILED = "【错误】端口 5588 已被占用！"


@dataclass
class Reply:
    status: int
    headers: dict[str, str]
    body: bytes

    def json(self):
        return json.loads(self.body.decode("utf-8"))


def request(path: str, *, method: str = "GET", host: str | None = HOST,
            headers: list[tuple[str, str]] | tuple = (), timeout: float = 15.0) -> Reply:
    """One request on a connection of its own, the path sent exactly as given (no quoting) and
    the Host header only as given (None: no Host header at all)."""
    conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=timeout)
    try:
        conn.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        if host is not None:
            conn.putheader("Host", host)
        for name, value in headers:
            conn.putheader(name, value)
        conn.endheaders()
        r = conn.getresponse()
        body = r.read()
        return Reply(r.status, {k.lower(): v for k, v in r.getheaders()}, body)
    finally:
        conn.close()


def bearer(token: str) -> list[tuple[str, str]]:
    return [("Authorization", "Bearer " + token)]


def port_free(port: int = PORT) -> bool:
    """Nothing listens on the port (a bind with address reuse fails only while something does)."""
    with socket.socket() as s:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", port))
            return True
        except OSError:
            return False


def open_connections(port: int = PORT) -> int:
    """Connections whose local end is the port and that are not closed on both sides
    (ESTABLISHED, SYN_RECV, FIN_WAIT1/2, CLOSE_WAIT, LAST_ACK, CLOSING)."""
    count = 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            local_port = int(fields[1].rsplit(":", 1)[1], 16)
            if local_port == port and fields[3] in {"01", "03", "04", "05", "08", "09", "0B"}:
                count += 1
    return count


def wait_for_closed_connections(port: int = PORT, seconds: float = 5.0) -> None:
    deadline = time.monotonic() + seconds
    while open_connections(port) and time.monotonic() < deadline:
        time.sleep(0.05)


def stop_console(client) -> None:
    """Kills a console once its connections are closed (or after a few seconds)."""
    wait_for_closed_connections()
    client.kill()


def wait_for_free_port(deadline: float) -> None:
    while not port_free():
        if time.monotonic() > deadline:
            pytest.fail(f"port {PORT} stayed in use by another program")
        time.sleep(0.5)


def hold_port() -> socket.socket:
    """Listens on the console's port, as another program would."""
    deadline = time.monotonic() + PORT_WAIT
    while True:
        wait_for_free_port(deadline)
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            s.bind(("127.0.0.1", PORT))
            s.listen(1)
            return s
        except OSError:
            s.close()
            if time.monotonic() > deadline:
                pytest.fail(f"could not take port {PORT}")
            time.sleep(0.5)


def prepare_folder(folder: Path, ui: str = "web", **settings: str) -> None:
    """The client's folder with the stand-in's page in web\\ and config.ini."""
    shutil.copytree(WEBPAGE, folder / "web", dirs_exist_ok=True)
    (folder / "lib").mkdir(exist_ok=True)
    write_config(folder, ui=ui, **settings)


def start_console(run_client, folder: Path, env: dict[str, str] | None = None):
    """Starts the client in `folder` (prepared already) and returns it once its console answers."""
    marker = uuid.uuid4().hex
    (folder / "web" / MARKER).write_text(marker)
    deadline = time.monotonic() + PORT_WAIT + 30
    while True:
        wait_for_free_port(deadline)
        client = run_client(folder=folder, env=env, keep_stdin=True)
        while time.monotonic() < deadline:
            if BIND_FAILED in client.stderr:
                break  # someone took the port between our check and the client's bind
            if client.proc.poll() is not None:
                pytest.fail(f"the client ended early: {client.stdout}\n{client.stderr}")
            try:
                r = request("/" + MARKER, timeout=2)
                if r.status == 200 and r.body == marker.encode():
                    return client
            except OSError:
                pass
            time.sleep(0.2)
        client.kill()
        if time.monotonic() >= deadline:
            pytest.fail(f"the console did not come up: {client.stdout}\n{client.stderr}")


def write_session(folder: Path, token: str, uid: str, expires_at: int) -> None:
    (folder / "lib" / "session").write_bytes(f"{token}\n{uid}\n{expires_at}".encode())


def is_hidden(path: Path) -> bool:
    """Wine keeps the DOS attributes of a file in this extended attribute."""
    try:
        return int(os.getxattr(path, "user.DOSATTRIB").decode().strip("\0"), 16) & 0x2 != 0
    except OSError:
        return False


# Fixtures shared by the web console tests (import them into a test module to use them).

@pytest.fixture
def browser(tmp_path) -> tuple[Path, Path]:
    """Wine's winebrowser hands a URL to xdg-open from PATH: this one only notes it down, so no
    real browser ever starts. Returns (folder for PATH, log of the URLs)."""
    bin_dir = tmp_path / "fakebin"
    bin_dir.mkdir()
    log = tmp_path / "browser.log"
    script = bin_dir / "xdg-open"
    script.write_text(f'#!/bin/sh\necho "$@" >> "{log}"\n')
    script.chmod(script.stat().st_mode | stat.S_IXUSR)
    return bin_dir, log


@pytest.fixture
def console_env(client_env, browser) -> dict[str, str]:
    return dict(client_env, PATH=f"{browser[0]}:{client_env.get('PATH', '')}")


@pytest.fixture
def folder(client_folder) -> Path:
    prepare_folder(client_folder)
    return client_folder


@pytest.fixture
def console(run_client, console_env):
    """Starts consoles: console(folder, env=None) -> Client; each is stopped cleanly at the end."""
    started = []

    def start(folder: Path, env: dict[str, str] | None = None):
        client = start_console(run_client, folder, env or console_env)
        started.append(client)
        return client

    yield start
    for client in started:
        stop_console(client)


@pytest.fixture
def start(console, folder):
    return lambda env=None: console(folder, env)
