"""The client's update checks under wine against the service stand-in: the stand-in offers real ZIP
packages, the client downloads them over HTTPS (certificate checked) and hands them to the real
update.exe that it carries, which installs them and starts the client again (played, once
installed, by the client stand-in). Also the web console's update, shop, administrator and proxy
routes.
"""
from __future__ import annotations

import shutil
import threading
import time
import urllib.parse
import uuid

import pytest

from conftest import CLIENT_EXE, save_key, write_config
from console_http import MARKER, WEBPAGE, bearer, request, stop_console, wait_for_free_port
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)
from ltu_service import (ENDLESS, UPDATE_EASYTIER_PAGE, UPDATE_PAGE, UPDATE_WEB_PAGE, offer_client_update,
                         offer_easytier_update, offer_web_update)
from test_updater import CLIENT, NEW_CLIENT, client_starts, make_zip, wait_until

KEY = "key-of-user-20001"
FAST = {"LTU_TIME_SCALE": "0.02"}  # the install's 5 s pause takes a tenth of a second


def get(path: str, token: str | None = None, params: list[tuple[str, str]] | None = None, timeout: float = 15.0,
        **named: str):
    query = urllib.parse.urlencode(list(params or []) + list(named.items()), quote_via=urllib.parse.quote)
    return request(path + ("?" + query if query else ""), headers=bearer(token) if token else (), timeout=timeout)


def sign_in() -> str:
    return get("/temp_key_login", user_temp_key=KEY).json()["session_token"]


@pytest.fixture
def installed(client_folder, client_env, unpack_standins, tmp_path) -> dict[str, str]:
    """The real client under its own name in its folder, as a user has it, so that the updater
    must wait for its file and then replace it; the environment notes every start of the client
    stand-in that replaces it."""
    shutil.copyfile(CLIENT_EXE, client_folder / CLIENT)
    write_config(client_folder)
    save_key(client_folder)
    return dict(client_env, **FAST, LTU_CLIENT_STANDIN_LOG=str(tmp_path / "client.log"),
                LTU_UNPACK_STANDIN_LOG=str(tmp_path / "unpack.log"))


def assert_replaced_and_started_again(client_folder, tmp_path) -> None:
    assert wait_until(lambda: client_starts(tmp_path), 60), "the updater did not start the client again"
    restarted = client_starts(tmp_path)[0]
    assert (restarted["args"], restarted["size"]) == ([], len(NEW_CLIENT))
    assert (client_folder / CLIENT).read_bytes() == NEW_CLIENT
    assert wait_until(lambda: not (client_folder / "update.zip").exists(), 10)


def test_passno_installs_the_newer_client_and_the_updater_starts_it_again(run_client, client_folder, installed,
                                                                         api, web, tmp_path):
    # 1.5.10 is newer than the client's 1.5.6: start-up announces it, the service's "passno"
    # installs it.
    offer_client_update(web, "1.5.10", make_zip({CLIENT: NEW_CLIENT}), update_log="修复若干问题")
    api.passno = True
    client = run_client(env=installed, exe=client_folder / CLIENT)
    assert client.wait(60) == 0, client.stdout + client.stderr
    out = client.stdout
    assert "\x1b[41;37m请注意更新 最新版本：1.5.10\x1b[0m\r\n修复若干问题\r\n" in out
    assert ("服务器要求更新客户端\r\n\x1b[41;37m最新版本：1.5.10\x1b[0m\r\n修复若干问题\r\n"
            "\x1b[41;37m即将进行更新\x1b[0m\r\n正在下载程序更新包\r\n") in out
    assert len(api.handshakes) == 1, "the client ends with its hand-off"
    assert_replaced_and_started_again(client_folder, tmp_path)
    assert (client_folder / "update.exe").stat().st_size > 0
    assert (client_folder / "config.ini").exists() and (client_folder / "lib" / "key").exists()


