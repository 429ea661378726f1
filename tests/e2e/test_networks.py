"""LAN networks through the web console, under wine: the service's network actions, EasyTier's
daemon and command-line client (our stand-ins, in lib\\), the Minecraft LAN announcements, and the
personal-node and tunnel-change routes."""
from __future__ import annotations

import json
import shutil
import socket
import time
import urllib.parse
import uuid
from pathlib import Path

import pytest

from conftest import BUILD_DIR
from console_http import bearer, is_hidden, request, stop_console
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)
from ltu_service import easytier_config, lan_model_reply
from test_tunnel_job import processes_with

CORE = BUILD_DIR / "easytier_core_standin.exe"
CLI = BUILD_DIR / "easytier_cli_standin.exe"

PEERS = [{"cost": "p2p", "hostname": "host-a", "ipv4": "10.126.126.1", "lat_ms": "3.1", "loss_rate": "0.0%",
          "peer_id": "3920413207"}]
QUERIES = [
    ("query_peers", PEERS, "查询对等节点信息成功", "查询对等节点信息失败"),
    ("query_routes", [{"cost": 1, "hostname": "host-a", "ipv4": "10.126.126.1", "next_hop_peer_id": 3920413207}],
     "查询路由信息成功", "查询路由信息失败"),
    ("query_node_status", {"hostname": "standin", "ipv4_addr": "10.126.126.2", "listeners": ["tcp://0.0.0.0:11010"],
                           "peer_id": 1204538971}, "查询节点状态成功", "查询节点状态失败"),
    ("query_stats", {"rx_bytes": 1048576, "tx_bytes": 524288}, "查询统计信息成功", "查询统计信息失败"),
    ("query_connectors", [{"status": "CONNECTED", "url": "tcp://127.0.0.1:11010"}], "查询连接器信息成功",
     "查询连接器信息失败"),
]


class Page:
    """The signed-in page's requests to /easytier_network and its neighbours."""

    def __init__(self) -> None:
        self.token = request("/temp_key_login?user_temp_key=k").json()["session_token"]

    def get(self, path: str, timeout: float = 60.0, **params: str):
        query = urllib.parse.urlencode(params, quote_via=urllib.parse.quote)
        return request(path + ("?" + query if query else ""), headers=bearer(self.token), timeout=timeout)

    def network(self, mode: str | None, **params: str):
        return self.get("/easytier_network", **({"mode": mode} if mode else {}), **params)


@pytest.fixture
def easytier(folder, tmp_path, console_env):
    """EasyTier's programs (the stand-ins) in lib\\, their start logs, and the file that chooses
    what the command-line client answers."""
    shutil.copyfile(CORE, folder / "lib" / "easytier-core.exe")
    shutil.copyfile(CLI, folder / "lib" / "easytier-cli.exe")
    logs = {"core": tmp_path / "core-starts.log", "cli": tmp_path / "cli-runs.log", "mode": tmp_path / "cli-mode"}
    console_env["LTU_EASYTIER_STANDIN_LOG"] = str(logs["core"])
    console_env["LTU_EASYTIER_CLI_STANDIN_LOG"] = str(logs["cli"])
    console_env["LTU_EASYTIER_CLI_MODE_FILE"] = str(logs["mode"])
    return logs


def daemons(marker: str) -> set[int]:
    return {pid for pid in processes_with(marker)
            if b"easytier-core.exe" in Path(f"/proc/{pid}/cmdline").read_bytes()}


def wait_until(condition, seconds: float = 10.0) -> bool:
    deadline = time.monotonic() + seconds
    while not condition() and time.monotonic() < deadline:
        time.sleep(0.1)
    return condition()


