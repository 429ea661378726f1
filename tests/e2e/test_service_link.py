"""The service link of the real client under wine: connect, handshake, login with the saved key,
and what the client does when the service refuses, stays silent or asks for a newer client."""
from __future__ import annotations

import json
import re
import socket
import threading
import time

from conftest import API_KEY, API_SUFFIX, prompt, save_key, write_config
from console_http import bearer, request
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)
from desktop import wait_for
from ltu_service import Fault, login_reply


def test_handshake_and_login_with_a_saved_key(run_client, client_folder, api):
    api.challenge = bytes([0x0A, 0xFF])
    api.replies["temp_login"] = login_reply(users_name="岚途玩家", users_email="")
    write_config(client_folder)
    save_key(client_folder, "saved-key")
    client = run_client(keep_stdin=True)

    # The profile of the answer is in place: the console's prompt shows the user's name, at the
    # e-mail offer, since the answer names no address.
    assert client.wait_for_output(prompt("岚途玩家", "请输入yes或no")), client.stdout + client.stderr
    hs = api.handshakes[0]
    assert hs["message"] == b"connect:" + API_KEY.encode() and len(hs["message"]) == 55
    assert hs["answer"] == b"a" + API_SUFFIX.encode() + b"ff" + API_SUFFIX.encode()
    assert hs["answer_ok"]
    assert api.request_texts[0] == b'{"action":"temp_login","user_temp_key":"saved-key"}'
    assert (client_folder / "lib" / "key").read_bytes() == b"saved-key"
    assert "临时密钥无效" not in client.stdout
    client.send("exit")
    assert client.wait() == 0
    assert client.stderr == ""


def test_passno_ends_the_attempt_series_and_the_next_beat_connects(run_client, client_folder, api):
    api.passno = True
    write_config(client_folder)
    save_key(client_folder)
    client = run_client(keep_stdin=True)
    # One "passno": one update attempt, one failed handshake, and no further attempt in the series:
    # the login finds no link.
    assert client.wait_for_output("临时密钥无效，请重新登录。", timeout=30), client.stdout + client.stderr
    assert client.stdout.count("服务器要求更新客户端") == 1
    assert client.stderr.count("API密钥认证失败") == 1
    assert "重连尝试" not in client.stderr and "已达到最大尝试次数" not in client.stderr
    assert len(api.handshakes) == 1
    assert api.requests == []
    # The key stays held, so the heartbeat's next beat brings the link back.
    api.passno = False
    assert client.wait_for_output("心跳线程: 重连服务器成功!", timeout=30), client.stdout + client.stderr
    assert api.wait_for_request("Send_heartbeat_packet")
    assert api.handshakes[-1]["answer_ok"]
    client.send("exit")
    assert client.wait() == 0


def free_port() -> int:
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def test_refused_port_gives_sixteen_counted_attempts_then_goes_on(run_client, client_folder, fast_env):
    write_config(client_folder)
    client = run_client(env=dict(fast_env, LTU_API_PORT=str(free_port())))
    assert client.wait(120) == 0  # start-up goes on: no key, the login menu, end of input
    lines = client.stderr.splitlines()
    expected = []
    for n in range(1, 17):
        expected += ["连接错误: 10061", "重连尝试 %d / 16" % n]
    expected.append("已达到最大尝试次数，让我们相信一下服务端，继续重连")
    assert lines[:33] == expected, client.stderr
    assert "欢迎使用岚途" in client.stdout


def test_silent_server_releases_the_handshake_within_ten_seconds(run_client, client_folder, api):
    api.handshake_silent = True
    write_config(client_folder)
    save_key(client_folder)
    client = run_client(keep_stdin=True)
    assert api.wait_for_handshakes(1, timeout=30)
    began = api.handshakes[0]["at"]  # when the stand-in had it, however late this test looks
    api.handshake_silent = False  # the next attempt is answered
    assert client.wait_for_output("API密钥认证失败", timeout=20, stream="stderr"), client.stderr
    waited = time.monotonic() - began
    assert 8.5 <= waited <= 19, waited  # ten seconds, and less than twice that on a busy machine
    assert "接收API响应失败，错误代码: 10060" in client.stderr
    assert client.wait_for_output(prompt("测试用户"), timeout=30), client.stdout + client.stderr
    client.send("exit")
    assert client.wait() == 0


