"""The window of the "gui" mode under wine on its own X display: the stand-in WebView2 shows the
web console that the window thread serves; the window's menu, tray, keys, popups, failures and
the check for the WebView2 runtime."""
from __future__ import annotations

import os
import signal
import time
import uuid
from pathlib import Path

import pytest

from conftest import BUILD_DIR, save_key, win_path
from console_http import (BIND_FAILED, MARKER, bearer, browser, hold_port, prepare_folder, request,  # noqa: F401
                          start_console, stop_console)
from desktop import (IDCANCEL, IDNO, IDYES, RUNTIME_KEY, WM_CLOSE, WM_LBUTTONDBLCLK, WM_PAINT, WM_TRAY_NOTIFY, Probe,
                     WebViewLog, crop, gui_wine, pixels_of_colour, reg_add, reg_delete, screenshot,  # noqa: F401
                     wait_for)
from ltu_service import offer_client_update

CONSOLE_URL = "http://localhost:5588/"
PUBLIC_SITE = "https://www.lantu.example/"
VK_F11, VK_OEM_PLUS, VK_0 = 0x7A, 0xBB, 0x30
CANNOT_CONNECT = 12  # COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT
OUTPUT_DIR = BUILD_DIR / "test-output"


@pytest.fixture
def gui_env(client_env, gui_wine, browser, tmp_path) -> dict[str, str]:
    return dict(client_env, WINEPREFIX=gui_wine["WINEPREFIX"], DISPLAY=gui_wine["DISPLAY"],
                PATH=f"{browser[0]}:{client_env.get('PATH', '')}",
                LTU_WEBVIEW2_LOG=win_path(tmp_path / "webview2.jsonl"), LTU_TIME_SCALE="0.02")


@pytest.fixture
def probe(gui_env) -> Probe:
    return Probe(gui_env)


@pytest.fixture
def webview_log(tmp_path) -> WebViewLog:
    return WebViewLog(tmp_path / "webview2.jsonl")


def opened_in_browser(browser, count: int = 1, timeout: float = 30) -> list[str]:
    """The addresses handed to the default browser, once there are `count` of them."""
    log = browser[1]
    wait_for(lambda: log.exists() and len(log.read_text().split()) >= count, timeout, 0.2)
    return log.read_text().split() if log.exists() else []


@pytest.fixture
def gui(run_client, client_folder, gui_env, probe):
    """Starts the client in gui mode from a fresh folder (its first start writes the default
    config.ini, whose ui is gui) and, unless told it does not serve, waits for its web console;
    returns (client, main window). Stopped cleanly at the end."""
    started = []

    def start(env=None, wait_window: bool = True, page: bool = True, serves: bool = True):
        prepare_folder(client_folder, ui="gui")
        (client_folder / "config.ini").unlink()
        if not page:
            (client_folder / "web" / "index.html").unlink()
        if serves:
            client = start_console(run_client, client_folder, env or gui_env)
        else:
            client = run_client(folder=client_folder, env=env or gui_env, keep_stdin=True)
        started.append(client)
        main = 0
        if wait_window:
            main = wait_for(lambda: probe.find("LTUClientGUI"), 30)
            assert main, f"no main window: {client.stdout}\n{client.stderr}"
        return client, main

    yield start
    for client in started:
        stop_console(client)
    # Message boxes left open by a failed case would hold the next case's answers.
    wait_for(lambda: not probe.find("LTUClientGUI"), 30)


def view_of(probe: Probe, window: int, host_class: str = "LTUWebViewHost") -> int:
    host = probe.child(window, host_class) if host_class else window
    return wait_for(lambda: probe.child(host, "LTUWebView2Standin"), 20)


