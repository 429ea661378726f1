"""The main road in a real browser: headless Chromium loads the web console, signs in with a key,
starts tunnel "mc" through the frp client stand-in and sees it running."""
from __future__ import annotations

from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)
from webdriver import Browser


def test_sign_in_and_start_a_tunnel_in_chromium(folder, start, api, tmp_path):
    start()
    with Browser(tmp_path / "chromium-profile") as page:
        page.open("http://127.0.0.1:5588/")
        page.type(page.wait_for("#key"), "key-of-user-20001")
        page.click(page.wait_for("#login"))
        row = 'tr[data-tunnel="mc"]'
        page.click(page.wait_for(row + " .start"))
        page.wait_for(row + " .status", text="运行中")
        assert page.text(page.wait_for("#message")) == "启动隧道成功"
        page.screenshot(tmp_path / "console.png")
        page.click(page.wait_for(row + " .stop"))
        page.wait_for(row + " .status", text="已停止")
    assert api.wait_for_request("get_frp_node_config")["user_tunnel"] == "mc"
    assert b"start proxy success" in (folder / "logs" / "frp_mc.log").read_bytes()
