"""The web console of the real client under wine, driven over HTTP: the session gate, the session
routes, CORS, the Host and static-path checks, the banner, the browser start and the fall-back to
the console when the server cannot start."""
from __future__ import annotations

import json
import shutil
import stat
import time
from pathlib import Path

import pytest

from conftest import win_path
from ltu_service import DEFAULT_REPLIES, UPDATE_WEB_PAGE
from console_http import (BIND_FAILED, HOST, WEBPAGE, bearer, hold_port, is_hidden, prepare_folder, request,
                          start_console, stop_console, write_session)
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)

TOKEN = "0123456789abcdef" * 4
UNAUTHORIZED = '{"code":-401,"msg":"未登录或登录已失效，请先登录"}'.encode()
NOT_SIGNED_IN = '{"code":-1,"msg":"未登录"}'.encode()
PROTECTED = ["/start_frp_tunnel", "/stop_frp_tunnel", "/create_frp_tunnel", "/delete_frp_tunnel",
             "/easytier_network", "/modify_frp_tunnel", "/create_a_node", "/minecraft_online_room",
             "/update_ltu", "/update_web", "/shop_purchase", "/users_sign_in", "/get_frp_tunnel_list",
             "/get_users_all_data", "/check_admin", "/domains_dns_operation", "/api/proxy", "/n2n_network",
             "/logout"]
BANNER = [
    "\x1b[32m\t\t\t\t\t╭" + "─" * 20 + "web 信息" + "─" * 19 + "╮",
    "\t\t\t\t\t│ 注意：需要复制功能 请右键鼠标选择标记\t\t│",
    "\t\t\t\t\t│ 访问IP地址: http://127.0.0.1:5588\t\t│",
    "\t\t\t\t\t│ 访问地址: http://localhost:5588\t\t│",
    "\t\t\t\t\t│ 静态目录: ./web/\t\t\t\t│",
    "\t\t\t\t\t│ 最大线程: 100\t\t\t\t\t│",
    "\t\t\t\t\t╰" + "─" * 47 + "╯",
    "\x1b[0m",
]


def assert_unauthorized(r, what) -> None:
    assert (r.status, r.headers.get("content-type"), r.body) == (401, "application/json", UNAUTHORIZED), what


def test_protected_paths_need_the_live_session_token(folder, start):
    write_session(folder, TOKEN, "20001", 0)
    start()

    refused = [
        ((), ""),
        (bearer("f" * 64), ""),
        (bearer(TOKEN[:-1]), ""),
        ([("Authorization", "bearer " + TOKEN)], ""),         # the prefix is "Bearer " exactly
        (bearer("wrong"), "?session_token=" + TOKEN),          # a wrong header is not overruled
        ((), "?session_token=wrong"),
        ((), "?session_token="),
        # HTTP drops the blank at the end of a header value: "Bearer" alone is a (wrong) token.
        ([("Authorization", "Bearer ")], "?session_token=" + TOKEN),
    ]
    for path in PROTECTED:
        for headers, query in refused:
            assert_unauthorized(request(path + query, headers=headers), (path, headers, query))

    accepted = [
        (bearer(TOKEN), ""),
        ([("Authorization", TOKEN)], ""),
        ((), "?session_token=" + TOKEN),
        ([("Authorization", "")], "?session_token=" + TOKEN),
    ]
    # Past the gate: a path whose route comes later is not found, one with a route answers.
    for headers, query in accepted:
        r = request("/n2n_network" + query, headers=headers)
        assert r.status == 404, (headers, query)
        r = request("/get_frp_tunnel_list" + query, headers=headers)
        assert (r.status, r.json()) == (200, DEFAULT_REPLIES["get_frp_tunnel_list"]), (headers, query)
    assert request("/n2n_network", headers=bearer(TOKEN)).status == 404
    empty_body = [("Content-Length", "0")]
    assert request("/n2n_network", method="POST", headers=bearer(TOKEN) + empty_body).status == 404
    assert_unauthorized(request("/n2n_network", method="POST", headers=empty_body), "POST without a token")

    r = request("/logout", headers=bearer(TOKEN))
    assert (r.status, r.headers["content-type"], r.body) == (200, "application/json",
                                                             '{"code":0,"msg":"已退出登录"}'.encode())
    assert not (folder / "lib" / "session").exists()
    for path in ["/logout", "/n2n_network"]:
        assert_unauthorized(request(path, headers=bearer(TOKEN)), path)


