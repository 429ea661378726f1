"""The console client in a real terminal (tmux, with wine's terminal console), used as a person
would: help, the node list, a tunnel started with its node box and mapping address, stopped,
exit; and Ctrl+C, which ends the client with code 0 and its frp clients with it."""
from __future__ import annotations

import os
import shutil
import signal
import subprocess
import time
import uuid
from pathlib import Path

import pytest

from conftest import CLIENT_EXE, WINE, save_key, write_config
from test_console import Node, PING_PAGE, marked_env, processes_with

pytestmark = pytest.mark.skipif(shutil.which("tmux") is None, reason="tmux is not installed")


class Terminal:
    """One tmux server of the test's own, running the client in its one pane."""

    def __init__(self, folder: Path, env: dict[str, str]):
        self.socket = "ltu-e2e-" + uuid.uuid4().hex[:12]
        self.exit_file = folder / "exit-code.txt"
        command = f"'{WINE}' '{CLIENT_EXE}'; echo $? > '{self.exit_file}'; sleep 600"
        # The server takes its environment from the command that starts it.
        subprocess.run(["tmux", "-L", self.socket, "-u", "new-session", "-d", "-x", "200", "-y", "60",
                        "-c", str(folder), command], env=dict(env, LANG="C.UTF-8"), check=True, timeout=30)

    def tmux(self, *args: str) -> str:
        return subprocess.run(["tmux", "-L", self.socket, *args], capture_output=True, text=True,
                              check=True, timeout=30).stdout

    def screen(self) -> str:
        """Everything the pane has shown, its history included."""
        return self.tmux("capture-pane", "-p", "-J", "-S", "-10000")

    def wait_for(self, text: str, count: int = 1, timeout: float = 40.0) -> str:
        deadline = time.monotonic() + timeout
        while True:
            shown = self.screen()
            if shown.count(text) >= count:
                return shown
            if time.monotonic() > deadline:
                pytest.fail(f"{text!r} not shown {count} times:\n{shown[-4000:]}")
            time.sleep(0.2)

    def type(self, line: str) -> None:
        if line:
            self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")

    def exit_code(self, timeout: float = 30.0) -> int:
        deadline = time.monotonic() + timeout
        while not self.exit_file.exists() or not self.exit_file.read_text().strip():
            if time.monotonic() > deadline:
                pytest.fail("the client did not end:\n" + self.screen()[-4000:])
            time.sleep(0.2)
        return int(self.exit_file.read_text())

    def close(self) -> None:
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True, timeout=30)


@pytest.fixture
def terminal(client_folder, client_env, web):
    """Starts the signed-in console client (ui "cmd") in a terminal; returns it and its marker."""
    node = Node()
    web.pages[PING_PAGE] = f"node_ip:127.0.0.1&node_port:{node.port}&"
    write_config(client_folder)
    save_key(client_folder)
    env, marker = marked_env(client_env)
    term = Terminal(client_folder, env)
    term.wait_for("┌──(测试用户㉿岚途) - []", timeout=60)
    yield term, marker
    term.close()
    node.close()
    for pid in processes_with(marker):  # what the client left behind, if a check failed
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def test_a_person_lists_nodes_starts_and_stops_a_tunnel(terminal, api):
    term, _ = terminal
    term.type("help")
    term.wait_for("常用命令", count=2)
    term.type("list")
    term.wait_for("────────────────────节点列表───────────────────")
    term.type("start")
    term.wait_for("┌──(测试用户㉿岚途) - [请输入隧道名]")
    term.type("mc")
    shown = term.wait_for("启动隧道成功")
    assert "────────────────────节点检测───────────────────" in shown and "当前节点IP: 127.0.0.1" in shown, shown[shown.find("启动中"):][:1500]
    term.wait_for("映射地址：127.0.0.1:30001")
    term.wait_for("映射本地端口：25565")
    term.type("stop")
    term.type("mc")
    term.wait_for("已停止隧道: mc")
    term.type("exit")
    assert term.exit_code() == 0
    assert api.requests_for("get_frp_node_config")[-1]["user_tunnel"] == "mc"


def test_ctrl_c_ends_the_client_and_its_frp_clients(terminal, api):
    term, marker = terminal
    api.replies["get_frp_node_config"] = {
        "code": "0", "msg": "ok", "config": '# standin: child\n[[proxies]]\nname = "mc"\n'}
    term.type("start")
    term.type("mc")
    term.wait_for("启动隧道成功")
    frp_clients = {pid for pid, cmd in processes_with(marker).items() if b"frp.exe" in cmd}
    assert len(frp_clients) >= 2  # the frp client and the child it started

    term.tmux("send-keys", "C-c")
    assert term.exit_code() == 0
    assert "捕获到 Ctrl+C，正在清理资源关闭程序..." in term.screen()
    deadline = time.monotonic() + 15
    while frp_clients & set(processes_with(marker)) and time.monotonic() < deadline:
        time.sleep(0.2)
    assert not frp_clients & set(processes_with(marker))
