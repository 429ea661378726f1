"""/get_session_token hands the session only to a page on this machine: with the console on every
interface, a request from another address (a second network namespace joined by a veth pair that
the test makes and removes) gets the no-session answer and must sign in with the key."""
from __future__ import annotations

import json
import os
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from console_http import PORT, prepare_folder, request
from console_http import browser, console, console_env  # noqa: F401  (fixtures)

NOT_SIGNED_IN = '{"code":-1,"msg":"未登录"}'.encode()
CONSOLE_ADDRESS = "10.231.0.1"
PEER_ADDRESS = "10.231.0.2"

# Runs inside the peer's namespace: one GET to the console, printed as {"status", "body"}.
PEER_REQUEST = """
import http.client, json, sys
conn = http.client.HTTPConnection(sys.argv[1], int(sys.argv[2]), timeout=15)
conn.request("GET", sys.argv[3], headers={"Host": "%s:%s" % (sys.argv[1], sys.argv[2])})
r = conn.getresponse()
print(json.dumps({"status": r.status, "body": r.read().decode("utf-8", "replace")}))
"""


def ip(*args: str, ns_pid: int | None = None) -> subprocess.CompletedProcess:
    command = ["ip", *args] if ns_pid is None else ["nsenter", "-t", str(ns_pid), "-n", "ip", *args]
    return subprocess.run(command, capture_output=True, text=True, timeout=10)


class Peer:
    """Another machine on the console's network: a namespace of its own behind a veth pair."""

    def __init__(self, holder: subprocess.Popen, link: str):
        self.holder = holder
        self.link = link

    def get(self, path: str) -> tuple[int, bytes]:
        done = subprocess.run(["nsenter", "-t", str(self.holder.pid), "-n", "/usr/bin/python3", "-c", PEER_REQUEST,
                               CONSOLE_ADDRESS, str(PORT), path], capture_output=True, text=True, timeout=30)
        assert done.returncode == 0, done.stderr
        reply = json.loads(done.stdout)
        return reply["status"], reply["body"].encode("utf-8")


def wait_for_own_namespace(pid: int, timeout: float = 10.0) -> bool:
    """Whether the process `pid` came to a network namespace other than this one's in time."""
    ours = os.readlink("/proc/self/ns/net")
    deadline = time.monotonic() + timeout
    while True:
        try:
            if os.readlink(f"/proc/{pid}/ns/net") != ours:
                return True
        except OSError:
            return False
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)


@pytest.fixture
def peer():
    links = ip("-o", "link", "show")
    names = {line.split(":")[1].strip().split("@")[0] for line in links.stdout.splitlines() if ":" in line}
    if links.returncode != 0 or names - {"lo"}:
        pytest.skip("the peer needs a network namespace of this test run's own (run under unshare -n): "
                    "this one has " + ", ".join(sorted(names)))
    link = "ltu" + uuid.uuid4().hex[:8]
    holder = subprocess.Popen(["unshare", "-n", "sleep", "300"])
    try:
        assert wait_for_own_namespace(holder.pid), "the peer's namespace was not made"
        steps = [
            ip("link", "add", link, "type", "veth", "peer", "name", link + "p"),
            ip("link", "set", link + "p", "netns", str(holder.pid)),
            ip("addr", "add", CONSOLE_ADDRESS + "/24", "dev", link),
            ip("link", "set", link, "up"),
            ip("addr", "add", PEER_ADDRESS + "/24", "dev", link + "p", ns_pid=holder.pid),
            ip("link", "set", link + "p", "up", ns_pid=holder.pid),
            ip("link", "set", "lo", "up", ns_pid=holder.pid),
        ]
        failed = [s for s in steps if s.returncode != 0]
        if failed:
            pytest.skip("this machine does not allow a second namespace with a veth pair here: "
                        + failed[0].stderr.strip())
        yield Peer(holder, link)
    finally:
        ip("link", "del", link)  # removes both ends
        holder.kill()
        holder.wait(10)


def test_the_page_on_this_machine_still_gets_its_token_on_every_interface(console, client_folder):
    prepare_folder(client_folder, web_server_ip="0.0.0.0")
    (client_folder / "lib" / "key").write_bytes(b"saved-login-key")
    console(client_folder)
    reply = request("/get_session_token").json()
    assert reply["code"] == 0 and len(reply["session_token"]) == 64
    assert request("/get_session_token").json() == reply


def test_another_machine_gets_no_session_and_signs_in_with_the_key(console, client_folder, peer, api):
    prepare_folder(client_folder, web_server_ip="0.0.0.0")
    session_file: Path = client_folder / "lib" / "session"
    (client_folder / "lib" / "key").write_bytes(b"saved-login-key")
    console(client_folder)

    # No session yet: none is made for the other machine, although lib\key exists.
    assert peer.get("/get_session_token") == (200, NOT_SIGNED_IN)
    assert not session_file.exists()

    # A live session is neither handed out nor extended.
    token = request("/get_session_token").json()["session_token"]
    saved = session_file.read_bytes()
    time.sleep(1.1)
    assert peer.get("/get_session_token") == (200, NOT_SIGNED_IN)
    assert session_file.read_bytes() == saved

    # The key typed into the page on that machine still signs it in.
    status, body = peer.get("/temp_key_login?user_temp_key=saved-login-key")
    reply = json.loads(body)
    assert (status, reply["code"]) == (200, "0") and len(reply["session_token"]) == 64
    assert reply["session_token"] != token