def test_open_routes_and_a_session_that_expired_before_the_start(folder, start):
    write_session(folder, TOKEN, "20001", int(time.time()) - 60)
    start()

    assert not (folder / "lib" / "session").exists(), "a dead session file is deleted at load"
    for path in PROTECTED:
        assert_unauthorized(request(path, headers=bearer(TOKEN)), path)
        assert_unauthorized(request(path + "?session_token=" + TOKEN), path)

    r = request("/update_status")
    assert (r.status, r.headers["content-type"]) == (200, "application/json")
    assert r.body == (b'{"client_version":"1.5.6","code":0,"phase":"idle","update_log":"",'
                      b'"updating":false,"version":""}')
    r = request("/get_session_token")
    assert (r.status, r.body) == (200, NOT_SIGNED_IN)
    assert request("/").body == (WEBPAGE / "index.html").read_bytes()
    assert request("/app.js").body == (WEBPAGE / "app.js").read_bytes()
    r = request("/temp_key_login")
    assert (r.status, r.json()) == (400, {"code": -1, "msg": "缺少密钥参数"})


def test_session_from_the_saved_key_survives_a_restart(folder, start):
    client = start()
    key_file = folder / "lib" / "key"
    session_file = folder / "lib" / "session"

    key_file.write_bytes(b"saved-login-key")
    t0 = int(time.time())
    r = request("/get_session_token")
    assert (r.status, r.headers["content-type"]) == (200, "application/json")
    reply = r.json()
    token = reply["session_token"]
    assert list(reply) == ["code", "session_token"] and reply["code"] == 0
    assert len(token) == 64 and set(token) <= set("0123456789abcdef")
    assert request("/get_session_token").json() == reply, "a live session is handed out again"

    saved_token, saved_uid, expiry = session_file.read_bytes().split(b"\n")
    assert (saved_token, saved_uid) == (token.encode(), b"")
    assert t0 + 86400 - 5 <= int(expiry) <= t0 + 86400 + 5
    assert is_hidden(session_file)
    assert request("/n2n_network", headers=bearer(token)).status == 404

    stop_console(client)
    start()
    assert request("/n2n_network", headers=bearer(token)).status == 404
    assert request("/get_session_token").json() == reply

    assert request("/logout", headers=bearer(token)).status == 200
    assert not session_file.exists()
    assert_unauthorized(request("/n2n_network", headers=bearer(token)), "old token after logout")
    new_token = request("/get_session_token").json()["session_token"]
    assert new_token != token
    assert request("/n2n_network", headers=bearer(new_token)).status == 404

    key_file.unlink()
    assert request("/logout", headers=bearer(new_token)).status == 200
    assert request("/get_session_token").body == NOT_SIGNED_IN


def test_options_and_cors_headers(folder, start):
    start()
    cors = {"access-control-allow-methods": "GET, POST, OPTIONS",
            "access-control-allow-headers": "Content-Type, Authorization",
            "access-control-max-age": "86400"}
    cases = [
        # method, path, Origin, status, Access-Control-Allow-Origin (None: no CORS headers at all)
        ("OPTIONS", "/logout", None, 204, "*"),
        ("OPTIONS", "/get_frp_tunnel_list", "http://localhost:3000", 204, "http://localhost:3000"),
        ("OPTIONS", "/index.html", "http://127.0.0.1:5588", 204, "http://127.0.0.1:5588"),
        ("OPTIONS", "/nowhere", "http://evil.example", 204, None),
        ("OPTIONS", "/n2n_network", "http://localhost.evil.example", 204, None),
        ("GET", "/update_status", None, 200, "*"),
        ("GET", "/update_status", "http://LOCALHOST:8080", 200, "http://LOCALHOST:8080"),
        ("GET", "/update_status", "https://127.0.0.1", 200, "https://127.0.0.1"),
        # A route called from a page of another origin is refused; a static file is not.
        ("GET", "/update_status", "http://localhost.evil.example", 403, None),
        ("GET", "/update_status", "http://127.0.0.1.evil.example:5588", 403, None),
        ("GET", "/update_status", "null", 403, None),
        ("GET", "/logout", "http://evil.example", 403, None),
        ("GET", "/logout", "http://localhost:3000", 401, "http://localhost:3000"),
        ("GET", "/", None, 200, "*"),
        ("GET", "/", "http://evil.example", 200, None),
    ]
    for method, path, origin, status, allow in cases:
        r = request(path, method=method, headers=[("Origin", origin)] if origin else ())
        what = (method, path, origin)
        assert r.status == status, what
        if allow is None:
            assert not [h for h in r.headers if h.startswith("access-control-")], what
        else:
            assert r.headers.get("access-control-allow-origin") == allow, what
            assert {k: r.headers.get(k) for k in cors} == cors, what
        if method == "OPTIONS":
            assert r.body == b"", what

    # Without an Origin, what the browser says of the request's initiator decides.
    for origin, site, status in [(None, "cross-site", 403), (None, "same-site", 403), (None, "same-origin", 200),
                                 (None, "none", 200), ("http://localhost:5588", "cross-site", 200)]:
        r = request("/update_status", headers=[("Sec-Fetch-Site", site)] + ([("Origin", origin)] if origin else []))
        assert r.status == status, (origin, site)
        if status == 403:
            assert r.json() == {"code": -1, "msg": "不允许其他网站发起的请求"}
    assert request("/app.js", headers=[("Sec-Fetch-Site", "cross-site")]).status == 200