def test_window_shows_the_console_and_its_menu_tray_and_keys_work(gui, gui_env, run_client, probe, webview_log,
                                                                  browser, client_folder):
    client, main = gui()
    assert "ui=gui" in (client_folder / "config.ini").read_text()
    assert probe.text(main) == "岚途客户端 v1.5.6 - Web 控制台"
    # 88 % of the 1280 by 800 desktop is raised to the 1200 by 800 minimum, centred.
    left, top, right, bottom = probe.rect(main)
    assert (left, right - left) == (40, 1200) and bottom - top >= 600

    # The timer navigates to the console that start-up serves; the stand-in fetched it for real.
    webview_log.wait("navigation-completed", success=True, timeout=30)
    # On a busy machine the first try can come before the console listens; the retries follow it.
    assert {n["uri"] for n in webview_log.calls("navigate")} == {CONSOLE_URL}
    assert all(n["success"] or n["error"] == CANNOT_CONNECT for n in webview_log.calls("navigation-completed"))
    assert webview_log.calls("environment")[0]["user_data_folder"].endswith("\\岚途\\WebView2")
    assert webview_log.calls("settings") == [{"call": "settings", "view": 1, "devtools": False}]
    assert webview_log.calls("visible", view=1)[-1]["value"] is True
    bounds = webview_log.calls("bounds", view=1)[-1]
    assert (bounds["left"], bounds["top"], bounds["right"]) == (0, 0, 1200)
    OUTPUT_DIR.mkdir(exist_ok=True)
    time.sleep(0.5)
    print("screenshot:", screenshot(probe.env, OUTPUT_DIR / "desktop-main-window.png"))

    # Closing hides to the tray; the tray icon's double click brings the window back.
    probe.post(main, WM_CLOSE)
    assert wait_for(lambda: not probe.visible(main), 30)
    assert client.proc.poll() is None
    probe.post(main, WM_TRAY_NOTIFY, 1, WM_LBUTTONDBLCLK)
    assert wait_for(lambda: probe.visible(main), 30)
    probe.command(main, "minimize_to_tray")
    assert wait_for(lambda: not probe.visible(main), 30)
    probe.post(main, WM_TRAY_NOTIFY, 1, WM_LBUTTONDBLCLK)
    assert wait_for(lambda: probe.visible(main), 30)

    # Menu items reach their actions.
    probe.command(main, "refresh")
    webview_log.wait("reload", uri=CONSOLE_URL)
    probe.command(main, "open_in_browser")
    probe.command(main, "open_website")
    assert opened_in_browser(browser, 2) == [CONSOLE_URL, PUBLIC_SITE]

    view = view_of(probe, main)
    # F11 covers the monitor and comes back to exactly where the window was.
    before = probe.rect(main)
    probe.copydata(view, f"key {VK_F11}")
    assert wait_for(lambda: probe.rect(main) == (0, 0, 1280, 800), 30), probe.rect(main)
    probe.copydata(view, f"key {VK_F11}")
    assert wait_for(lambda: probe.rect(main) == before, 30), probe.rect(main)
    # Ctrl with + and 0 zoom; with Alt as well the key is left alone.
    probe.copydata(view, f"key {VK_OEM_PLUS} ctrl")
    webview_log.wait("zoom", factor=1.1)
    probe.copydata(view, f"key {VK_0} ctrl")
    webview_log.wait("zoom", count=2, factor=1)
    probe.copydata(view, f"key {VK_OEM_PLUS} ctrl alt")
    webview_log.wait("key", vk=VK_OEM_PLUS, handled=False)

    # A failing render process reloads the page three times, not a fourth.
    reloads = len(webview_log.calls("reload"))
    for _ in range(4):
        probe.copydata(view, "process-failed 1")
    webview_log.wait("process-failed", count=4)
    assert wait_for(lambda: len(webview_log.calls("reload")) >= reloads + 3, 30)
    time.sleep(0.5)  # and no fourth follows
    assert len(webview_log.calls("reload")) == reloads + 3

    # A second start finds the window hidden in the tray, brings it back and ends at once.
    probe.post(main, WM_CLOSE)
    assert wait_for(lambda: not probe.visible(main), 30)
    second = run_client(env=gui_env)
    assert second.wait(30) == 0, (second.stdout, second.stderr)
    assert wait_for(lambda: probe.visible(main), 30)

    # "退出" ends the whole process, cleanly.
    probe.command(main, "exit")
    assert client.wait(20) == 0


