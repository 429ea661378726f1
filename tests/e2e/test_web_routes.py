"""The web console's login and tunnel routes against the service stand-in: the main road from a
signed-in page to a running frp client, and the refusals on the way."""
from __future__ import annotations

import json
import time
import urllib.parse
from pathlib import Path

import pytest

from console_http import bearer, request
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)
from ltu_service import login_reply

KEY = "key-of-user-20001"


def get(path: str, token: str | None = None, **params: str):
    query = urllib.parse.urlencode(params, quote_via=urllib.parse.quote)
    return request(path + ("?" + query if query else ""), headers=bearer(token) if token else ())


def sign_in(key: str = KEY):
    return get("/temp_key_login", user_temp_key=key)


def read_key(folder: Path) -> bytes | None:
    path = folder / "lib" / "key"
    return path.read_bytes() if path.exists() else None


@pytest.fixture
def frpc_log(tmp_path, console_env):
    """Every start of the frp client stand-in appends its command line and folder here."""
    log = tmp_path / "frpc-starts.log"
    console_env["LTU_FRPC_STANDIN_LOG"] = str(log)
    return log


def test_sign_in_opens_a_session_and_adds_its_token_to_the_services_reply(folder, start, api):
    start()
    assert get("/temp_key_login").status == 400
    r = sign_in()
    assert r.status == 200
    body = r.json()
    assert body["code"] == "0" and body["data"]["users_uid"] == "20001"
    assert list(body) == sorted(body)  # written with its members in name order
    assert len(body["session_token"]) == 64
    assert read_key(folder) == KEY.encode()
    assert get("/get_session_token").json() == {"code": 0, "session_token": body["session_token"]}
    # The service's key:value form gets the fallback object.
    api.replies["temp_login"] = "code:0&data:users_uid:20001&"
    fallback = sign_in().json()
    assert (fallback["code"], fallback["msg"], fallback["data"]) == ("0", "登录成功", "code:0&data:users_uid:20001&")


def test_refused_keys_leave_the_client_as_it_was(folder, start, api):
    start()
    # No key before: a refused one leaves none behind, and no session is made.
    api.replies["temp_login"] = {"code": "1", "msg": "密钥错误"}
    assert sign_in("bad").json() == {"code": -1, "msg": "密钥错误"}
    assert read_key(folder) is None
    assert get("/get_session_token").json() == {"code": -1, "msg": "未登录"}

    api.replies["temp_login"] = login_reply()
    assert sign_in().json()["code"] == "0"
    token = get("/get_session_token").json()["session_token"]

    # A refused key puts the old one back.
    api.replies["temp_login"] = {"code": "-2", "msg": ""}
    assert sign_in("stale").json() == {"code": -1, "msg": "登录失败"}
    assert read_key(folder) == KEY.encode()

    # A key of another account is refused and the old session stays the only one.
    api.replies["temp_login"] = login_reply(users_uid="99999", users_name="别人")
    assert sign_in("other").json() == {
        "code": -1, "msg": "该密钥不属于当前客户端绑定的账号，Web 端仅允许本人登录"}
    assert read_key(folder) == KEY.encode()
    assert get("/get_session_token").json()["session_token"] == token

    # A key that is not UTF-8 is refused before anything is saved or sent.
    logins = len(api.requests_for("temp_login"))
    r = request("/temp_key_login?user_temp_key=%ff%fe")
    assert r.json()["code"] == -1
    assert read_key(folder) == KEY.encode()
    assert len(api.requests_for("temp_login")) == logins


def test_main_road_start_a_tunnel_from_the_page(folder, start, api, frpc_log):
    start()
    token = sign_in().json()["session_token"]
    tunnels = get("/get_frp_tunnel_list", token).json()
    assert tunnels["data"][0]["Tunnel_name"] == "mc"

    r = get("/start_frp_tunnel", token, tunnel_name="mc")
    assert r.json() == {"code": 0, "msg": "启动隧道成功", "data": {"tunnel_name": "mc"}}
    assert api.wait_for_request("get_frp_node_config")["user_tunnel"] == "mc"
    command, cwd = frpc_log.read_text(encoding="utf-8").splitlines()[0].split("\t")
    assert command.endswith("lib\\frp.exe -c lib\\frpc.toml --ltu")
    toml = (folder / "lib" / "frpc.toml").read_bytes()
    assert toml.startswith(b'serverAddr = "127.0.0.1"\r\n') and b"\n" not in toml.replace(b"\r\n", b"")
    assert b"start proxy success" in (folder / "logs" / "frp_mc.log").read_bytes()

    assert get("/start_frp_tunnel", token, tunnel_name="mc").json()["msg"] == "隧道已在运行中"
    r = get("/stop_frp_tunnel", token, tunnel_name="mc")
    assert (r.status, r.json()) == (200, {"code": 0, "msg": "停止隧道成功"})
    r = get("/stop_frp_tunnel", token, tunnel_name="mc")
    assert (r.status, r.json()) == (400, {"code": -1, "msg": "停止隧道失败"})

    # Started again: the earlier log is moved aside under the new start time.
    time.sleep(1.1)
    assert get("/start_frp_tunnel", token, tunnel_name="mc").json()["code"] == 0
    assert len(list((folder / "logs").glob("frp_mc_*.log"))) == 1
    assert get("/stop_frp_tunnel", token, tunnel_name="mc").status == 200