def test_static_requests_never_reach_files_outside_web(folder, start):
    secrets = {
        folder / "lib" / "key": b"key-secret-7d1f",
        folder / "lib" / "session": TOKEN.encode() + b"\n20001\n0",
        folder / "secret.txt": b"root-secret-93ab",
    }
    for path, data in secrets.items():
        path.write_bytes(data)
    with open(folder / "config.ini", "ab") as f:
        f.write(b"#config-secret-51c0\r\n")
    secrets[folder / "config.ini"] = b"config-secret-51c0"
    start()

    key_abs = win_path(folder / "lib" / "key")
    paths = [
        "/..%5clib%5ckey", "/..\\lib\\key", "/%2e%2e%5clib%5ckey", "/.%2e%5cconfig.ini", "/..%5cCONFIG.INI.",
        "/sub%5c..%5c..%5cconfig.ini", "/%5c..%5csecret.txt", "/..%5clib%5csession",
        "/../config.ini", "/%2e%2e/config.ini", "/..%2fconfig.ini", "/a/../../lib/key", "/a/%2e%2e/../secret.txt",
        "/index.html:x", "/index.html::$DATA", "/index.html%3a%3a$DATA", "/index.html%00.png",
        "/" + key_abs.replace("\\", "%5c"), "/" + key_abs, "/" + key_abs.replace("\\", "/"),
    ]
    for path in paths:
        for method in ["GET", "HEAD"]:
            r = request(path, method=method)
            assert r.status == 403, (method, path)
            assert r.headers["content-type"] == "application/json", path
            if method == "GET":
                assert r.json()["code"] == -1, path
            for data in secrets.values():
                assert data not in r.body, (path, data)
    # Protected or not, the path check comes first.
    r = request("/..%5clib%5ckey", headers=bearer(TOKEN))
    assert r.status == 403

    assert request("/").body == (WEBPAGE / "index.html").read_bytes()
    assert request("/app.js").body == (WEBPAGE / "app.js").read_bytes()
    assert request("/nothing-here.txt").status == 404


def test_requests_for_a_foreign_host_are_refused(folder, start):
    (folder / "lib" / "key").write_bytes(b"saved-login-key")
    start()
    for host in ["evil.example:5588", "localhost.evil.example:5588", "127.0.0.1.evil.example:5588",
                 "127.0.0.1", "localhost:80", "127.0.0.1:5589", "10.0.0.1:5588", "", None]:
        for path in ["/get_session_token", "/", "/update_status", "/logout"]:
            r = request(path, host=host)
            assert (r.status, r.headers["content-type"]) == (403, "application/json"), (host, path)
            assert r.json()["code"] == -1 and b"session_token" not in r.body, (host, path)
        r = request("/get_session_token", method="OPTIONS", host=host)
        assert r.status == 403 and "access-control-allow-origin" not in r.headers, host
    assert not (folder / "lib" / "session").exists(), "no session was handed to a foreign host"

    for host in [HOST, "localhost:5588", "LocalHost:5588"]:
        assert request("/update_status", host=host).status == 200, host
    assert request("/get_session_token", host="localhost:5588").json()["code"] == 0


