#!/usr/bin/env bash
# Sets everything up, builds, starts the service stand-in and runs the client against it in a
# demo folder under wine, signs in and starts tunnel "mc" (demo_drive.py); Enter ends it all.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

bash "$here/setup.sh"
bash "$here/build.sh"
. "$here/wine-session.sh"

demo_dir=${LTU_DEMO_DIR:-$LTU_RUN_DIR/demo}
mkdir -p "$demo_dir/client" "$demo_dir/certs" "$demo_dir/curlhome"
api_key=demo-api-key-0000000000000000000000000000000000
suffix=d3m

/usr/bin/python3 "$LTU_ROOT/standins/service/ltu_service.py" --demo --certdir "$demo_dir/certs" \
  --api-key "$api_key" --suffix "$suffix" > "$demo_dir/service.out" &
service_pid=$!
trap 'kill $service_pid 2>/dev/null || true; ltu_end_wine_session' EXIT
for _ in $(seq 50); do grep -q '^ltu-service' "$demo_dir/service.out" 2>/dev/null && break; sleep 0.1; done
read -r _ api web ca < "$demo_dir/service.out"
api_port=${api#api=}
base_url=${web#web=}
ca_file=${ca#ca=}

# curl under wine checks the service's certificate only when it is given the CA file.
printf 'cacert = "Z:%s"\n' "$ca_file" > "$demo_dir/curlhome/.curlrc"

# The client's front end: where a display is at hand, its default "gui" mode, whose window shows
# the web console (the WebView2 stand-in draws the page's address and loads it); without one, the
# web console mode, with the page in a browser. Either way the page is the stand-in service's.
mkdir -p "$demo_dir/client/web"
cp -r "$LTU_ROOT/standins/webpage/." "$demo_dir/client/web/"
if [ -n "${DISPLAY:-}" ]; then ui=gui; else ui=web; fi
printf 'web_server_ip=127.0.0.1\r\nui=%s\r\nlocal_port=25565\r\nagreement=tcp\r\noffline=false\r\nautoupdate_node=false\r\nversion=1.1.3\r\n' \
  "$ui" > "$demo_dir/client/config.ini"
if [ "$ui" = gui ]; then
  # The WebView2 runtime registered as Windows 10 and 11 have it (the client asks to install it
  # otherwise), and a CJK font for the Chinese texts of the window, its tool windows and boxes.
  timeout 60 "$LTU_WINE" reg add 'HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
    /v pv /t REG_SZ /d 137.0.3296.44 /f >/dev/null 2>&1 </dev/null
  bash "$here/wine-cjk-fonts.sh" --substitutes
fi

# The client opens the console in a browser; wine hands that to the host's xdg-open, which fails
# with a screenful of messages where there is no desktop. This one passes it on quietly, and only
# when there is a display to show a browser on; the demo says where the console is.
mkdir -p "$demo_dir/bin"
cat > "$demo_dir/bin/xdg-open" <<'EOF_XDG'
#!/bin/sh
[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -x /usr/bin/xdg-open ] || exit 0
/usr/bin/xdg-open "$@" >/dev/null 2>&1 &
EOF_XDG
chmod +x "$demo_dir/bin/xdg-open"

echo "service stand-in: api 127.0.0.1:$api_port, web $base_url; client folder: $demo_dir/client"
cd "$demo_dir/client"
PATH="$demo_dir/bin:$PATH" \
LTU_API_HOST=127.0.0.1 LTU_API_PORT=$api_port LTU_BASE_URL=$base_url LTU_API_KEY=$api_key \
LTU_API_SUFFIX=$suffix CURL_HOME="Z:${demo_dir//\//\\}\\curlhome" \
  "$LTU_WINE" "$LTU_BUILD_DIR/岚途客户端.exe" < /dev/null &
client_pid=$!
trap 'kill $client_pid $service_pid 2>/dev/null || true; ltu_end_wine_session' EXIT

# The client's main job, as the page would ask for it: sign in, then publish the local port.
/usr/bin/python3 "$here/demo_drive.py"
echo
if [ "$ui" = gui ]; then
  echo "The client's window shows the web console; it also runs at http://127.0.0.1:5588/ for a browser"
  echo "on this machine. Closing the window hides it to the tray; 退出 in its menu ends the client."
else
  echo "The web console runs at http://127.0.0.1:5588/: open that address in a browser on this machine."
fi
echo "The client is signed in, so the page needs no key. It shows tunnel mc as 未知 until you press"
echo "启动 or 停止 there: the client's answer tells whether the tunnel runs."
if [ -t 0 ]; then
  echo "Press Enter to stop the demo."
  read -r _
fi
