#!/usr/bin/python3
"""Drives the demo client's web console like its page does: signs in with a key (once the client
has reached the service), lists the tunnels and starts tunnel "mc" (the frp client stand-in
publishes the local port)."""
import json
import sys
import time
import urllib.parse
import urllib.request

BASE = "http://127.0.0.1:5588"


def get(path, token=None, **params):
    url = BASE + path + ("?" + urllib.parse.urlencode(params) if params else "")
    req = urllib.request.Request(url, headers={"Authorization": "Bearer " + token} if token else {})
    try:
        with urllib.request.urlopen(req, timeout=30) as r:
            return json.loads(r.read().decode("utf-8"))
    except urllib.error.HTTPError as e:
        return json.loads(e.read().decode("utf-8"))


def main():
    deadline = time.monotonic() + 90
    while True:
        try:
            get("/update_status")
            break
        except OSError:
            if time.monotonic() > deadline:
                sys.exit("the web console did not come up")
            time.sleep(0.5)
    # The window's console answers before the client has reached the service: until then the
    # login is refused for the missing link.
    while True:
        login = get("/temp_key_login", user_temp_key="demo-key")
        if "session_token" in login or time.monotonic() > deadline:
            break
        time.sleep(0.5)
    print("登录:", login.get("msg"), "用户:", login.get("data", {}).get("users_name"))
    if "session_token" not in login:
        sys.exit("the client did not sign in")
    token = login["session_token"]
    tunnels = get("/get_frp_tunnel_list", token)
    # The service names each tunnel in "Tunnel_name".
    print("隧道:", ", ".join(t.get("Tunnel_name", "?") for t in tunnels.get("data", [])))
    print("启动隧道 mc:", json.dumps(get("/start_frp_tunnel", token, tunnel_name="mc"), ensure_ascii=False))


if __name__ == "__main__":
    main()
