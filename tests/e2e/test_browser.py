"""The web console in a real browser: headless Chromium loads it, signs in with a key, starts and
stops tunnel "mc" through the frp client stand-in and shows the states the client reports, also for
a start that did not come from the page (as the demo's); another site's page can neither sign it in
nor show it in a frame."""
from __future__ import annotations

import http.server
import threading

import pytest

from selenium.webdriver.support.expected_conditions import staleness_of
from selenium.webdriver.support.ui import WebDriverWait

from chromium import chromium, wait_for  # noqa: F401  (fixture)
from conftest import save_key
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


def serve_page(html: str) -> http.server.ThreadingHTTPServer:
    """Serves `html` at every path of 127.0.0.2 (a host the console does not know); shut it down when done."""
    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):  # noqa: N802
            body = html.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


# Another site's page (served from 127.0.0.2, a host the CORS rule does not allow) tries to sign
# the client into its own account through the user's browser: an image, a form sent by GET and by
# POST into frames, a fetch, and a refused POST whose body is a request of its own on the same
# connection. It used to succeed with the image alone, and later with the hidden request.
FOREIGN_PAGE = """<!doctype html><meta charset="utf-8"><body>
<iframe name="a"></iframe><iframe name="b"></iframe>
<form id="get" target="a" action="http://127.0.0.1:5588/temp_key_login">
  <input name="user_temp_key" value="attacker-form-get"></form>
<form id="post" target="b" method="post" action="http://127.0.0.1:5588/temp_key_login?user_temp_key=attacker-form-post">
  <input name="x" value="1"></form>
<p id="done"></p>
<script>
const settled = new Set();
const one = (what) => {
  settled.add(what);
  if (settled.size === 5) document.getElementById("done").textContent = "done";
};
// A frame counts once it holds the console's answer: a document of another origin.
for (const frame of document.querySelectorAll("iframe")) {
  frame.onload = () => { try { frame.contentWindow.location.href; } catch (e) { one(frame.name); } };
}
const img = new Image();
img.onload = img.onerror = () => one("image");
img.src = "http://127.0.0.1:5588/temp_key_login?user_temp_key=attacker-image";
fetch("http://127.0.0.1:5588/temp_key_login?user_temp_key=attacker-fetch", {mode: "no-cors"})
  .then(() => one("fetch"), () => one("fetch"));
fetch("http://127.0.0.1:5588/temp_key_login", {method: "POST", mode: "no-cors",
  headers: {"Content-Type": "text/plain"},
  body: "GET /temp_key_login?user_temp_key=attacker-hidden HTTP/1.1\\r\\nHost: 127.0.0.1:5588\\r\\n\\r\\n"})
  .then(() => one("hidden"), () => one("hidden"));
document.getElementById("get").submit();
document.getElementById("post").submit();
</script>"""


def test_another_sites_page_cannot_sign_the_client_in(folder, start, api, chromium):
    server = serve_page(FOREIGN_PAGE)
    try:
        start()
        chromium.get("http://127.0.0.2:%d/" % server.server_address[1])
        wait_for(chromium, "#done", timeout=30, text="done")
    finally:
        server.shutdown()
        server.server_close()
    assert api.requests_for("temp_login") == []
    assert not (folder / "lib" / "key").exists()


def frame_document(driver, frame) -> tuple[str, str | None]:
    """The address of the document shown in `frame` once it has loaded one, and its heading."""
    def loaded(d):
        d.switch_to.frame(frame)
        try:
            href, heading = d.execute_script(
                "const h = document.querySelector('h1'); return [location.href, h ? h.textContent : null]")
        finally:
            d.switch_to.default_content()
        return (href, heading) if href != "about:blank" else False

    return WebDriverWait(driver, 30, poll_frequency=0.2).until(loaded)


FRAMING_PAGE = """<!doctype html><meta charset="utf-8"><body>
<iframe id="console" src="http://127.0.0.1:5588/" width="600" height="400"></iframe>"""


# Another site's page (on 127.0.0.2, or a file) used to show the signed-in console in a frame of
# its own, where the console's page took the session token and drove the routes.
@pytest.mark.parametrize("where", ["another site", "a local file"])
def test_the_console_is_shown_only_top_level_or_in_its_own_frames(folder, start, chromium, tmp_path, where):
    save_key(folder, "key-of-user-20001")
    start()
    server = serve_page(FRAMING_PAGE) if where == "another site" else None
    try:
        if server:
            chromium.get("http://127.0.0.2:%d/" % server.server_address[1])
        else:
            page = tmp_path / "framing.html"
            page.write_text(FRAMING_PAGE, encoding="utf-8")
            chromium.get(page.as_uri())
        # The browser refuses to show it: its own error page stands in the frame.
        href, heading = frame_document(chromium, wait_for(chromium, "#console"))
        assert href.startswith("chrome-error://") and heading != "岚途客户端", (href, heading)
    finally:
        if server:
            server.shutdown()
            server.server_close()

    # Top level the console is whole, and its own pages may still frame it.
    chromium.get("http://127.0.0.1:5588/")
    wait_for(chromium, "#refresh")
    chromium.execute_script(
        "const f = document.createElement('iframe'); f.id = 'own'; f.src = '/'; document.body.append(f)")
    href, heading = frame_document(chromium, wait_for(chromium, "#own"))
    assert (href, heading) == ("http://127.0.0.1:5588/", "岚途客户端")