def test_a_console_that_never_loads_is_retried_then_reported_once(gui, probe, webview_log):
    client, main = gui(page=False)
    # The console answers 404 for its page: 1 navigation and 24 retries 500 ms apart, then the box.
    box, title, text = probe.wait_box("本地 Web 服务启动失败，可能是端口 5588 被其他程序或旧版客户端占用。", 40)
    assert title == "岚途"
    assert len(webview_log.calls("navigate")) == 25
    # (The first tries may come before the console listens, on a busy machine.)
    completed = webview_log.calls("navigation-completed")
    assert all(not e["success"] and (e["status"] == 404 or e["error"] == CANNOT_CONNECT) for e in completed)
    assert completed[-1]["status"] == 404
    probe.answer(box, 1)
    assert wait_for(lambda: not probe.boxes(), 30)
    time.sleep(1)  # two retry periods: no further try comes
    assert len(webview_log.calls("navigate")) == 25


def test_a_console_port_held_by_another_program_is_reported_at_once(gui, probe, webview_log):
    holder = hold_port()
    try:
        client, main = gui(serves=False)
        box, title, text = probe.wait_box("本地 Web 服务启动失败，可能是端口 5588 被其他程序或旧版客户端占用。", 30)
        assert title == "岚途" and "请关闭旧版客户端后重新启动程序。" in text
        # Told as soon as the server failed to bind, not after the navigations' retries.
        assert len(webview_log.calls("navigate")) <= 1
        assert BIND_FAILED in client.stderr
        probe.answer(box, 1)
        # The navigation that meets the other program fails; nothing is retried or said again.
        webview_log.wait("navigation-completed", timeout=30)
        assert not probe.boxes()
        assert [n["uri"] for n in webview_log.calls("navigate")] == [CONSOLE_URL]
        assert client.proc.poll() is None, "the window stays, without page"
        # Start-up's own server step came to nothing bound and no second try: the console's
        # prompt follows the one failure.
        assert client.wait_for_output("\x1b[36m┌──(", 60), client.stdout
        assert client.stderr.count(BIND_FAILED) == 1, client.stderr
    finally:
        holder.close()


def test_new_window_requests_open_popups(gui, probe, webview_log, browser):
    client, main = gui()
    webview_log.wait("navigation-completed", success=True, timeout=30)
    view = view_of(probe, main)
    probe.copydata(view, "new-window " + CONSOLE_URL + MARKER)
    popups = wait_for(lambda: [p for p in probe.windows("LTUWebViewPopup") if p[1]], 20)
    assert len(popups) == 1 and popups[0][2] == "岚途 - 新窗口"
    popup = popups[0][0]
    webview_log.wait("navigate", uri=CONSOLE_URL + MARKER)
    # The page's title becomes the popup's title.
    popup_view = view_of(probe, popup, host_class="")
    probe.copydata(popup_view, "title 岚途 帮助")
    assert wait_for(lambda: probe.text(popup) == "岚途 帮助", 30)
    # An empty address opens nothing, and the runtime opens no window either (the request is handled).
    probe.copydata(view, "new-window ")
    webview_log.wait("new-window", count=2)
    assert all(e["handled"] for e in webview_log.calls("new-window"))
    assert len(probe.windows("LTUWebViewPopup")) == 1
    # Closing the popup closes its controller; the window class allows a new one after.
    probe.post(popup, WM_CLOSE)
    webview_log.wait("close")
    assert wait_for(lambda: not probe.windows("LTUWebViewPopup"), 30)
    assert not browser[1].exists()


def test_popups_are_capped(gui, probe, webview_log):
    client, main = gui()
    webview_log.wait("navigation-completed", success=True, timeout=30)
    view = view_of(probe, main)
    for i in range(10):
        probe.copydata(view, f"new-window {CONSOLE_URL}?n={i}")
    webview_log.wait("new-window", count=10)
    assert wait_for(lambda: len(probe.windows("LTUWebViewPopup")) >= 8, 30)
    time.sleep(0.5)  # and no ninth follows
    assert len(probe.windows("LTUWebViewPopup")) == 8


