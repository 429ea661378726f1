"""The console's orders that reach the service and start things, under wine against the stand-in:
networks created and joined from the LAN menu (with EasyTier's daemon stand-in in lib\\), personal
nodes ordered, the e-mail binding with its verification code, the update command, and a tunnel
start that cannot write lib\\frp.exe."""
from __future__ import annotations

import shutil
from pathlib import Path

import pytest

import conftest
from conftest import save_key, write_config
from console_http import browser, console_env  # noqa: F401  (fixtures)
from ltu_service import UPDATE_PAGE, Fault, easytier_config, lan_model_reply, login_reply, offer_client_update
from test_console import (BOTTOM, LAN_BOX, LTUPRO_BOX, PING_PAGE, REGION_PAGE, Console, Node, P,  # noqa: F401
                          marked_env, ready, region_page)
from test_networks import CLI, CORE, daemons, wait_until
from test_update_checks import assert_replaced_and_started_again, installed  # noqa: F401  (fixture)
from test_updater import CLIENT, NEW_CLIENT, make_zip

FAST = {"LTU_TIME_SCALE": "0.02"}  # heartbeats and the client's own pauses at a fiftieth
LAN_NODE_PAGE = "/service/users/users_lan_node.php"
LAN_MENU = LAN_BOX + P("请输入命令或编号")
LAN_CONFIRM = P("\x1b[31m输入yes确定no取消 exit【退出加入网络】\x1b[0m")
NODE_MENU = LTUPRO_BOX + P("请输入命令或编号")
NODE_CONFIRM = P("\x1b[31m输入yes确定no取消 exit【退出创建节点】\x1b[0m")
ASK_EMAIL = P("请输入你的邮箱[QQ邮箱或网易邮箱]")
ASK_CODE = P("请输入验证码")


def red(text: str) -> str:
    return "\x1b[31m" + text + "\x1b[0m\r\n"


def green(text: str) -> str:
    return "\x1b[32m" + text + "\x1b[0m\r\n"


def yellow(text: str) -> str:
    return "\x1b[33m" + text + "\x1b[0m\r\n"


def request_of(api, action: str, since: int) -> dict:
    request = api.wait_for_request(action, since=since, timeout=10)
    assert request is not None, f"no {action} request"
    return request


def heartbeats(api, since: int) -> list[dict]:
    return [r for r in api.requests[since:] if r.get("action") == "Send_heartbeat_packet"]


@pytest.fixture
def easytier_lib(client_folder, tmp_path, console_env):
    """EasyTier's daemon and command-line stand-ins in lib\\; the environment logs each daemon
    start and marks the processes of this test."""
    (client_folder / "lib").mkdir(exist_ok=True)
    shutil.copyfile(CORE, client_folder / "lib" / "easytier-core.exe")
    shutil.copyfile(CLI, client_folder / "lib" / "easytier-cli.exe")
    starts = tmp_path / "core-starts.log"
    env, marker = marked_env(dict(console_env, LTU_EASYTIER_STANDIN_LOG=str(starts)))
    return env, marker, starts


def daemon_starts(log: Path) -> list[str]:
    """The command lines of the daemon's network starts (the version checks left out)."""
    lines = log.read_text(encoding="utf-8").splitlines() if log.exists() else []
    return [line.split("\t")[0] for line in lines if not line.split("\t")[0].endswith(" -V")]