def test_forced_update_at_start_up_installs_whatever_the_mode(run_client, client_folder, installed, api, web,
                                                               tmp_path):
    offer_client_update(web, "1.6.0", make_zip({CLIENT: NEW_CLIENT}), update_log="安全更新", forced=True)
    client = run_client(env=installed, exe=client_folder / CLIENT)
    assert client.wait(60) == 0, client.stdout + client.stderr
    assert "\x1b[41;37m强制更新 版本：1.6.0\x1b[0m\r\n安全更新\r\n正在下载程序更新包\r\n" in client.stdout
    assert api.connections == 0, "a forced update ends start-up before the service link"
    assert_replaced_and_started_again(client_folder, tmp_path)


def test_incomplete_login_data_tries_the_client_update_then_ends(run_client, client_folder, installed, api, web):
    offer_client_update(web, "1.6.0", None, update_log="日志")  # the package answers 404
    api.replies["temp_login"] = {"code": "0", "msg": "ok"}
    client = run_client(env=installed, exe=client_folder / CLIENT)
    assert client.wait(60) == 0
    assert ("登录信息不完整，登录失败。\r\n准备更新客户端\r\n\x1b[41;37m最新版本：1.6.0\x1b[0m\r\n日志\r\n"
            "\x1b[41;37m即将进行更新\x1b[0m\r\n正在下载程序更新包\r\n下载更新包失败了\r\n") in client.stdout
    assert (client_folder / CLIENT).read_bytes() == CLIENT_EXE.read_bytes()


def test_first_start_fetches_the_web_console_files_and_easytier(run_client, client_folder, console_env,
                                                                unpack_standins, web):
    """No web\\ and no EasyTier: start-up hands the EasyTier package to the updater (for lib\\) and
    goes on; the web console's start then fetches the page files, waits for the updater however
    long it unpacks (here longer than a few seconds), and serves them."""
    write_config(client_folder, ui="web")
    marker = uuid.uuid4().hex
    pages = {f"web/{p.name}": p.read_bytes() for p in WEBPAGE.iterdir() if p.is_file()}
    pages[f"web/{MARKER}"] = marker
    offer_web_update(web, "1.0.1", make_zip(pages))
    offer_easytier_update(web, "2.1.2", make_zip({"easytier-core.exe": "core", "easytier-cli.exe": "cli"}))

    wait_for_free_port(time.monotonic() + 60)
    client = run_client(env=dict(console_env, LTU_UNPACK_STANDIN_DELAY_MS="8000"), keep_stdin=True)
    try:
        def serving() -> bool:
            try:
                return request("/" + MARKER, timeout=2).body == marker.encode()
            except OSError:
                return False

        assert wait_until(serving, 120), client.stdout + client.stderr
        assert wait_until(lambda: (client_folder / "lib" / "easytier-cli.exe").exists(), 60)
        assert (client_folder / "lib" / "easytier-core.exe").read_text() == "core"
        assert web.wait_for_request(UPDATE_EASYTIER_PAGE, timeout=1)["query"] == {"version": ["1.0.0"]}
        assert "无法执行easytier-core.exe，请确保文件存在且路径正确\r\n正在下载easytier更新包\r\n" in client.stdout
        assert "正在下载web更新包\r\nweb更新完成！\r\n" in client.stdout
        assert not (client_folder / "update_web.zip").exists()
    finally:
        stop_console(client)