@pytest.mark.parametrize("cue, msg, keeps_running", [
    ("start_error", "隧道 mc 启动失败 port already used", False),
    ("connect_error", "隧道 mc 启动失败", True),
    ("already_exists", "隧道 mc 已存在，请勿重复启动", False),
])
def test_failure_markers_give_their_status(folder, start, api, cue, msg, keeps_running):
    api.replies["get_frp_node_config"] = {
        "code": "0", "msg": "ok", "config": f'# standin: {cue}\n[[proxies]]\nname = "mc"\n'}
    start()
    token = sign_in().json()["session_token"]
    assert get("/start_frp_tunnel", token, tunnel_name="mc").json()["msg"] == msg
    time.sleep(0.5)
    stop = get("/stop_frp_tunnel", token, tunnel_name="mc")
    assert stop.status == (200 if keeps_running else 400)


def test_refused_configuration_and_the_offline_path(client_folder, console, api, frpc_log):
    from console_http import prepare_folder

    prepare_folder(client_folder, offline="true", server_ip="127.0.0.1", server_port="7000")
    console(client_folder)
    token = sign_in().json()["session_token"]
    assert get("/start_frp_tunnel", token, tunnel_name="mc").json()["code"] == 0
    command = frpc_log.read_text(encoding="utf-8").splitlines()[0].split("\t")[0]
    assert command.endswith("lib\\frp.exe -c lib\\frpc.toml")
    assert not api.requests_for("get_frp_node_config")
    toml = (client_folder / "lib" / "frpc.toml").read_text(encoding="utf-8")
    assert 'serverAddr = "127.0.0.1"\nserverPort = 7000\n[[proxies]]\nname = "1001"\n' in toml


def test_service_refusing_the_configuration_is_the_starts_answer(folder, start, api):
    api.replies["get_frp_node_config"] = {"code": "1", "msg": "隧道不存在"}
    start()
    token = sign_in().json()["session_token"]
    assert get("/start_frp_tunnel", token, tunnel_name="nope").json() == {
        "code": -1, "msg": "隧道不存在", "data": {"tunnel_name": "nope"}}
    assert get("/start_frp_tunnel", token).json() == {"code": -1, "msg": "缺少隧道名参数"}


def test_create_delete_and_account_routes_pass_the_service_through(folder, start, api):
    start()
    token = sign_in().json()["session_token"]
    r = get("/create_frp_tunnel", token, local_port="1")
    assert r.json() == {"code": -1, "msg": "缺少参数: tunnel_name"}
    full = dict(tunnel_name="新隧道", local_ip="127.0.0.1", local_port="25565x", node_ip="1.2.3.4",
                use_agreement="tcp", return_port="30002")
    r = get("/create_frp_tunnel", token, **full)
    assert r.json()["code"] == "0"
    sent = api.wait_for_request("create_frp_tunnel")["tunnel_data"]
    assert (sent["Local_port"], sent["return_port"], sent["Tunnel_name"]) == (25565, 30002, "新隧道")
    for bad, text in (("abc", "invalid stoi argument"), ("99999999999", "stoi argument out of range")):
        r = get("/create_frp_tunnel", token, **dict(full, local_port=bad))
        assert (r.status, r.json()) == (400, {"code": -2, "msg": "参数错误: " + text})

    assert get("/delete_frp_tunnel", token).json() == {"code": -1, "msg": "缺少隧道名参数"}
    assert get("/delete_frp_tunnel", token, tunnel_name="新隧道").json()["code"] == "0"
    api.replies["get_users_all_data"] = {"code": "0", "msg": "ok", "data": {"user_money": "1.00"}}
    assert get("/get_users_all_data", token).json()["data"] == {"user_money": "1.00"}
    api.replies["users_Sign_in"] = {"code": "0", "msg": "今日签到成功"}
    mark = api.mark()
    r = get("/users_sign_in", token)
    assert (r.status, r.json()) == (200, {"code": "0", "msg": "今日签到成功"})
    assert api.wait_for_request("users_Sign_in", since=mark)["user_temp_key"] == KEY
