"""Ending the client ends every frp client it started, and what those started in turn (the
kill-on-close job object), under wine with the real client."""
from __future__ import annotations

import time
import uuid
from pathlib import Path

from console_http import bearer, request, stop_console
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)


def processes_with(marker: str) -> set[int]:
    """Linux pids of the processes whose environment holds the marker."""
    found = set()
    for proc in Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                if marker.encode() in (proc / "environ").read_bytes():
                    found.add(int(proc.name))
            except OSError:
                pass
    return found


def test_killing_the_client_ends_its_frp_clients(folder, start, api, console_env):
    marker = "LTU_E2E_JOB=" + uuid.uuid4().hex
    name, value = marker.split("=")
    console_env[name] = value
    api.replies["get_frp_node_config"] = {
        "code": "0", "msg": "ok", "config": '# standin: child\n[[proxies]]\nname = "mc"\n'}
    client = start(console_env)
    token = request("/temp_key_login?user_temp_key=k").json()["session_token"]
    assert request("/start_frp_tunnel?tunnel_name=mc", headers=bearer(token)).json()["code"] == 0

    frp_clients = {pid for pid in processes_with(marker)
                   if b"frp.exe" in Path(f"/proc/{pid}/cmdline").read_bytes()}
    assert len(frp_clients) >= 2  # the frp client and the child it started
    stop_console(client)
    deadline = time.monotonic() + 15
    while frp_clients & processes_with(marker) and time.monotonic() < deadline:
        time.sleep(0.2)
    assert not frp_clients & processes_with(marker)