def test_client_update_routes_and_failed_downloads_that_leave_the_client_running(folder, start, console_env, api,
                                                                                 web):
    start(dict(console_env, **FAST))
    token = sign_in()
    assert (get("/update_ltu", token).status, get("/update_ltu", token).json()) == (
        200, {"code": -1, "msg": "缺少必要参数"})
    assert get("/update_ltu", token, mode="").json() == {"code": -1, "msg": "缺少必要参数"}

    # Asked only: the service's answer as it is; nothing changes.
    offer_client_update(web, "1.5.10", None, update_log="日志")
    assert get("/update_ltu", token, mode="inspection").json()["version"] == "1.5.10"
    assert get("/update_status").json()["version"] == ""

    # A package that answers 404 and one that is no ZIP: the failure reply, idle again.
    for package in [None, b"Service Unavailable: please retry"]:
        offer_client_update(web, "1.5.10", package, update_log="日志")
        r = get("/update_ltu", token, mode="update")
        assert (r.status, r.json()) == (200, {"code": -1, "msg": "下载更新包失败了！"})
        assert get("/update_status").json() == {"client_version": "1.5.6", "code": 0, "phase": "idle",
                                                "update_log": "日志", "updating": False, "version": "1.5.10"}
    assert get("/check_admin", token).json() == {
        "code": 0, "data": {"is_admin": True, "recommendation": "当前已具备管理员权限", "requires_admin": True},
        "msg": "检查管理员权限成功"}  # wine runs every program with administrator rights

    r = get("/shop_purchase", token)
    assert (r.status, r.json()) == (400, {"code": -1, "msg": "缺少必要参数"})
    api.replies["shop_purchase"] = {"code": "0", "msg": "购买成功", "data": {"order": "A1"}}
    assert get("/shop_purchase", token, product_id="vip-30").json() == api.replies["shop_purchase"]
    assert api.requests_for("shop_purchase")[-1]["product_id"] == "vip-30"


def test_web_files_update_replaces_web_while_the_console_serves(folder, start, web, unpack_standins):
    offer_web_update(web, "1.0.1", make_zip({"web/index.html": "<h1>新页面</h1>", "web/js/new.js": "new"}))
    start()
    token = sign_in()
    assert get("/update_web", token, version="1.0.0").json() == {"code": -1, "msg": "缺少必要参数"}
    assert get("/update_web", token, version="1.0.1", mode="update").json() == {"code": 0, "msg": "当前为最新版本"}
    assert get("/update_web", token, version="1.0.0", mode="inspection").json()["version"] == "1.0.1"
    assert not web.wait_for_request("/files/update_web.zip", timeout=0.1)

    r = get("/update_web", token, version="1.0.0", mode="update")
    assert r.json() == {"code": 0, "msg": "更新成功！"}
    assert wait_until(lambda: request("/index.html").body == "<h1>新页面</h1>".encode(), 30)
    assert request("/js/new.js").body == b"new"
    assert request("/" + MARKER).status == 200  # files that the package does not hold stay
    assert wait_until(lambda: not (folder / "update_web.zip").exists(), 10)


def test_proxy_fetches_only_backend_pages_with_the_query_in_byte_order(folder, start, web):
    web.pages["/echo"] = "plain text, not JSON"
    web.pages["/g[1-2]{a,b}"] = "one glob-free fetch"
    web.pages["/error"] = (500, "<html><body>oops</body></html>", "text/html")
    start()
    token = sign_in()

    def proxy(params: list[tuple[str, str]], headers=None):
        query = urllib.parse.urlencode(params, quote_via=urllib.parse.quote)
        return request("/api/proxy?" + query, headers=bearer(token) if headers is None else headers)

    r = proxy([("a", "1")])
    assert (r.status, r.json()) == (400, {"code": -1, "msg": "缺少URL参数"})
    base = web.base_url
    for address in [base, base + ".evil.test/", "https://localhost:1/echo", base + '/a"b', base + "/a\\b",
                    base + "/a\x01b", "http" + base[5:] + "/echo"]:
        r = proxy([("url", address)])
        assert (r.status, r.json()) == (403, {"code": -1, "msg": "代理地址不被允许"}), address

    # The gate's token rides in the query here: it is not forwarded. Parameters follow in byte
    # order of their names, equal names as they came, each percent-encoded.
    since = web.mark()
    r = proxy([("url", base + "/echo?a=1"), ("c", "3"), ("session_token", token), ("名", "值 x~"), ("b", "2"),
               ("b", "1")], headers=[])
    assert (r.status, r.headers["content-type"], r.body) == (200, "application/json", b"plain text, not JSON")
    fetched = web.wait_for_request("/echo", timeout=1, since=since)
    assert fetched["raw_path"] == "/echo?a=1&b=2&b=1&c=3&%e5%90%8d=%e5%80%bc%20x~"

    since = web.mark()
    assert proxy([("url", base + "/g[1-2]{a,b}")]).body == b"one glob-free fetch"
    assert [r["path"] for r in web.requests[since:]] == ["/g[1-2]{a,b}"]

    assert proxy([("url", base + "/error")]).json() == {"code": -1, "msg": "代理请求失败"}


