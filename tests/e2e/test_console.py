"""The console front end of the real client under wine, driven through its standard input: the
command table, the menus with their refusals, typed lines that must neither end nor hang the
client, reboot and the end of input. (Ctrl+C needs a terminal: test_console_terminal.py.)"""
from __future__ import annotations

import os
import re
import signal
import socket
import time
import uuid
from pathlib import Path

import pytest

import conftest
from conftest import prompt, save_key, write_config
from console_http import browser, console_env  # noqa: F401  (fixtures)

USER = "测试用户"
RED_UNKNOWN = "\x1b[31m你输入的'%s'是错误命令 输入help查看命令帮助\x1b[0m\r\n"
BOTTOM = "\t\t\t\t╰" + "─" * 47 + "╯\r\n"
FAIL_ROW = "\t\t\t\t│\x1b[31m\t\t获取失败，请稍后重试\x1b[0m\t\t│\r\n"
TYPED_TEXT_REFUSAL = "\x1b[31m输入含有无效字符，请检查后重新输入。\x1b[0m\r\n"
PAY_PAGE = "/service/pay/mfzz/epaymapi.php"
TUNNEL_PAGE = "/service/users/users_tunnel.php"
PING_PAGE = "/service/users/users_ping.php"
REGION_PAGE = "/service/users/users_ltupro_region.php"


def region_page(path: str, query: dict):
    """The region list; the data check of an order is not to be had."""
    return "地区: hk 香港" if "region_id" not in query else (404, "")


def P(context: str = "") -> str:  # noqa: N802
    return prompt(USER, context)


def top(title: str) -> str:
    return "\t\t\t\t╭" + "─" * 20 + title + "─" * 19 + "╮\r\n"


def fallback_box(title: str) -> str:
    return top(title) + FAIL_ROW + BOTTOM


LTUPRO_BOX = (
    "\t\t\t\t╭───────────────────ltupro 模式─────────────────╮\r\n"
    "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m cjjd\x1b[0m\t\t\x1b[32m创建节点\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m wlwl\x1b[0m\t\t\x1b[32m查看节点\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出\t\x1b[0m\t│\r\n" + BOTTOM)
LAN_BOX = (
    top("lan 命令") +
    "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m cjwl\x1b[0m\t\t\x1b[32m创建网络\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m wlwl\x1b[0m\t\t\x1b[32m查看网络\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m jrwl\x1b[0m\t\t\x1b[32m加入网络\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [4]\x1b[0m\t\x1b[31m tcwl\x1b[0m\t\t\x1b[32m退出网络\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [5]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出lan\t\x1b[0m\t│\r\n" + BOTTOM)
SETTINGS_BOX = (
    top("修改命令") +
    "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m port\x1b[0m\t\t\x1b[32m修改穿透端口\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m type\x1b[0m\t\t\x1b[32m修改通信协议\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m localip\x1b[0m\t\x1b[32m修改本地IP\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [4]\x1b[0m\t\x1b[31m node\x1b[0m\t\t\x1b[32m更换服务节点\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [5]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出修改\x1b[0m\t│\r\n" + BOTTOM)
PROTOCOLS = "".join(line + "\r\n" for line in [
    "TCP: 提供纯粹的 TCP 端口映射，使服务端能够根据不同的端口将请求路由到不同的内网服务。",
    "UDP: 提供纯粹的 UDP 端口映射，与 TCP 代理类似，但用于 UDP 流量。",
    "HTTP: 专为 HTTP 应用设计，支持修改 Host Header 和增加鉴权等额外功能。",
    "HTTPS: 类似于 HTTP 代理，但专门用于处理 HTTPS 流量。",
    "STCP: 提供安全的 TCP 内网代理，要求在被访问者和访问者的机器上都部署 frpc，不需要在服务端暴露端口。",
    "SUDP: 提供安全的 UDP 内网代理，与 STCP 类似，需要在被访问者和访问者的机器上都部署 frpc，不需要在服务端暴露端口。",
    "XTCP: 点对点内网穿透代理，与 STCP 类似，但流量不需要经过服务器中转。",
    "TCPMUX: 支持服务端 TCP 端口的多路复用，允许通过同一端口访问不同的内网服务。",
])