def test_create_join_query_and_stop_networks(folder, start, api, easytier, console_env):
    marker = uuid.uuid4().hex
    console_env["LTU_E2E_NET"] = marker
    client = start(console_env)
    page = Page()

    # Created through the service: named after the user's id, its configuration in lib\.
    created = page.network("Create_a_network", **{"pass": "pw"})
    assert created.status == 200 and created.json()["msg"] == "网络创建成功"
    assert api.requests_for("lan_model")[-1] == {
        "action": "lan_model", "mode": "Create_a_network", "user_temp_key": "k", "value": "", "value2": "pw"}
    toml = folder / "lib" / "easytier.toml"
    assert toml.read_bytes() == easytier_config("1001", "pw").replace("\n", "\r\n").encode()
    assert is_hidden(toml)

    joined = page.network("Join_the_network", network_name="1001", **{"pass": "pw"})
    assert joined.json() == {"code": 0, "msg": "网络启动成功", "data": {"network_name": "1001"}}
    # The start-up's EasyTier version check ("-V") runs the daemon's program too.
    starts = [line for line in easytier["core"].read_text(encoding="utf-8").splitlines()
              if not line.split("\t")[0].endswith(" -V")]
    command, cwd = starts[0].split("\t")
    assert command.endswith("lib\\easytier-core.exe -c lib\\easytier.toml")
    assert cwd.rstrip("\\").endswith("\\client")
    assert b"new peer added" in (folder / "logs" / "easytier_1001.log").read_bytes()
    assert page.network("get_network_status", network_name="1001").json() == joined.json()
    assert page.network("list_networks").json() == {
        "code": 0, "data": {"count": 1, "networks": ["1001"]}, "msg": "获取网络列表成功"}
    assert page.network("Join_the_network", network_name="1001", **{"pass": "pw"}).json()["msg"] == "网络已在运行中"

    # Each query answers the command-line client's JSON, written again compactly.
    for mode, data, success, _ in QUERIES:
        r = page.network(mode)
        assert r.status == 200, mode
        assert r.body.decode() == json.dumps({"code": 0, "data": data, "msg": success}, ensure_ascii=False,
                                             separators=(",", ":"), sort_keys=True), mode
    r = page.network("query_general", subcommand="peer list")
    assert r.json() == {"code": 0, "data": {"command": "peer list", "result": {"args": ["peer", "list"]}},
                        "msg": "查询成功"}
    runs = easytier["cli"].read_text(encoding="utf-8").splitlines()
    assert [run.split("easytier-cli.exe", 1)[1] for run in runs] == [
        " -o json peer", " -o json route", " -o json node", " -o json stats", " -o json connector",
        " -o json peer list"]

    # A second network, then stop one and all: their daemons end.
    assert page.network("Join_the_network", network_name="b", **{"pass": "x"}).json()["code"] == 0
    assert len(daemons(marker)) == 2
    assert page.network("exit_network", network_name="1001").json() == {"code": 0, "msg": "退出网络成功"}
    assert page.network("exit_network", network_name="1001").json() == {"code": -1, "msg": "退出网络失败，网络未运行"}
    assert page.network("get_network_status", network_name="1001").json()["msg"] == "已停止"
    assert page.network("list_networks").json()["data"] == {"count": 1, "networks": ["b"]}
    assert page.network("stop_all_networks").json() == {"code": 0, "msg": "已停止所有网络"}
    assert page.network("stop_all_networks").json() == {"code": -1, "msg": "没有运行的网络"}
    assert wait_until(lambda: not daemons(marker))

    # Ending the client ends its daemons too (the kill-on-close job).
    assert page.network("Join_the_network", network_name="c", **{"pass": "x"}).json()["code"] == 0
    running = daemons(marker)
    assert len(running) == 1
    stop_console(client)
    assert wait_until(lambda: not running & daemons(marker), 15)


def test_join_answers_and_daemon_markers(folder, start, api, easytier):
    start()
    page = Page()
    # The text "0" is not the number 0: the service's reply is answered and nothing starts.
    api.replies["lan_model"] = {"code": "0", "msg": "文本代码", "config": easytier_config("t", "x")}
    assert page.network("Join_the_network", network_name="t").json() == api.replies["lan_model"]
    assert page.network("list_networks").json()["data"]["count"] == 0
    api.replies["lan_model"] = {"code": "5", "msg": "密码错误"}
    assert page.network("Join_the_network", network_name="t").json() == {"code": "5", "msg": "密码错误"}

    for cue, msg in [("connect_error", "网络 e 启动失败，无法连接到服务器"),
                     ("exit code=2", "警告：网络 e 未检测到网络连接成功消息")]:
        api.replies["lan_model"] = lambda req, cue=cue: lan_model_reply(req, cue=cue)
        assert page.network("Join_the_network", network_name="e").json() == {
            "code": -1, "msg": msg, "data": {"network_name": "e"}}
        page.network("stop_all_networks")

    # A reply that is not JSON fails the request; the console goes on.
    api.replies["lan_model"] = "not json"
    r = page.network("Join_the_network", network_name="t")
    assert r.status == 500 and r.body == b""
    api.replies["lan_model"] = lan_model_reply
    assert page.network("Delete_network", network_name="1001").json()["msg"] == "网络已删除"
    assert api.requests_for("lan_model")[-1]["value2"] == "1001"  # the user's id
    assert (folder / "lib" / "easytier.toml").read_bytes() == b""