def test_a_popup_whose_controller_fails_opens_its_address_in_the_browser_once(gui, gui_env, probe, webview_log,
                                                                             browser):
    client, main = gui(dict(gui_env, LTU_WEBVIEW2_FAIL="popup-controller"))
    webview_log.wait("navigation-completed", success=True, timeout=30)
    probe.copydata(view_of(probe, main), "new-window http://localhost:5588/help")
    assert opened_in_browser(browser) == ["http://localhost:5588/help"]
    time.sleep(1)
    assert opened_in_browser(browser) == ["http://localhost:5588/help"]
    assert probe.windows("LTUWebViewPopup") == []


def test_zoom_keys_work_without_the_second_controller_interface(gui, gui_env, probe, webview_log):
    client, main = gui(dict(gui_env, LTU_WEBVIEW2_FAIL="no-controller2"))
    webview_log.wait("navigation-completed", success=True, timeout=30)
    probe.copydata(view_of(probe, main), f"key {VK_OEM_PLUS} ctrl")
    webview_log.wait("zoom", factor=1.1)


@pytest.mark.parametrize("failure, message", [
    ("environment", "WebView2 运行库初始化失败（已安装但无法创建环境）。"),
    ("environment-call", "WebView2 运行库初始化失败（已安装但无法创建环境）。"),
    ("controller", "WebView2 初始化失败（运行库版本过旧或系统异常）。"),
    ("no-webview", "WebView2 初始化失败（无法获取浏览器内核）。"),
    ("browser-exit", "WebView2 浏览器进程已退出。"),
])
def test_webview_failures_show_their_message_and_the_console_in_the_browser(gui, gui_env, probe, webview_log,
                                                                           browser, failure, message):
    env = dict(gui_env, LTU_WEBVIEW2_FAIL=failure)
    client, main = gui(env)
    if failure == "browser-exit":
        webview_log.wait("navigation-completed", success=True, timeout=30)
        probe.copydata(view_of(probe, main), "process-failed 0")
    box, title, text = probe.wait_box(message)
    assert title == "岚途"
    probe.answer(box, 1)
    assert opened_in_browser(browser) == [CONSOLE_URL]
    assert client.proc.poll() is None, "the window stays, without page"