class Console:
    """A client at its command prompt; step() types lines and checks what comes back."""

    def __init__(self, client):
        self.client = client

    def output_since(self, mark: int, stream: str = "stdout") -> bytes:
        with self.client._lock:
            return bytes((self.client._out if stream == "stdout" else self.client._err)[mark:])

    def step(self, lines, expected: str | None = None, *, ends_with: str | None = None,
             timeout: float = 30.0) -> str:
        """Types the lines and waits until the output ends with `ends_with` (by default the
        prompt of the command, the first line lower-cased); with `expected`, the whole output
        since the first line must be exactly that."""
        lines = [lines] if isinstance(lines, (str, bytes)) else lines
        first = lines[0] if isinstance(lines[0], str) else lines[0].decode("utf-8", "replace")
        tail = ends_with if ends_with is not None else (expected if expected is not None else P(first.lower()))
        mark = self.client.mark()
        for line in lines:
            self.client.send(line)
        deadline = time.monotonic() + timeout
        while True:
            out = self.output_since(mark).decode("utf-8", "replace")
            if out.endswith(tail):
                break
            if time.monotonic() > deadline or self.client.proc.poll() is not None:
                pytest.fail(f"typed {lines!r}: got {out[-3000:]!r}\nstderr: {self.client.stderr[-2000:]}")
            time.sleep(0.05)
        if expected is not None:
            assert out == expected, lines
        return out


@pytest.fixture
def ready(run_client, client_folder, console_env):
    """A signed-in console client (ui "cmd", the saved key of the stand-in's user) at its prompt."""
    def start(env=None, **settings) -> Console:
        write_config(client_folder, **settings)
        save_key(client_folder)
        client = run_client(env=env or console_env, keep_stdin=True)
        assert client.wait_for_output(BOTTOM + P(), timeout=60), client.stdout + client.stderr
        return Console(client)
    return start