def test_package_addresses_reach_curl_as_they_are_and_only_over_https(folder, start, console_env, web,
                                                                       unpack_standins):
    """The package address comes from the service. "%NAME%" in it is not expanded (no command
    interpreter reads it), and an address that is no https address, such as one that curl would
    read as an option, downloads nothing and is the download's failure."""
    start(dict(console_env, **FAST, AUDITVAR="EXPANDED"))
    token = sign_in()
    # What curl would fetch if it read this file as its configuration.
    (folder / "curlrc.txt").write_text(f'url = "{web.base_url}/files/leaked"\n')
    for address in ["-Kcurlrc.txt", "--config=curlrc.txt", "-K curlrc.txt", "http" + web.base_url[5:] + "/files/u.zip",
                    "file:///C:/windows/win.ini"]:
        web.pages[UPDATE_PAGE] = {"version": "1.6.0", "update_log": "", "update_address": address,
                                  "forced_update": "false"}
        since = web.mark()
        r = get("/update_ltu", token, mode="update")
        assert (r.status, r.json()) == (200, {"code": -1, "msg": "下载更新包失败了！"}), address
        assert [e["path"] for e in web.requests[since:]] == [UPDATE_PAGE], address
        assert get("/update_status").json()["phase"] == "idle"

    # The web console's files from an address holding "%...%": fetched exactly as written, installed.
    path = "/pkg/%AUDITVAR%_%LTU_API_HOST%.zip"
    web.files[path] = make_zip({"web/index.html": "<h1>%AUDITVAR%</h1>"})
    web.pages[UPDATE_WEB_PAGE] = {"version": "1.0.1", "update_address": web.base_url + path}
    since = web.mark()
    assert get("/update_web", token, version="1.0.0", mode="update").json() == {"code": 0, "msg": "更新成功！"}
    fetched = [e["raw_path"] for e in web.requests[since:] if e["path"] != UPDATE_WEB_PAGE]
    assert fetched == [path]
    assert wait_until(lambda: request("/index.html").body == b"<h1>%AUDITVAR%</h1>", 30)


def test_a_backend_that_never_ends_holds_no_route_beyond_the_time_limit(folder, start, console_env, web, api):
    """/api/proxy and the update checks hold web_api_mutex while they fetch: an answer that never
    ends is given up at the fetch's time limit (shortened to 5 s here), the route answers its
    failure, and a route waiting for the same lock answers after it."""
    web.pages["/slow"] = ENDLESS
    start(dict(console_env, LTU_FETCH_TIME_LIMIT="5"))
    token = sign_in()

    replies: dict[str, object] = {}

    def proxy() -> None:
        replies["proxy"] = get("/api/proxy", token, url=web.base_url + "/slow", timeout=90)

    since = web.mark()
    fetch = threading.Thread(target=proxy)
    fetch.start()
    try:
        assert web.wait_for_request("/slow", timeout=30, since=since), "the proxy did not fetch"
        waiting = get("/get_frp_tunnel_list", token, timeout=90)  # needs the same lock
    finally:
        fetch.join(100)
    assert replies["proxy"].json() == {"code": -1, "msg": "代理请求失败"}
    assert waiting.status == 200 and api.requests_for("get_frp_tunnel_list")

    web.pages[UPDATE_PAGE] = ENDLESS
    r = get("/update_ltu", token, mode="inspection", timeout=90)
    assert r.json() == {"code": -1, "msg": "检查更新失败，请检查网络连接。"}
    assert get("/get_frp_tunnel_list", token, timeout=90).status == 200
