"""The main road in a real browser: headless Chromium loads the web console, signs in with a key,
starts and stops tunnel "mc" through the frp client stand-in and shows the states the client
reports, also for a start that did not come from the page (as the demo's)."""
from __future__ import annotations

from selenium.webdriver.support.expected_conditions import staleness_of
from selenium.webdriver.support.ui import WebDriverWait

from chromium import chromium, wait_for  # noqa: F401  (fixture)
from console_http import bearer, request
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)

ROW = 'tr[data-tunnel="mc"]'


def test_sign_in_and_start_a_tunnel_in_chromium(folder, start, api, chromium, tmp_path):
    def click_and_see(button: str, status: str, message: str) -> None:
        wait_for(chromium, f"{ROW} .{button}").click()
        wait_for(chromium, ROW + " .status", text=status)
        assert wait_for(chromium, "#message").text == message

    start()
    chromium.get("http://127.0.0.1:5588/")
    wait_for(chromium, "#key").send_keys("key-of-user-20001")
    wait_for(chromium, "#login").click()
    wait_for(chromium, ROW + " .status", text="未知")

    # Started behind the page's back: the page learns it runs when it asks to start it.
    token = chromium.execute_script("return state.token")
    assert request("/start_frp_tunnel?tunnel_name=mc", headers=bearer(token)).json()["code"] == 0
    click_and_see("start", "运行中", "隧道已在运行中")
    assert wait_for(chromium, "#message").get_attribute("class") == ""  # not shown as a failure
    click_and_see("stop", "已停止", "停止隧道成功")
    click_and_see("stop", "未运行", "停止隧道失败")

    click_and_see("start", "运行中", "启动隧道成功")
    chromium.save_screenshot(str(tmp_path / "console.png"))
    click_and_see("stop", "已停止", "停止隧道成功")
    # What the page learned outlives a new list.
    old_row = wait_for(chromium, ROW)
    wait_for(chromium, "#refresh").click()
    WebDriverWait(chromium, 20).until(staleness_of(old_row))
    assert wait_for(chromium, ROW + " .status").text == "已停止"
    assert api.wait_for_request("get_frp_node_config")["user_tunnel"] == "mc"
    assert b"start proxy success" in (folder / "logs" / "frp_mc.log").read_bytes()