def test_route_parameters_and_query_failures(folder, start, api, easytier):
    start()
    page = Page()
    assert (page.network(None).status, page.network(None).json()) == (400, {"code": -1, "msg": "缺少必要参数"})
    r = page.network("create_a_network")
    assert (r.status, r.json()) == (400, {"code": -1, "msg": "不支持的操作模式"})
    assert page.network("exit_network").json() == {"code": -1, "msg": "退出网络失败，网络未运行"}
    assert page.network("get_network_status", network_name="x").json() == {
        "code": -2, "msg": "网络不存在", "data": {"network_name": "x"}}
    r = page.network("query_general")
    assert (r.status, r.json()) == (400, {"code": -1, "msg": "缺少子命令参数"})

    # The command-line client's failures: silent, plain text, or hanging with its output open.
    mode_file = easytier["mode"]
    mode_file.write_text("empty")
    for mode, _, _, failure in QUERIES:
        r = page.network(mode)
        assert (r.status, r.json()) == (500, {"code": -1, "msg": failure}), mode
    r = page.network("query_general", subcommand="peer")
    assert (r.status, r.json()) == (500, {"code": -1, "msg": "执行查询命令失败: peer"})
    mode_file.write_text("text")
    r = page.network("query_peers")
    body = r.json()
    assert r.status == 500 and body["msg"].startswith("解析对等节点信息失败: ")
    assert body["raw_data"].startswith("Error: failed to connect")
    r = page.network("query_general", subcommand="peer")
    assert r.status == 500 and r.json()["data"]["raw_result"].startswith("Error:")
    mode_file.write_text("big")
    assert len(page.network("query_peers").json()["data"]) == 400

    mode_file.write_text("hang")
    t0 = time.monotonic()
    r = page.network("query_peers", timeout=30)
    assert (r.status, r.json()) == (500, {"code": -1, "msg": "查询对等节点信息失败"})
    assert time.monotonic() - t0 < 20
    mode_file.write_text("json")
    assert page.network("query_peers").json()["data"] == PEERS  # the console is free again

    (folder / "lib" / "easytier-cli.exe").unlink()
    r = page.network("query_peers")
    assert (r.status, r.json()) == (500, {"code": -1, "msg": "查询对等节点信息失败"})


