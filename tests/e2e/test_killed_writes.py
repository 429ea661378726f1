"""Files that the client rewrites whole survive a kill at any moment: the client under wine is
killed again and again while it signs in, and lib\\key and lib\\session are always whole; the next
start removes the temporary files that killed writes left and loads only a session of its own
form."""
from __future__ import annotations

import ctypes
import os
import re
import select
import struct
import threading
import time
from pathlib import Path

from conftest import save_key
from console_http import bearer, is_hidden, request, start_console, stop_console, write_session
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)

KEY = "key-of-user-20001"
SESSION = re.compile(rb"[0-9a-f]{64}\n20001\n[0-9]+")
NOT_SIGNED_IN = {"code": -401, "msg": "未登录或登录已失效，请先登录"}


class FolderEvents:
    """Files created, written, moved or deleted in one folder (Linux inotify), so that a kill can
    follow a step of a write as closely as the machine allows."""

    _MASK = 0x8 | 0x40 | 0x80 | 0x100 | 0x200  # CLOSE_WRITE, MOVED_FROM, MOVED_TO, CREATE, DELETE

    def __init__(self, folder: Path) -> None:
        self._libc = ctypes.CDLL("libc.so.6", use_errno=True)
        self._fd = self._libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        assert self._fd >= 0, os.strerror(ctypes.get_errno())
        assert self._libc.inotify_add_watch(self._fd, os.fsencode(folder), self._MASK) >= 0

    def close(self) -> None:
        os.close(self._fd)

    def drain(self) -> None:
        while select.select([self._fd], [], [], 0)[0]:
            os.read(self._fd, 65536)

    def wait_for(self, count: int, timeout: float, prefixes: tuple[str, ...]) -> list[str]:
        """Waits until `count` events on files whose names begin with one of `prefixes` have come
        (or the time is up); the names they concern."""
        names: list[str] = []
        deadline = time.monotonic() + timeout
        while len(names) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._fd], [], [], left)[0]:
                break
            data = os.read(self._fd, 65536)
            at = 0
            while at < len(data):
                _wd, _mask, _cookie, length = struct.unpack_from("iIII", data, at)
                name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("utf-8", "replace")
                if name.startswith(prefixes):
                    names.append(name)
                at += 16 + length
        return names


def check_admin(token: str):
    return request("/check_admin", headers=bearer(token))


def test_kills_while_signing_in_never_lose_the_key_or_tear_the_session(folder, run_client, console_env, api):
    """15 kills, each right after another step of the file writes: during the start-up login with
    the saved key (which rewrites lib\\key) and during the web console's sign-in (which writes
    lib\\key, logs in, writes it again and writes lib\\session)."""
    save_key(folder, KEY)
    client = start_console(run_client, folder, console_env)
    assert request("/temp_key_login?user_temp_key=" + KEY).json()["code"] == "0"
    stop_console(client)
    assert SESSION.fullmatch((folder / "lib" / "session").read_bytes())

    events = FolderEvents(folder / "lib")
    try:
        for i in range(15):
            if i % 3 == 0:
                # The start-up login with the saved key, which rewrites lib\key: no connection to
                # the console is open while it is killed. The kill follows its 1st or 2nd file step.
                events.drain()
                client = run_client(folder=folder, env=console_env, keep_stdin=True)
                steps = 1 + i % 2
            else:
                # The web sign-in: the kill follows its 1st to 9th file step.
                client = start_console(run_client, folder, console_env)
                events.drain()
                # "Connection: close": no thread of the client waits for a next request on it.
                sign_in = threading.Thread(target=lambda: _ignore_errors(lambda: request(
                    "/temp_key_login?user_temp_key=" + KEY, headers=[("Connection", "close")], timeout=30)))
                sign_in.start()
                steps = 1 + i % 9
            events.wait_for(steps, timeout=30, prefixes=("key", "session"))
            client.kill()
            if i % 3 != 0:
                sign_in.join(35)
            key = folder / "lib" / "key"
            assert key.exists() and key.read_bytes() == KEY.encode(), f"kill {i}: lib\\key lost or torn"
            assert is_hidden(key)
            session = folder / "lib" / "session"
            if session.exists():
                assert SESSION.fullmatch(session.read_bytes()), f"kill {i}: torn lib\\session {session.read_bytes()!r}"
    finally:
        events.close()

    # The next start tidies up and serves the session that the file holds (if the last sign-in
    # got that far).
    client = start_console(run_client, folder, console_env)
    try:
        assert not list(folder.glob("lib/*.tmp")) and not list(folder.glob("config.ini.*.tmp"))
        session = folder / "lib" / "session"
        if session.exists():
            token = session.read_bytes().split(b"\n")[0].decode()
            assert check_admin(token).status == 200
        assert check_admin("a").json() == NOT_SIGNED_IN
    finally:
        stop_console(client)


def _ignore_errors(call) -> None:
    try:
        call()
    except OSError:
        pass  # the client was killed under the request


def test_start_up_removes_leftovers_of_killed_writes_and_refuses_a_short_session_token(folder, start):
    leftovers = ["lib/key.1234.tmp", "lib/session.77.tmp", "lib/easytier.toml.5.tmp", "lib/winpos.8.tmp",
                 "lib/zoom.9.tmp", "config.ini.4321.tmp"]
    kept = ["lib/key.tmp", "lib/notes.1.tmp", "other.1.tmp"]
    for name in leftovers + kept:
        (folder / name).write_text("half")
    for token in ["a", "ab", "0123456789abcdef" * 2]:
        write_session(folder, token, "20001", 0)
        client = start()
        try:
            assert check_admin(token).json() == NOT_SIGNED_IN, token
            assert not (folder / "lib" / "session").exists(), token
        finally:
            stop_console(client)
    assert [name for name in leftovers if (folder / name).exists()] == []
    assert [name for name in kept if (folder / name).exists()] == kept