def client_processes_in(folder: Path) -> list[int]:
    """Ids of the client processes (wine's) whose working folder is `folder`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if Path(os.readlink(entry / "cwd")) == folder and "岚途客户端.exe" in (entry / "cmdline").read_text(errors="replace"):
                found.append(int(entry.name))
        except OSError:
            continue
    return found


@pytest.fixture
def no_runtime(gui_wine):
    """The runtime unregistered, with a "pv" of 0.0.0.0 left behind as an uninstall can leave it."""
    reg_add(gui_wine, RUNTIME_KEY, "pv", "0.0.0.0")
    yield
    reg_delete(gui_wine, RUNTIME_KEY)
    reg_add(gui_wine, RUNTIME_KEY, "pv", "137.0.3296.44")


RUNTIME_QUESTION = "未检测到 WebView2 运行库，无法显示图形界面。"


def test_runtime_missing_cancel_quits(no_runtime, gui, probe):
    client, _ = gui(wait_window=False)
    box, _, _ = probe.wait_box(RUNTIME_QUESTION)
    assert not probe.find("LTUClientGUI")
    probe.answer(box, IDCANCEL)
    assert client.wait(20) == 0


def test_runtime_missing_no_switches_to_web_mode_and_starts_again(no_runtime, gui, probe, client_folder, browser):
    client, _ = gui(wait_window=False)
    box, _, _ = probe.wait_box(RUNTIME_QUESTION)
    probe.answer(box, IDNO)
    try:
        # Whatever fails here, the new client below is ended with the test: it would hold the
        # single-instance mutex against the next tests' clients.
        assert client.wait(20) == 0
        assert "ui=web" in (client_folder / "config.ini").read_text()
        # The new client got the single-instance mutex (the old one released it) and runs the web
        # console in web mode, which opens the browser.
        assert opened_in_browser(browser, timeout=60) == [CONSOLE_URL]
        assert request("/" + MARKER).status == 200
    finally:
        for pid in client_processes_in(client_folder):
            os.kill(pid, signal.SIGKILL)


def test_runtime_missing_yes_refuses_an_unsigned_installer(no_runtime, gui, gui_env, probe, web, browser, tmp_path):
    web.pages["/MicrosoftEdgeWebview2Setup.exe"] = (BUILD_DIR / "test_child.exe").read_bytes()
    env = dict(gui_env, LTU_WEBVIEW2_BOOTSTRAPPER_URL=web.base_url + "/MicrosoftEdgeWebview2Setup.exe",
               LTU_WEBVIEW2_DOWNLOAD_PAGE="https://download.example/webview2")
    client, _ = gui(env, wait_window=False)
    box, _, _ = probe.wait_box(RUNTIME_QUESTION)
    probe.answer(box, IDYES)
    box, _, _ = probe.wait_box("正在下载 WebView2 Runtime 安装程序")
    probe.answer(box, 1)
    assert web.wait_for_request("/MicrosoftEdgeWebview2Setup.exe", timeout=30)
    box, _, _ = probe.wait_box("未通过签名校验", 30)
    probe.answer(box, 1)
    # Handing the download page to the shell can take wine a while; the process ends after it.
    assert opened_in_browser(browser, timeout=120) == ["https://download.example/webview2"]
    assert client.wait(120) == 0


# The account's tunnels as the service lists them, each named in "Tunnel_name".
TUNNEL_LIST = {"code": "0", "msg": "获取成功", "data": [
    {"Tunnel_name": name, "node_ip": "127.0.0.1", "local_port": "25565"}
    for name in ("mc", "farm")]}
COUNT_RUNNING, COUNT_NONE, CLOSE_HOVER = "#7ED981", "#96989E", "#C42B1C"
WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP = 0x0200, 0x0201, 0x0202


def sign_in() -> str:
    """Signs in through the console. The window serves it from its first moment, before start-up
    has connected to the service: until then the login is refused for the missing link."""
    def login():
        return request("/temp_key_login?user_temp_key=key-of-user-20001").json().get("session_token")
    token = wait_for(login, 30, 0.5)
    assert token, "no login within 30 s"
    return token


def frp_clients(marker: str) -> set[int]:
    """Linux pids of the frp client stand-ins started by the client that has the marker."""
    found = set()
    for proc in Path("/proc").iterdir():
        try:
            if proc.name.isdigit() and marker.encode() in (proc / "environ").read_bytes() \
                    and b"frp.exe" in (proc / "cmdline").read_bytes():
                found.add(int(proc.name))
        except OSError:
            continue
    return found


@pytest.fixture
def tray_env(gui_env, api):
    """A client environment whose frp clients can be told apart, with two tunnels on the account."""
    api.replies["get_frp_tunnel_list"] = TUNNEL_LIST
    marker = uuid.uuid4().hex
    return dict(gui_env, LTU_E2E_TRAY=marker), "LTU_E2E_TRAY=" + marker


def title_bar_shot(probe: Probe, bar: int, name: str) -> Path:
    OUTPUT_DIR.mkdir(exist_ok=True)
    whole = screenshot(probe.env, OUTPUT_DIR / f"{name}-screen.png")
    return crop(whole, probe.rect(bar), OUTPUT_DIR / f"{name}.png")


def test_title_bar_count_tray_menu_and_the_workers_notices(gui, tray_env, probe, web):
    env, marker = tray_env
    # 1.5.10 is newer than 1.5.6 as a version (byte by byte it would sort before it).
    offer_client_update(web, "1.5.10", None)
    client, main = gui(env)
    assert client.wait_for_output("[托盘提醒] 岚途更新提醒: 发现新版本 v1.5.10，可前往网页控制台或官网更新。", 30), \
        client.stdout
    bar = probe.child(main, "LTUTitleBar")
    shot = title_bar_shot(probe, bar, "desktop-title-bar-idle")
    assert pixels_of_colour(shot, COUNT_NONE) > 0 and pixels_of_colour(shot, COUNT_RUNNING) == 0

    # A tunnel started through the web console shows in the bar's count.
    token = sign_in()
    assert request("/start_frp_tunnel?tunnel_name=mc", headers=bearer(token)).json()["code"] == 0
    mc = frp_clients(marker)
    assert len(mc) == 1
    # The tunnel watch shows it at its next look (every 5 s), however busy the machine.
    assert wait_for(lambda: pixels_of_colour(title_bar_shot(probe, bar, "desktop-title-bar"), COUNT_RUNNING) > 0, 60)
    print("screenshot:", OUTPUT_DIR / "desktop-title-bar.png")

    # The tray menu: 显示, 全部启动隧道, 全部停止隧道, the account's tunnels mc and farm, 退出.
    menu = probe.open_tray_menu(main)
    print("screenshot:", screenshot(probe.env, OUTPUT_DIR / "desktop-tray-menu.png"))
    probe.choose_in_menu(menu, 5)  # farm, stopped: started
    assert wait_for(lambda: len(frp_clients(marker)) == 2, 20)
    farm = frp_clients(marker) - mc
    probe.choose_in_menu(probe.open_tray_menu(main), 4)  # mc, running: stopped
    assert wait_for(lambda: frp_clients(marker) == farm, 20)

    # farm's frp client ends by itself: announced once. mc, stopped from the menu, is not.
    os.kill(next(iter(farm)), signal.SIGKILL)
    notice = '[托盘提醒] 岚途隧道提醒: 隧道 "farm" 已断开，请检查网络后重新启动。'
    assert client.wait_for_output(notice, 20), client.stdout
    time.sleep(1)
    assert client.stdout.count(notice) == 1 and '"mc"' not in client.stdout
    assert wait_for(lambda: pixels_of_colour(title_bar_shot(probe, bar, "desktop-title-bar"), COUNT_NONE) > 0, 30)

    probe.choose_in_menu(probe.open_tray_menu(main), 6)  # 退出
    assert client.wait(20) == 0


def test_a_long_start_all_leaves_the_window_answering(gui, tray_env, probe, api):
    env, marker = tray_env
    # Each start takes 4 s (within the client's 8 s wait for it), and "全部启动隧道" holds
    # tunnels_mutex across both: long enough for the probe to start and ask on a busy machine.
    api.replies["get_frp_node_config"] = {"code": "0", "msg": "ok",
                                          "config": '# standin: success delay=4000\n[[proxies]]\nname = "mc"\n'}
    client, main = gui(env)
    sign_in()
    bar = probe.child(main, "LTUTitleBar")
    # The main window answers and the title bar paints while the starts hold the lock. On a busy
    # machine the probe may come too late, after both starts: then the pair is started again.
    for _ in range(3):
        mark = len(api.requests)
        probe.choose_in_menu(probe.open_tray_menu(main), 2)
        assert api.wait_for_request("get_frp_node_config", timeout=20, since=mark)
        asked = probe.answers(str(main), f"{bar} {WM_PAINT}", str(main))
        in_time = len(frp_clients(marker)) < 2
        for answered, ms in asked:
            assert answered and ms < 1000, (answered, ms)  # the starts hold the lock for 8 s
        assert wait_for(lambda: len(frp_clients(marker)) == 2, 30)
        # "全部停止隧道" ends both, and neither is announced as ended.
        probe.choose_in_menu(probe.open_tray_menu(main), 3)
        assert wait_for(lambda: not frp_clients(marker), 30)
        if in_time:
            break
    assert in_time, "the starts were over before the window was asked, three times"
    time.sleep(1)
    assert "岚途隧道提醒" not in client.stdout

    # The bar's buttons on a bar 1200 wide: minimise 1062-1107, maximise 1108-1153, close 1154-1199.
    def at(x: int) -> int:
        return x | (20 << 16)
    left, top, _, _ = probe.rect(bar)
    # Once the window answers again, the pointer itself (so no leave notice follows) is moved onto
    # the close button, and once the X server has it there the bar gets the move too; a pixel
    # further at each look, so that a move the busy window missed comes again.
    assert all(answered for answered, _ in probe.answers(str(main), str(bar)))
    nudge = iter(range(10**6))

    def hovered() -> bool:
        x = 1179 + next(nudge) % 3
        probe.one(f"cursor {left + x} {top + 20}")
        probe.post(bar, WM_MOUSEMOVE, 0, at(x))
        return pixels_of_colour(title_bar_shot(probe, bar, "desktop-title-bar-hover"), CLOSE_HOVER) > 0
    assert wait_for(hovered, 60)
    probe.post(bar, WM_LBUTTONDOWN, 1, at(1108))
    probe.post(bar, WM_LBUTTONUP, 0, at(1180))  # down on maximise, up on close: no click
    probe.post(bar, WM_LBUTTONDOWN, 1, at(1130))
    probe.post(bar, WM_LBUTTONUP, 0, at(1130))
    assert wait_for(lambda: probe.rect(main)[2] - probe.rect(main)[0] == 1280, 30), probe.rect(main)
    assert probe.visible(main)
    probe.post(bar, WM_LBUTTONDOWN, 1, at(1260))
    probe.post(bar, WM_LBUTTONUP, 0, at(1260))  # close, now at the right of a 1280 wide bar
    assert wait_for(lambda: not probe.visible(main), 30)


MISSING_LINK = {"code": -1, "msg": "已与服务器断开连接"}


def test_the_console_loads_while_the_service_is_unreachable_and_its_tunnels_follow_the_link(
        gui, tray_env, api, probe, webview_log, client_folder):
    env, marker = tray_env
    # Nothing listens on the API port, and the client's own pauses keep their length: start-up
    # goes on trying to connect (16 tries 6 s apart) before it comes to the login.
    api.stop()
    save_key(client_folder)
    client, main = gui(dict(env, LTU_TIME_SCALE="1"))
    webview_log.wait("navigation-completed", success=True, timeout=30)
    assert not probe.boxes()
    assert api.connections == 0 and not api.requests

    # Until the link is up the tunnel list is the reply for a missing link, in the page and in
    # the tray menu alike.
    token = request("/get_session_token").json()["session_token"]
    assert request("/get_frp_tunnel_list", headers=bearer(token), timeout=30).json() == MISSING_LINK
    api.start()

    def listed():
        reply = request("/get_frp_tunnel_list", headers=bearer(token), timeout=30).json()
        if reply.get("code") == "0":
            return reply
        assert reply == MISSING_LINK
        return None
    assert wait_for(listed, 60, 1)["data"] == TUNNEL_LIST["data"]
    assert api.wait_for_request("temp_login", timeout=30)

    # Then a tunnel starts from the tray.
    probe.choose_in_menu(probe.open_tray_menu(main), 4)  # mc
    assert wait_for(lambda: len(frp_clients(marker)) == 1, 20)
    assert not probe.boxes()
    # One server in the process: start-up's own server step bound nothing of its own.
    assert client.stdout.count("web 信息") == 1


def test_a_sign_in_refused_before_start_up_read_the_saved_key_keeps_that_key(gui, gui_env, api, client_folder):
    # The window serves the page from its first second, while start-up still waits for the link
    # before it reads lib\key: a sign-in from the page that fails then must leave the file as it
    # was (a second line and all), and start-up signs in with it once the service is there.
    api.stop()
    saved = b"key-of-user-20001\nnot part of the key"
    save_key(client_folder, saved)
    gui(dict(gui_env, LTU_TIME_SCALE="1"))
    assert request("/temp_key_login?user_temp_key=typo-key", timeout=30).json() == \
        {"code": -1, "msg": "已与服务器断开连接"}
    assert (client_folder / "lib" / "key").read_bytes() == saved
    assert api.connections == 0
    api.start()
    assert api.wait_for_request("temp_login", timeout=60)["user_temp_key"] == "key-of-user-20001"
    assert not any(r.get("user_temp_key") == "typo-key" for r in api.requests)