def test_lan_menu_creates_and_joins_networks(ready, api, web, client_folder, easytier_lib):
    env, marker, starts = easytier_lib
    web.pages[LAN_NODE_PAGE] = "可创建网络的节点: 10.0.0.1"
    c = ready(env=dict(env, **FAST))
    c.step("lan", ends_with=LAN_MENU)
    toml = client_folder / "lib" / "easytier.toml"
    # (menu item, the two answers, the service's reply, what is printed before the menu, the
    # request's value, the network whose daemon starts or None)
    orders = [
        ("cjwl", "10.9.9.9", "pw1", None, yellow("网络名：1001"), "Create_a_network", "1001"),
        ("3", "net-b", "pw2", None, "", "Join_the_network", "net-b"),
        ("1", "10.0.0.1", "pw3", {"code": "7", "msg": "节点已满"}, red("节点已满"), "Create_a_network", None),
        ("jrwl", "net-c", "pw4", {"code": "5", "msg": "密码错误"}, red("密码错误"), "Join_the_network", None),
        # The console reads the code as text: "0" as a string starts the daemon too.
        ("jrwl", "net-t", "pw5", {"code": "0", "msg": "加入网络成功", "config": easytier_config("net-t", "pw5")}, "",
         "Join_the_network", "net-t"),
        # A withdrawn key logs the user out (the saved key goes, tunnels stop); the menu goes on.
        ("cjwl", "10.0.0.2", "pw6", {"code": "-2", "msg": "登录已失效"}, red("登录已失效"), "Create_a_network", None),
    ]
    for item, value, password, reply, printed, mode, network in orders:
        api.replies.pop("lan_model", None)
        if reply is not None:
            api.replies["lan_model"] = reply
        c.step([item, value, password], ends_with=LAN_CONFIRM)
        mark, api_mark, started = c.client.mark(), api.mark(), len(daemon_starts(starts))
        c.client.send("yes")
        assert c.client.wait_for_output(LAN_MENU, since=mark, timeout=60), c.output_since(mark)
        out = c.output_since(mark).decode()
        assert out.startswith(printed), (item, out)
        answer = reply or lan_model_reply({"mode": mode, "value": value, "value2": password})
        if str(answer["code"]) == "0":  # a confirmed order prints no msg of the service's
            assert answer["msg"] not in out, (item, out)
        assert request_of(api, "lan_model", api_mark) == {
            "action": "lan_model", "mode": mode, "user_temp_key": "e2e-key", "value": value, "value2": password}
        if network is None:
            assert len(daemon_starts(starts)) == started, item
            continue
        # One daemon runs the configuration that the service handed out, under the network's name.
        assert toml.read_bytes().decode().count(f'network_name = "{network}"') == 1
        new = daemon_starts(starts)[started:]
        assert len(new) == 1 and new[0].endswith("lib\\easytier-core.exe -c lib\\easytier.toml"), new
        log = client_folder / "logs" / f"easytier_{network}.log"
        assert wait_until(lambda: log.exists() and b"new peer added" in log.read_bytes()), network
    # The last order's logout.
    assert not (client_folder / "lib" / "key").exists()
    assert "没有运行的隧道\r\n" in c.output_since(mark).decode()
    assert c.client.wait_for_output("心跳线程: 重连服务器成功!\r\n", since=mark, timeout=30)  # the link is back
    # A created network is named after the user's id, never after the node typed.
    assert sorted(p.name for p in (client_folder / "logs").iterdir()) == [
        "easytier_1001.log", "easytier_net-b.log", "easytier_net-t.log"]
    assert len(daemons(marker)) == 3

    # Leaving at a confirmation keeps the networks; leaving the menu ends every daemon.
    c.step(["1", "10.0.0.3", "pw7"], ends_with=LAN_CONFIRM)
    c.step("exit", P("lan"))
    assert len(daemons(marker)) == 3
    c.step(["lan", "5"], ends_with=LAN_MENU + "已停止所有网络\r\n" + P("lan"))
    assert wait_until(lambda: not daemons(marker), 15)
    c.client.send("exit")
    assert c.client.wait() == 0


def test_personal_node_orders_send_region_and_hours_as_typed(ready, api, web):
    web.pages[REGION_PAGE] = region_page
    c = ready()
    c.step("ltupro", ends_with=NODE_MENU)
    deploying = yellow("节点部署中 预计 1~3分钟")
    # (region, hours, confirmation, the service's reply, what is printed after the progress line)
    orders = [
        ("hk", "024", "YES", None, yellow("节点部署成功")),
        ("", "1", "yes", None, yellow("节点部署成功")),
        ("us-west", "24", "yes", {"code": "3", "msg": "余额不足"}, red("余额不足")),
    ]
    for region, hours, answer, reply, printed in orders:
        api.replies.pop("ltupro_mode", None)
        if reply is not None:
            api.replies["ltupro_mode"] = reply
        c.step(["1", region, hours], ends_with=NODE_CONFIRM)
        api_mark = api.mark()
        c.step(answer, deploying + printed + NODE_MENU)
        assert request_of(api, "ltupro_mode", api_mark) == {
            "action": "ltupro_mode", "mode": "Create_a_node", "user_temp_key": "e2e-key", "value": region,
            "value2": hours}
    c.step("exit", P("ltupro"))
    assert len(api.requests_for("ltupro_mode")) == len(orders)


