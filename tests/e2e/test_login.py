"""The console login menu of the real client under wine, and the keys it refuses."""
from __future__ import annotations

from conftest import prompt, save_key, write_config
from ltu_service import login_reply

NOTICE = "/service/Notice/Notice.php"
MENU = (
    "\t\t\t\t╭─────────────────欢迎使用岚途────────────────╮\r\n"
    "\t\t\t\t│\t\x1b[31m 编号\x1b[0m\t\x1b[31m 命令\x1b[0m\t\t\x1b[32m说明\x1b[0m\t\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [1]\x1b[0m\t\x1b[31m qq\x1b[0m\t\t\x1b[32mQQ登录\x1b[0m\t\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [2]\x1b[0m\t\x1b[31m key\x1b[0m\t\t\x1b[32m密钥登录\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [3]\x1b[0m\t\x1b[31m jc\x1b[0m\t\t\x1b[32m查看教程\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [4]\x1b[0m\t\x1b[31m update\x1b[0m\t\t\x1b[32m更新程序\x1b[0m\t│\r\n"
    "\t\t\t\t│\t\x1b[31m [5]\x1b[0m\t\x1b[31m exit\x1b[0m\t\t\x1b[32m退出登录\x1b[0m\t│\r\n"
    "\t\t\t\t╰───────────────────────────────────────────────╯\r\n"
)
MENU_PROMPT = prompt("登入系统", "请输入命令或编号")
KEY_PROMPT = prompt("登入系统", "请输入临时密钥")
NOT_UTF8 = "\x1b[31m临时密钥含有无效字符，请检查后重新输入。\x1b[0m"


def test_menu_without_a_key_then_a_typed_key_logs_in(run_client, client_folder, api, web):
    web.pages[NOTICE] = "今日公告"
    write_config(client_folder)
    client = run_client(keep_stdin=True)
    assert client.wait_for_output(MENU_PROMPT), client.stdout

    out = client.stdout
    banner_at = out.index("#" * 119)
    banner = out[banner_at:].split("\r\n")[:18]
    assert len(banner) == 18 and banner[16:] == ["", ""]
    for line in banner[:16]:
        assert len(line) == 119 and set(line) <= {"#", " "}, repr(line)
    assert out[banner_at:].split("\r\n", 18)[18] == MENU + "今日公告\r\n" + MENU_PROMPT

    for wrong in ["Key", "", "key "]:
        mark = client.mark()
        client.send(wrong)
        assert client.wait_for_output("无效选择\r\n" + MENU + "今日公告\r\n" + MENU_PROMPT, since=mark), wrong

    client.send("2")
    assert client.wait_for_output(KEY_PROMPT)
    client.send("typed-key")
    assert client.wait_for_output(prompt("测试用户")), client.stdout
    assert api.requests_for("temp_login")[-1]["user_temp_key"] == "typed-key"
    assert (client_folder / "lib" / "key").read_bytes() == b"typed-key"
    client.send("exit")
    assert client.wait() == 0


def test_menu_shows_refusals_and_takes_only_code_0_as_a_login(run_client, client_folder, api, fast_env):
    api.replies["temp_login"] = [login_reply("-2", "密钥不存在"), login_reply("7", "请稍后再试"), login_reply("1", "拒绝")]
    write_config(client_folder)
    client = run_client(env=fast_env, keep_stdin=True)
    assert client.wait_for_output(MENU_PROMPT)

    def refused(key, *shown):
        mark = client.mark()
        client.send("key")
        assert client.wait_for_output(KEY_PROMPT, since=mark)
        client.send(key)
        expected = KEY_PROMPT + "".join(line + "\r\n" for line in shown) + MENU + MENU_PROMPT
        assert client.wait_for_output(expected, since=mark), client.stdout

    refused("k1", "登入失败", "\x1b[31m密钥不存在\x1b[0m")
    assert not (client_folder / "lib" / "key").exists()  # "-2" deletes it
    refused(b"\xff\xfe-bad", NOT_UTF8)
    assert not (client_folder / "lib" / "key").exists()
    refused("k2", "登入失败", "\x1b[31m请稍后再试\x1b[0m")

    # The service goes away and comes back: the link is brought back without a key.
    mark = client.mark()
    api.drop_connections()
    assert client.wait_for_output("心跳线程: 重连服务器成功!\r\n", since=mark)
    client.send("key")
    client.send("k3")
    assert client.wait_for_output("登入失败\r\n", since=mark), client.stdout
    # Code "1": the client ends.
    assert client.wait(30) == 0
    assert [r["user_temp_key"] for r in api.requests_for("temp_login")] == ["k1", "k2", "k3"]
    assert prompt("测试用户") not in client.stdout


def test_saved_key_that_is_not_utf8_is_refused_and_nothing_is_sent(run_client, client_folder, api, fast_env):
    write_config(client_folder)
    save_key(client_folder, b"\xff\xfe-bad")
    client = run_client(env=fast_env)
    assert client.wait(30) == 0
    assert NOT_UTF8 + "\r\n临时密钥无效，请重新登录。\r\n" in client.stdout
    assert MENU_PROMPT in client.stdout
    assert api.requests == []  # neither a login nor a beat with the key