def test_silent_login_answer_gives_up_within_ten_seconds(run_client, client_folder, api):
    api.replies["temp_login"] = [Fault("silent"), login_reply()]
    write_config(client_folder)
    save_key(client_folder)
    client = run_client()
    login = api.wait_for_request("temp_login", timeout=30)
    assert login
    began = next(at for at, r in zip(api.request_times, api.requests) if r is login)
    assert client.wait_for_output("临时密钥无效，请重新登录。", timeout=20)
    assert 8.5 <= time.monotonic() - began <= 19
    assert client.wait(30) == 0  # the login menu, then the end of input


def test_login_answer_without_data_ends_the_client_after_an_update_attempt(run_client, client_folder, api,
                                                                            fast_env):
    api.replies["temp_login"] = {"code": "0", "msg": "ok"}
    write_config(client_folder)
    save_key(client_folder)
    client = run_client(env=fast_env, keep_stdin=True)
    assert client.wait(30) == 0
    assert "错误: 服务器响应为空" in client.stderr
    assert re.search(r"登录信息不完整，登录失败。\r\n准备更新客户端\r\n", client.stdout), client.stdout
    assert prompt("测试用户") not in client.stdout


def json_code(body: bytes):
    try:
        value = json.loads(body)
    except ValueError:
        return None
    return value.get("code") if isinstance(value, dict) else None


def test_the_link_comes_back_after_an_outage_while_a_page_keeps_asking(folder, start, api, console_env):
    """Four pollers ask for the tunnel list twice a second, as open pages do, while the service is
    away and when it comes back: the reconnect's handshake always speaks first on a new connection
    and the link is proven soon after the service's return."""
    save_key(folder, "outage-key")
    client = start(dict(console_env, LTU_TIME_SCALE="0.5"))
    assert api.wait_for_request("temp_login", timeout=30)
    token = request("/temp_key_login?user_temp_key=outage-key").json()["session_token"]

    stop = threading.Event()
    answers: list[tuple[float, int, bytes]] = []

    def poll() -> None:
        while not stop.is_set():
            try:
                r = request("/get_frp_tunnel_list", headers=bearer(token), timeout=70)
                answers.append((time.monotonic(), r.status, r.body))
            except OSError:
                pass
            stop.wait(0.5)

    pollers = [threading.Thread(target=poll, daemon=True) for _ in range(4)]
    for t in pollers:
        t.start()
    try:
        api.stop()  # the listener and every connection
        assert client.wait_for_output("连接错误: ", timeout=90, stream="stderr"), client.stderr
        time.sleep(20)  # the service stays away for a while
        handshakes_before = len(api.handshakes)
        api.start()  # on the same port
        back = time.monotonic()
        proven = wait_for(lambda: next((h for h in api.handshakes[handshakes_before:] if h["answer_ok"]), None), 60, 0.1)
        assert proven, (api.handshakes[handshakes_before:], client.stderr[-2000:])
        assert proven["at"] - back <= 30, (proven["at"] - back, client.stderr[-2000:])
        # Every new connection began with the handshake, never with a page's request.
        assert all(h["key_ok"] for h in api.handshakes[handshakes_before:]), api.handshakes[handshakes_before:]
        # And the pages get their list again.
        assert wait_for(lambda: any(at > proven["at"] and status == 200 and json_code(body) in (0, "0")
                                    for at, status, body in list(answers)), 30, 0.1), answers[-8:]
    finally:
        stop.set()
        for t in pollers:
            t.join(timeout=80)
    # Whatever a page was answered meanwhile was the console's own JSON, never the challenge.
    for _, status, body in answers:
        assert json_code(body) is not None, (status, body)