class Node:
    """A node for the latency check: a loopback port that listens."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.port = self.sock.getsockname()[1]

    def close(self):
        self.sock.close()


def query_of(request: dict) -> dict:
    return {k: v[0] if isinstance(v, list) else v for k, v in request["query"].items()}


def test_command_table_and_the_settings_menus(ready, api, web, client_folder):
    web.pages[TUNNEL_PAGE] = lambda path, q: ("隧道列表: abc" if "Tunnel_name" not in q
                                              else "abc" if q["Tunnel_name"] in ("abc", ["abc"]) else (404, ""))
    c = ready(autoupdate_node="false")

    c.step("", P())
    c.step("Foo", RED_UNKNOWN % "foo" + P("foo"))
    c.step(" help", RED_UNKNOWN % " help" + P(" help"))
    help_screen = c.step("HELP")
    assert help_screen.startswith(top("常用命令")) and "dkgw" not in help_screen

    c.step("gxnode", "\x1b[32m已开启自动更新节点\x1b[0m\r\n" + P("gxnode"))
    assert b"autoupdate_node=true\r\n" in (client_folder / "config.ini").read_bytes()
    c.step("GXNODE", "\x1b[31m已关闭自动更新节点\x1b[0m\r\n" + P("gxnode"))
    assert b"autoupdate_node=false\r\n" in (client_folder / "config.ini").read_bytes()

    # port, type and localip of the current tunnel; refusals send nothing.
    mark = api.mark()
    c.step(["port", "8080"])
    assert api.wait_for_request("modify_tunnel_information", since=mark) | {"user_temp_key": None} == {
        "action": "modify_tunnel_information", "mode": "port", "value": "8080", "user_tunnel": "mc",
        "user_temp_key": None}
    for refused in ["", " 80", "8o80", "-1"]:
        c.step(["port", refused], P("请输入端口") + "端口号无效，修改失败\r\n" + P("port"))
    c.step(["type", "TCP"], PROTOCOLS + P("\x1b[31m请输入协议[必须是小写]\x1b[0m")
           + "\x1b[31m请使用正确的协议，注意：必须是小写\x1b[0m\r\n" + P("type"))
    mark = api.mark()
    c.step(["type", "udp"])
    assert api.wait_for_request("modify_tunnel_information", since=mark)["value"] == "udp"

    # The full menu works on the tunnel picked, not the current one.
    c.step(["tunnel", "zzz"], "隧道列表: abc\r\n" + P("请输入需要修改的隧道名") + top("隧道通知")
           + "\t\t\t\t│\x1b[31m\t\t获取失败，隧道不存在\x1b[0m\t\t│\r\n" + BOTTOM + P("tunnel"))
    mark = api.mark()
    out = c.step(["tunnel", "abc", "PORT", "3", "1.2.3"])
    assert out.count(SETTINGS_BOX) == 2 and out.endswith("你输入的不是有效的IP地址\r\n" + P("tunnel"))
    c.step(["tunnel", "abc", "1", "9000"])
    request = api.wait_for_request("modify_tunnel_information", since=mark)
    assert (request["mode"], request["value"], request["user_tunnel"]) == ("port", "9000", "abc")
    assert len(api.requests_for("modify_tunnel_information")) == 3

    # config reads config.ini again: the port typed above is gone from memory.
    out = c.step("config")
    assert out == fallback_box("获取失败") + P("config")

    c.step("list", fallback_box("节点列表") + P("list"))


def test_node_check_pages_and_payments(ready, api, web, browser):
    node = Node()
    web.pages[PING_PAGE] = f"node_ip:127.0.0.1&node_port:{node.port}&"
    web.pages[PAY_PAGE] = "订单已创建"
    web.pages[REGION_PAGE] = region_page
    c = ready()

    out = c.step("ping")
    assert re.fullmatch(re.escape(top("节点检测") + "\t\t\t\t│\x1b[32m 当前节点IP: 127.0.0.1\x1b[0m\t\t\t│\r\n"
                                  "\t\t\t\t│\x1b[32m 节点延迟: ") + r"\d+" +
                        re.escape(" 毫秒\x1b[0m\t\t\t\t│\r\n" + BOTTOM + P("ping")), out), out
    node.close()
    out = c.step("ping")
    assert out == (top("节点检测") + f"\t\t\t\t│\x1b[31m 节点：127.0.0.1:{node.port} 无法使用\x1b[0m\t│\r\n"
                   "\t\t\t\t│\x1b[31m 请输入命令：list 查看可用节点\x1b[0m\t\t\t│\r\n" + BOTTOM + P("ping"))

    # Sponsorship: bad amounts are asked again, the order goes out with the user's id.
    invalid = "无效的金额，请重新输入【exit 退出赞助】\r\n"
    mark = web.mark()
    c.step(["wyzz", "1e3", "0.001", "EXIT", "9" * 400, "12.5", "ZFB"],
           P("请输入赞助金额") + (invalid + P("请输入赞助金额")) * 4 + top("支付方式")
           + "\t\t\t\t│\t\x1b[32m[wx]微信\x1b[0m\t\x1b[34m[zfb]支付宝\x1b[0m\t\t│\r\n" + BOTTOM + P("支付方式")
           + "正在创建订单\r\n订单已创建\r\n" + P("wyzz"))
    order = query_of(web.wait_for_request(PAY_PAGE, since=mark))
    assert order["type"] == "wxpay" and order["money"] == "12.5" and order["name"] == "1001"
    assert re.fullmatch(r"\d{12}", order["out_trade_no"]) and 300000000000 <= int(order["out_trade_no"]) <= 555555555555
    mark = web.mark()
    c.step(["mfzz", "1", "支付宝"])
    assert query_of(web.wait_for_request(PAY_PAGE, since=mark))["type"] == "alipay"
    c.step(["wyzz", "exit"], P("请输入赞助金额") + P("wyzz"))

    # The personal node menu: every refusal of the hours, then the data check and leaving.
    hours_refusals = [("0", "错误：请输入1~24之间的数字！"), ("25", "错误：请输入1~24之间的数字！"),
                      ("24 ", "错误：请输入数字！"), ("1" * 17, "错误：输入长度不能超过16位！"),
                      ("", "错误：输入不能为空！"), ("99999999999", "错误：请输入1~24之间的数字！")]
    ask_hours = P("请输入创建时间(1-24小时)")
    confirm = P("\x1b[31m输入yes确定no取消 exit【退出创建节点】\x1b[0m")
    check_box = (top("数据核实") + "\t\t\t\t│地区：hk\t\t\t\t│\r\n\t\t\t\t│关闭时间：024 小时\t│\r\n" + BOTTOM + "\r\n")
    menu = LTUPRO_BOX + P("请输入命令或编号")
    c.step(["ltupro", "CJJD", "1", "hk"] + [h for h, _ in hours_refusals] + ["024", "exit"],
           menu * 2 + "地区: hk 香港\r\n" + P("请输入地区ID") + ask_hours
           + "".join(msg + "\r\n" + ask_hours for _, msg in hours_refusals) + check_box + confirm + P("ltupro"))
    c.step(["ltupro", "1", "hk", "2"], ends_with=confirm)
    c.step("no", "地区: hk 香港\r\n" + P("请输入地区ID"))  # asked anew from the region list
    c.step(["hk", "3", "YES"], ends_with=menu)
    c.step("3", P("ltupro"))
    c.step(["ltupro", "wlwl"], menu + fallback_box("节点列表") + P("ltupro"))

    # Pages opened in the browser.
    c.step("jc", "已打开使用教程\r\n" + P("jc"))
    c.step("qq", fallback_box("获取失败") + "访问成功\r\n" + P("qq"))
    c.step("dkgw", "访问成功\r\n" + P("dkgw"))
    c.step("zxzz", "访问成功\r\n" + P("zxzz"))
    deadline = time.monotonic() + 20
    wanted = [web.base_url + "/service/update/jc.php", "https://www.lantu.example/community/",
              "https://www.lantu.example/", web.base_url + "/service/301/mfzz.php"]
    while time.monotonic() < deadline:
        opened = browser[1].read_text().split() if browser[1].exists() else []
        if all(url in opened for url in wanted):
            break
        time.sleep(0.2)
    assert all(url in opened for url in wanted), opened


def test_lan_menu(ready, api):
    c = ready()
    menu = LAN_BOX + P("请输入命令或编号")
    # wine runs programs as administrator, so the menu opens.
    c.step(["lan", "Exit", "CJWL"], ends_with=menu * 3)
    ask = P("\x1b[31m请输入网络密码\x1b[0m")
    c.step(["3", "net1", "", "x" * 17, "六个中文字符", "p" * 16],
           P("\x1b[31m请输入需要加入的网络名\x1b[0m") + ask + ("注意：密码不可以为空或长度超过16位\r\n" + ask) * 3
           + top("数据核实") + "\t\t\t\t│网络名：net1\t│\r\n\t\t\t\t│网络密码：" + "p" * 16 + "\t\t\t\t\t│\r\n"
           + BOTTOM + P("\x1b[31m输入yes确定no取消 exit【退出加入网络】\x1b[0m"))
    c.step("exit", P("lan"))
    c.step(["lan", "1"], ends_with=menu + fallback_box("节点列表") + P("lan"))
    c.step(["lan", "2"], ends_with=menu + fallback_box("网络列表") + P("lan"))
    c.step(["lan", "tcwl", "5"], ends_with=menu + "没有运行的网络\r\n" + menu + "没有运行的网络\r\n" + P("lan"))
    assert api.requests_for("lan_model") == []
    # The end of input inside a menu ends the client as exit does.
    c.step("lan", ends_with=menu)
    assert c.client.wait() == 0


def test_typed_lines_that_cannot_be_used_are_refused(ready, api, web, client_folder, console_env):
    web.pages[REGION_PAGE] = region_page
    c = ready(env=dict(console_env, LTU_TIME_SCALE="0.02"))
    big = "x" * (1 << 20)
    c.step(big, RED_UNKNOWN % big + P(big), timeout=60)
    out = c.step(b"\xff\xfeAB", ends_with="\r\n" + P("\ufffd\ufffdab"))
    assert c.output_since(0).count(b"\x1b[31m\xe4\xbd\xa0\xe8\xbe\x93\xe5\x85\xa5\xe7\x9a\x84'\xff\xfeab'") == 1, out

    # Texts that would go to the service must be UTF-8: refused, nothing sent, no crash.
    mark = api.mark()
    c.step([b"start", b"\xff"], P("请输入隧道名") + TYPED_TEXT_REFUSAL + P("start"))
    c.step([b"stop", b"\xc0\xaf"], P("请输入隧道名") + TYPED_TEXT_REFUSAL + P("stop"))
    c.step([b"email", b"a\xff@qq.com"], P("请输入你的邮箱[QQ邮箱或网易邮箱]") + TYPED_TEXT_REFUSAL + P("email"))
    c.step([b"node", b"1.2.3.\xff"], ends_with=TYPED_TEXT_REFUSAL + P("node"))
    c.step([b"port", b"\xff"], P("请输入端口") + "端口号无效，修改失败\r\n" + P("port"))
    c.step([b"wyzz", b"\xff1", "9" * 100000, "exit"],
           P("请输入赞助金额") + ("无效的金额，请重新输入【exit 退出赞助】\r\n" + P("请输入赞助金额")) * 2 + P("wyzz"))
    c.step([b"ltupro", b"1", b"\xff"], ends_with=P("请输入地区ID") + TYPED_TEXT_REFUSAL + P("ltupro"))
    out = c.step([b"ltupro", b"1", b"hk", "9" * 100000, b"\xff", b"024", b"exit"],
                 ends_with=P("\x1b[31m输入yes确定no取消 exit【退出创建节点】\x1b[0m") + P("ltupro"))
    assert "错误：输入长度不能超过16位！\r\n" in out and "错误：请输入数字！\r\n" in out
    # 300 digits of a port are text like any other: no range check, no crash.
    c.step(["port", "9" * 300])
    assert api.requests_for("modify_tunnel_information")[-1]["value"] == "9" * 300
    assert [r for r in api.requests[mark:] if r.get("action") not in ("Send_heartbeat_packet",
                                                                        "modify_tunnel_information")] == []
    # The heartbeat still runs with the tunnel name it had.
    mark = api.mark()
    assert api.wait_for_request("Send_heartbeat_packet", since=mark, timeout=60)["users_tunnel"] == "mc"

    # reboot when config.ini cannot be removed: the failure on standard error, the loop goes on.
    (client_folder / "config.ini").unlink()
    err = c.client.mark("stderr")
    c.step("reboot", P("reboot"))
    assert c.client.wait_for_output("删除配置文件失败: ", stream="stderr", since=err)
    assert c.client.wait() == 0  # end of input ends the client


def processes_with(marker: str) -> dict[int, bytes]:
    """Linux pid -> command line of the processes whose environment holds the marker."""
    found = {}
    for proc in Path("/proc").iterdir():
        if proc.name.isdigit():
            try:
                if marker.encode() in (proc / "environ").read_bytes():
                    found[int(proc.name)] = (proc / "cmdline").read_bytes()
            except OSError:
                pass
    return found


def marked_env(env: dict[str, str]) -> tuple[dict[str, str], str]:
    value = uuid.uuid4().hex
    return dict(env, LTU_E2E_CONSOLE=value), "LTU_E2E_CONSOLE=" + value


def test_start_stop_login_and_web(ready, api, web, client_folder, console_env):
    from console_http import prepare_folder, request
    prepare_folder(client_folder, ui="cmd")
    node = Node()
    web.pages[PING_PAGE] = f"node_ip:127.0.0.1&node_port:{node.port}&"
    web.pages["/service/node/node_update.php"] = {"code": "0", "msg": "127.0.0.1"}
    c = ready(env=dict(console_env, LTU_TIME_SCALE="0.02"), autoupdate_node="true")

    # The service proposes the node the tunnel has: nothing is moved; the node answers: it starts.
    mark, web_mark = c.client.mark(), web.mark()
    c.client.send("START")
    c.client.send("mc")
    assert c.client.wait_for_output("启动隧道成功\r\n", since=mark), c.client.stdout[-3000:]
    assert c.client.wait_for_output("映射地址：\x1b[42;37m127.0.0.1:30001\x1b[0m\r\n映射本地端口：25565\r\n", since=mark)
    out = c.output_since(mark).decode()
    assert out.startswith(P("请输入隧道名") + "启动中...\r\n" + top("节点检测")), out
    update = web.wait_for_request("/service/node/node_update.php", since=web_mark)
    assert query_of(update) == {"users_id": "1001", "Tunnel_name": "mc"}
    assert api.requests_for("modify_frp_tunnel") == []
    assert api.requests_for("get_frp_node_config")[-1]["user_tunnel"] == "mc"
    c.step(["stop", "mc"], ends_with="已停止隧道: mc\r\n" + P("stop"))

    # The node does not answer: the tunnel is moved to the proposed node and not started.
    node.close()
    web.pages["/service/node/node_update.php"] = {"code": "0", "msg": "10.0.0.9"}
    api_mark = api.mark()
    out = c.step(["start2", "mc"])
    assert " 无法使用" in out and out.count("\x1b[32m正在自动更新节点\x1b[0m\r\n") == 2
    moves = [r for r in api.requests[api_mark:] if r["action"] == "modify_frp_tunnel"]
    assert [(r["node_ip"], r["user_tunnel"]) for r in moves] == [("10.0.0.9", "mc")] * 2
    assert len(api.requests_for("get_frp_node_config")) == 1

    # web serves the web console beside the prompt.
    mark = c.client.mark()
    c.client.send("web")
    assert c.client.wait_for_output("访问IP地址: http://127.0.0.1:5588", since=mark)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        try:
            if request("/", timeout=2).status == 200:
                break
        except OSError:
            time.sleep(0.2)
    else:
        pytest.fail("the web console did not come up: " + c.client.stderr)

    # login: the saved key goes, the link is closed and the heartbeat brings it back.
    # The heartbeat's reconnect line may come before or after the prompt, so what is waited for is
    # the prompt anywhere in the output and the new handshake.
    handshakes = len(api.handshakes)
    mark = c.client.mark()
    c.client.send("login")
    deadline = time.monotonic() + 30
    out = ""
    while time.monotonic() < deadline:
        out = c.output_since(mark).decode("utf-8", "replace")
        if BOTTOM + P("login") in out and len(api.handshakes) > handshakes:
            break
        time.sleep(0.1)
    assert BOTTOM + P("login") in out, out
    assert out.startswith("没有运行的隧道\r\n"), out
    assert not (client_folder / "lib" / "key").exists()
    assert len(api.handshakes) > handshakes
    c.client.send("exit")
    assert c.client.wait() == 0


def test_reboot_removes_the_settings_and_starts_a_new_client(ready, client_folder, console_env, monkeypatch):
    # The client runs from its own folder, as installed, so the new start finds it there.
    exe = client_folder / conftest.CLIENT_EXE.name
    exe.write_bytes(conftest.CLIENT_EXE.read_bytes())
    monkeypatch.setattr(conftest, "CLIENT_EXE", exe)
    # The new client signs in with the saved key and serves the web console from web\ (ui "gui",
    # the default, without a window here): it keeps running.
    from console_http import MARKER, prepare_folder, request, wait_for_closed_connections
    prepare_folder(client_folder, ui="cmd")
    served = uuid.uuid4().hex.encode()
    (client_folder / "web" / MARKER).write_bytes(served)

    def serves_marker() -> bool:
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            try:
                if request("/" + MARKER, timeout=2).body == served:
                    return True
            except OSError:
                pass
            time.sleep(0.2)
        return False

    env, marker = marked_env(console_env)
    c = ready(env=env)
    old = set(processes_with(marker))
    c.client.send("reboot")
    assert c.client.wait(30) == 0
    assert c.client.stdout.endswith(P() + "删除配置文件成功\r\n")

    def new_clients() -> set[int]:
        return {pid for pid, cmd in processes_with(marker).items()
                if pid not in old and "岚途客户端.exe".encode() in cmd}

    try:
        deadline = time.monotonic() + 30
        config = client_folder / "config.ini"
        while time.monotonic() < deadline and not (config.exists() and b"ui=gui" in config.read_bytes()):
            time.sleep(0.2)
        assert b"ui=gui" in config.read_bytes()  # the new client wrote the defaults
        # It keeps running: it serves the web console from its folder.
        assert serves_marker(), "the new client serves no web console"
        assert new_clients(), "no new client runs"
    finally:
        wait_for_closed_connections()
        for pid in new_clients():
            os.kill(pid, signal.SIGKILL)