def test_email_offer_and_command_send_the_address_and_the_code(run_client, client_folder, console_env, api):
    api.replies["temp_login"] = login_reply(users_email="")
    write_config(client_folder)
    save_key(client_folder)
    client = run_client(env=dict(console_env, **FAST), keep_stdin=True)
    offer = (red("检测到你没有绑定邮箱，绑定邮箱可以有几率解除限速") + red("输入[yes]进行邮箱绑定 输入[no]取消绑定")
             + P("请输入yes或no"))
    assert client.wait_for_output(BOTTOM + offer, timeout=60), client.stdout + client.stderr
    c = Console(client)

    # The offer's yes: the address, then the code typed at the action's own prompt.
    mark = api.mark()
    c.step(["yes", "me@qq.com", "123456"], ASK_EMAIL + green("验证码已发送") + ASK_CODE + green("邮箱绑定成功") + P())
    assert api.requests[mark:mark + 2] == [
        {"action": "bind_email", "user_email": "me@qq.com", "user_temp_key": "e2e-key"},
        {"action": "bind_email:raw", "raw": b"123456"}]  # the code alone, without a line end

    # The command email: (address, first reply, code typed or None, reply to the code, printed)
    cases = [
        ("a@163.com", None, "654321", None, green("验证码已发送") + ASK_CODE + green("邮箱绑定成功")),
        ("b@163.com", None, "000000", {"code": "1", "msg": "验证码错误"},
         green("验证码已发送") + ASK_CODE + red("验证码错误")),
        # No answer to the code within 6 s: the first answer's message again, in red.
        ("e@163.com", None, "111111", Fault("silent"), green("验证码已发送") + ASK_CODE + red("验证码已发送")),
        ("c@163.com", {"code": "1", "msg": "邮箱格式错误"}, None, None, red("邮箱格式错误")),
        # A withdrawn key is only shown: no logout, lib\key stays.
        ("d@163.com", {"code": "-2", "msg": "登录已失效"}, None, None, red("登录已失效")),
    ]
    for address, first, code, second, printed in cases:
        for action, reply in (("bind_email", first), ("bind_email:raw", second)):
            api.replies.pop(action, None)
            if reply is not None:
                api.replies[action] = reply
        mark = api.mark()
        c.step(["email", address] + ([code] if code else []), ASK_EMAIL + printed + P("email"))
        sent = [r for r in api.requests[mark:] if r["action"].startswith("bind_email")]
        assert sent == [{"action": "bind_email", "user_email": address, "user_temp_key": "e2e-key"}] + (
            [{"action": "bind_email:raw", "raw": code.encode()}] if code else []), address
    assert (client_folder / "lib" / "key").exists()
    # The link is free again: the heartbeat goes on.
    mark = api.mark()
    assert api.wait_for_request("Send_heartbeat_packet", since=mark, timeout=30)
    client.send("exit")
    assert client.wait() == 0


