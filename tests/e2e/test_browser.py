"""The web console in a real browser: headless Chromium loads it, signs in with a key, starts tunnel
"mc" through the frp client stand-in and sees it running; another site's page cannot sign it in."""
from __future__ import annotations

import http.server
import threading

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


# Another site's page (served from 127.0.0.2, a host the CORS rule does not allow) tries to sign
# the client into its own account through the user's browser: an image, a form sent by GET and by
# POST into frames, and a fetch. It used to succeed with the image alone.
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
  if (settled.size === 4) document.getElementById("done").textContent = "done";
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
document.getElementById("get").submit();
document.getElementById("post").submit();
</script>"""


def test_another_sites_page_cannot_sign_the_client_in(folder, start, api, tmp_path):
    class Page(http.server.BaseHTTPRequestHandler):
        def do_GET(self):  # noqa: N802
            body = FOREIGN_PAGE.encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.2", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        start()
        with Browser(tmp_path / "chromium-profile") as page:
            page.open("http://127.0.0.2:%d/" % server.server_address[1])
            page.wait_for("#done", text="done", timeout=30)
    finally:
        server.shutdown()
        server.server_close()
    assert api.requests_for("temp_login") == []
    assert not (folder / "lib" / "key").exists()