def test_minecraft_announcements_reach_a_loopback_listener(folder, start, api):
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.bind(("127.0.0.1", 4445))
    listener.settimeout(0.2)
    start()
    page = Page()

    def announce(**params: str):
        return page.network("mc_network_Broadcasting", **params).json()

    refusals = [
        ({"broadcastip": "127.0.0.1", "minecraft_port": "25565"}, "网络名不能为空"),
        ({"network_name": "mc", "minecraft_port": "25565"}, "广播地址不能为空"),
        ({"network_name": "mc", "broadcastip": "127.0.0.1", "minecraft_port": "abc"}, "端口号必须是整数"),
        ({"network_name": "mc", "broadcastip": "127.0.0.1"}, "端口号必须是整数"),
        ({"network_name": "mc", "broadcastip": "127.0.0.1", "minecraft_port": "99999999999"}, "端口号必须是整数"),
        ({"network_name": "mc", "broadcastip": "127.0.0.1", "minecraft_port": "0"}, "无效的端口号，端口范围应为1-65535"),
        ({"network_name": "mc", "broadcastip": "127.0.0.1", "minecraft_port": "70000"}, "无效的端口号，端口范围应为1-65535"),
        ({"network_name": "mc", "broadcastip": "example", "minecraft_port": "25565"}, "无效的广播地址格式"),
        ({"network_name": "mc", "broadcastip": "192.168.1.256", "minecraft_port": "25565"}, "无效的广播地址格式"),
        ({"network_name": "mc", "broadcastip": "127.1", "minecraft_port": "25565"}, "无效的广播地址格式"),
    ]
    for params, msg in refusals:
        assert announce(**params) == {"code": -1, "msg": msg}, params
    assert page.network("mc_network_Broadcasting_status").json() == {"code": 0, "data": {}, "msg": "获取广播状态成功"}

    assert announce(network_name="mc", broadcastip="127.0.0.1", minecraft_port="25565x") == {
        "code": 0, "msg": "Minecraft端口广播已启动",
        "data": {"broadcast_address": "127.0.0.1", "broadcast_port": 4445, "minecraft_port": 25565,
                 "network_name": "mc", "status": "running"}}
    assert announce(network_name="mc", broadcastip="127.0.0.1", minecraft_port="1") == {
        "code": -1, "msg": "启动广播失败，可能是网络名已被使用"}
    assert page.network("mc_network_Broadcasting_status").json()["data"] == {
        "mc": {"client_port": 25565, "network_name": "mc", "status": "running"}}

    # One announcement a second. What is queued already is read away first; from then on the sixth
    # one cannot come before five seconds have passed, however late this side reads, and the five
    # gaps between the six take about five seconds: far less than one announcement every two and
    # a half seconds, even on a busy machine.
    expected = "[MOTD]岚途速度快 联机就用岚途 - mc[/MOTD][AD]25565[/AD]".encode()
    start_reading = time.monotonic()
    listener.setblocking(False)
    queued = []
    try:
        while True:
            queued.append(listener.recv(2048))
    except BlockingIOError:
        pass
    listener.settimeout(1.0)
    received = []
    deadline = start_reading + 60
    while len(received) < 6 and time.monotonic() < deadline:
        try:
            data = listener.recv(2048)
        except socket.timeout:
            continue
        received.append((time.monotonic(), data))  # the time it was in, not the time the read began
    assert queued + [data for _, data in received] == [expected] * (len(queued) + 6)
    times = [at - start_reading for at, _ in received]
    assert times[-1] >= 4.9, times
    assert times[-1] - times[0] <= 12.5, times

    assert page.network("mc_network_Broadcasting_stop", network_name="mc").json() == {
        "code": 0, "data": {"network_name": "mc", "status": "stopped"}, "msg": "Minecraft端口广播已停止"}
    # What came before the stop is read away; nothing follows it.
    listener.setblocking(False)
    try:
        while True:
            listener.recv(2048)
    except BlockingIOError:
        pass
    listener.settimeout(1.5)
    try:
        late = listener.recv(2048)
    except socket.timeout:
        late = None
    assert late is None
    listener.close()
    assert page.network("mc_network_Broadcasting_stop", network_name="mc").json() == {
        "code": -1, "msg": "停止广播失败，未找到对应的广播线程"}
    assert page.network("mc_network_Broadcasting_stop").json() == {"code": -1, "msg": "网络名不能为空"}
    assert page.network("mc_network_Broadcasting_stop_all").json() == {
        "code": 0, "data": {"status": "all_stopped"}, "msg": "所有Minecraft端口广播已停止"}


def test_tunnel_change_and_personal_node_routes(folder, start, api):
    start()
    page = Page()
    for path, params in [("/modify_frp_tunnel", {"tunnel_name": "mc", "mode": "node"}),
                         ("/modify_frp_tunnel", {"tunnel_name": "mc", "mode": "port", "data": ""}),
                         ("/create_a_node", {}),
                         ("/create_a_node", {"node_mode": "frp", "region": "1"})]:
        r = page.get(path, **params)
        assert (r.status, r.json()) == (400, {"code": -1, "msg": "缺少必要参数"}), (path, params)
    assert not api.requests_for("modify_frp_tunnel") and not api.requests_for("ltupro_mode")

    assert page.get("/modify_frp_tunnel", tunnel_name="mc", mode="node", data="1.2.3.4").json()["msg"] == "节点修改成功"
    assert api.requests_for("modify_frp_tunnel")[-1]["node_ip"] == "1.2.3.4"
    api.replies["modify_tunnel_information"] = {"code": "7", "msg": "未知设置"}
    assert page.get("/modify_frp_tunnel", tunnel_name="mc", mode="abc", data="1").json() == {
        "code": "7", "msg": "未知设置"}
    last = api.requests_for("modify_tunnel_information")[-1]
    assert (last["mode"], last["value"], last["user_tunnel"]) == ("abc", "1", "mc")

    r = page.get("/create_a_node", node_mode="frp", region="3", time="24")
    assert r.json()["data"] == {"node_ip": "127.0.0.1", "node_port": "7000", "region": "3", "hours": "24"}
    page.get("/create_a_node", node_mode="other")
    last = api.requests_for("ltupro_mode")[-1]
    assert (last["mode"], last["value"], last["value2"]) == ("Create_a_node", "", "")