def test_update_command_reports_or_installs_what_the_service_offers(ready, web, client_folder, console_env):
    c = ready(env=dict(console_env, **FAST))
    update_exe = client_folder / "update.exe"
    latest = green("当前为最新版本")
    # (what the update page answers, what the command prints, whether update.exe is written)
    answers = [
        ({"version": "1.5.6", "update_log": "", "update_address": "", "forced_update": "false"}, latest, False),
        ({"version": "1.5.5", "update_log": "旧", "update_address": "", "forced_update": "true"}, latest, False),
        ({"update_log": "无版本"}, latest, False),
        ((500, "<html><body>error</body></html>", "text/html"), "\x1b[41;37m检查更新失败，请检查网络连接。\x1b[0m\r\n",
         False),
        ("offer", "\x1b[41;37m请注意更新 最新版本：1.6\x1b[0m\r\n修复若干问题\r\n", True),
        # Forced: installed at once; a package that cannot be fetched leaves the client running,
        # and the next update may try again.
        ("forced", "\x1b[41;37m强制更新 版本：1.6.0\x1b[0m\r\n安全更新\r\n正在下载程序更新包\r\n下载更新包失败了\r\n", True),
        ("forced", "\x1b[41;37m强制更新 版本：1.6.0\x1b[0m\r\n安全更新\r\n正在下载程序更新包\r\n下载更新包失败了\r\n", True),
        # update.exe cannot be written (a folder in its place): said, and the notice still comes.
        ("blocked", "请使用管理员身份运行程序\r\n\x1b[41;37m请注意更新 最新版本：1.6\x1b[0m\r\n修复若干问题\r\n", None),
    ]
    for answer, printed, writes_updater in answers:
        if answer in ("offer", "blocked"):
            offer_client_update(web, "1.6", None, update_log="修复若干问题")
        elif answer == "forced":
            offer_client_update(web, "1.6.0", None, update_log="安全更新", forced=True)
        else:
            web.pages[UPDATE_PAGE] = answer
        if update_exe.exists():
            update_exe.unlink()
        if writes_updater is None:
            update_exe.mkdir()
        mark, err = web.mark(), c.client.mark("stderr")
        c.step("update", printed + P("update"))
        assert web.wait_for_request(UPDATE_PAGE, since=mark, timeout=1), answer
        if writes_updater is None:
            assert c.client.wait_for_output("无法创建临时文件。\r\n", stream="stderr", since=err)
            assert update_exe.is_dir()
            continue
        assert update_exe.exists() == writes_updater, answer
        if writes_updater:
            assert update_exe.read_bytes() == conftest.UPDATER_EXE.read_bytes()
    c.client.send("exit")
    assert c.client.wait() == 0


def test_update_command_installs_a_forced_update_and_ends_the_client(run_client, client_folder, installed, web,
                                                                      tmp_path):
    client = run_client(env=installed, exe=client_folder / CLIENT, keep_stdin=True)
    assert client.wait_for_output(BOTTOM + P(), timeout=60), client.stdout + client.stderr
    offer_client_update(web, "1.6.0", make_zip({CLIENT: NEW_CLIENT}), update_log="安全更新", forced=True)
    client.send("update")
    assert client.wait(120) == 0, client.stdout + client.stderr
    assert client.stdout.endswith(P() + "\x1b[41;37m强制更新 版本：1.6.0\x1b[0m\r\n安全更新\r\n正在下载程序更新包\r\n")
    assert_replaced_and_started_again(client_folder, tmp_path)


def test_start_when_lib_frp_exe_cannot_be_rewritten(ready, api, web, client_folder, console_env):
    node = Node()
    web.pages[PING_PAGE] = f"node_ip:127.0.0.1&node_port:{node.port}&"
    c = ready(env=dict(console_env, **FAST))
    frp_exe = client_folder / "lib" / "frp.exe"
    c.step(["start", "mc"], ends_with="启动隧道成功\r\n" + P("start"))

    def folder_in_its_place() -> None:
        frp_exe.unlink()
        frp_exe.mkdir()

    # (what keeps the file from being written, the tunnel name typed)
    blockers = [(lambda: None, "while-mc-runs"), (folder_in_its_place, "a-folder-in-its-place")]
    for block, name in blockers:
        block()
        api_mark, web_mark, err = api.mark(), web.mark(), c.client.mark("stderr")
        c.step(["start", name], P("请输入隧道名") + "启动中...\r\n请使用管理员身份运行程序\r\n启动失败...\r\n" + P("start"))
        assert c.client.wait_for_output("无法创建临时文件。\r\n", stream="stderr", since=err), name
        # Nothing was started or asked for; the name typed is the current tunnel from now on.
        assert not web.wait_for_request(PING_PAGE, since=web_mark, timeout=0.1), name
        assert wait_until(lambda: any(r["users_tunnel"] == name for r in heartbeats(api, api_mark)), 30), name
        assert len(api.requests_for("get_frp_node_config")) == 1  # mc's
    c.step(["stop", "mc"], ends_with="已停止隧道: mc\r\n" + P("stop"))
    c.client.send("exit")
    assert c.client.wait() == 0
    node.close()