def test_listening_on_every_interface_accepts_ip_literal_hosts(console, client_folder):
    prepare_folder(client_folder, web_server_ip="0.0.0.0")
    client = console(client_folder)
    assert "\t\t\t\t\t│ 访问IP地址: http://0.0.0.0:5588\t\t│" in client.stdout.splitlines()
    for host, status in [(HOST, 200), ("localhost:5588", 200), ("10.1.2.3:5588", 200), ("[::1]:5588", 200),
                         ("evil.example:5588", 403), ("10.1.2.3:80", 403)]:
        assert request("/update_status", host=host).status == status, host


def test_replies_stay_json_whatever_the_session_file_holds(folder, start):
    odd_token = b'"\\\xff<\x01>'
    (folder / "lib" / "session").write_bytes(odd_token + b"\n\xfe\n0")
    start()
    # A token of another form than the console makes is not loaded: the file is deleted, the
    # reply stays JSON, and the token opens nothing.
    r = request("/get_session_token")
    assert json.loads(r.body.decode("utf-8")) == {"code": -1, "msg": "未登录"}
    assert not (folder / "lib" / "session").exists()
    assert_unauthorized(request("/n2n_network?session_token=%22%5C%FF%3C%01%3E"), "a token never loaded")


@pytest.mark.parametrize("ui, browser_works", [("web", True), ("web", False), ("gui", None)])
def test_banner_and_the_browser_start(console, client_folder, console_env, browser, ui, browser_works):
    prepare_folder(client_folder, ui=ui)
    env = dict(console_env)
    if browser_works is False:
        env["WINEDLLOVERRIDES"] = env.get("WINEDLLOVERRIDES", "") + ";winebrowser.exe=d"
    client = console(client_folder, env)
    lines = client.stdout.splitlines()
    start = lines.index(BANNER[0])
    assert lines[start:start + len(BANNER)] == BANNER

    log = browser[1]
    hint = "【提示】请手动访问: http://localhost:5588"
    if browser_works:
        deadline = time.monotonic() + 60  # the browser comes through wine's winebrowser, a program start
        while not log.exists() and time.monotonic() < deadline:
            time.sleep(0.2)
        assert log.read_text().split() == ["http://localhost:5588/"]
        assert hint not in client.stderr
    elif browser_works is False:
        assert client.wait_for_output(hint, 60, stream="stderr")
        assert request("/update_status").status == 200, "the server starts all the same"
    else:
        time.sleep(2)
        assert not log.exists() and hint not in client.stderr


def test_console_mode_starts_no_web_console(run_client, client_folder, console_env, browser):
    prepare_folder(client_folder, ui="cmd")
    client = run_client(env=console_env, keep_stdin=True)
    client.send("exit")
    assert client.wait() == 0
    assert "web 信息" not in client.stdout and not browser[1].exists()


@pytest.mark.parametrize("cause", ["address of no interface", "port held"])
def test_server_that_cannot_bind_hands_over_to_the_console(run_client, client_folder, console_env, cause):
    holder = None
    if cause == "port held":
        prepare_folder(client_folder, ui="web")
        holder = hold_port()
    else:
        prepare_folder(client_folder, ui="gui", web_server_ip="192.0.2.1")
    try:
        client = run_client(env=console_env, keep_stdin=True)
        assert client.wait_for_output(BIND_FAILED, 30, stream="stderr"), client.stderr
        assert "web 信息" in client.stdout
        if holder:
            # Once the port is free, the console's "web" binds it: an ended server is tried again.
            holder.close()
            holder = None
            client.send("web")
            deadline = time.monotonic() + 30
            while True:
                try:
                    if request("/", timeout=2).status == 200:
                        break
                except OSError:
                    pass
                assert time.monotonic() < deadline, "the console's web command did not serve: " + client.stderr
                time.sleep(0.2)
        client.send("exit")
        assert client.wait() == 0
    finally:
        if holder:
            holder.close()


def test_missing_web_folder_is_reported_and_the_console_follows(run_client, client_folder, console_env, browser,
                                                                web):
    prepare_folder(client_folder, ui="web")
    shutil.rmtree(client_folder / "web")
    client = run_client(env=console_env, keep_stdin=True)
    assert client.wait_for_output("【错误】静态文件目录设置失败: ./web/", 30, stream="stderr")
    # The page files were asked for (the service has none newer, so no updater ran) before the
    # one more try.
    assert web.wait_for_request(UPDATE_WEB_PAGE, timeout=1)["query"] == {}
    client.send("exit")
    assert client.wait() == 0
    assert "web 信息" not in client.stdout and BIND_FAILED not in client.stderr
    assert not browser[1].exists()
