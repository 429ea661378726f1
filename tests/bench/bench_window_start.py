#!/usr/bin/python3
"""How soon the window of the "gui" mode is there, beside a bare Win32 window under the same wine.

Run by scripts/bench_window_start.sh (which builds and gives a wine prefix and an X display). For
5 starts each (LTU_BENCH_STARTS) it measures, from the moment the process is started: when the
window is first visible (window_probe's watch) and, for the client, when its web console listens
(the window thread starts it first: what comes before is start-up's steps before the window
thread) and when its first navigation succeeded (the WebView2 stand-in's log). The client runs in "gui" mode against the service
stand-in, with the service reachable and with nothing listening on its API port. Medians are
printed in seconds and as ratios to the bare window's time; then what start-up's steps before
the window thread cost (bench_startup_steps.exe). Every wait is bounded.
"""
from __future__ import annotations

import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "standins" / "service"))

from console_http import port_free  # noqa: E402
from desktop import wait_for  # noqa: E402
from ltu_service import ApiServer, WebBackend, make_test_ca  # noqa: E402

BUILD = Path(os.environ.get("LTU_BUILD_DIR", ROOT / "build"))
WINE = os.environ.get("LTU_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.environ.get("LTU_WINESERVER", "/usr/lib/wine/wineserver")
STARTS = max(1, int(os.environ.get("LTU_BENCH_STARTS", "5")))
LIMIT = 90.0  # seconds for any one start
API_KEY = "bench-api-key-" + "0" * 33  # 47 characters
SUFFIX = "b3n"
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
WM_CLOSE, WM_COMMAND, IDM_EXIT = 0x0010, 0x0111, 40004


def win_path(path: Path) -> str:
    return "Z:" + str(path).replace("/", "\\")


def wine(env: dict[str, str], *args: str, timeout: float = 60) -> None:
    subprocess.run([WINE, *args], env=env, check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=timeout)


def probe(env: dict[str, str], *commands: str) -> list[str]:
    """window_probe's answer lines. Its output goes through a file: nothing waits on a pipe that a
    wine program holds."""
    out = Path(env["LTU_RUN_DIR"]) / "probe.out"
    with open(out, "wb") as f:
        subprocess.run([WINE, str(BUILD / "window_probe.exe"), *commands], env=env, stdout=f,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)
    return out.read_text("utf-8", "replace").splitlines()


def prepare_prefix(env: dict[str, str]) -> None:
    """As the window tests have it: no window manager, one virtual desktop, the runtime registered."""
    for key, name, value in ((r"HKCU\Software\Wine\X11 Driver", "Managed", "N"),
                             (r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                             (r"HKCU\Software\Wine\Explorer\Desktops", "Default", "1280x800"),
                             (RUNTIME_KEY, "pv", "137.0.3296.44")):
        wine(env, "reg", "add", key, "/v", name, "/t", "REG_SZ", "/d", value, "/f")
    subprocess.run([WINESERVER, "-k"], env=env, check=False, timeout=60)
    subprocess.run([WINESERVER, "-w"], env=env, check=False, timeout=60)
    subprocess.run([WINESERVER, "-p", "60"], env=env, check=False, timeout=60)
    wine(env, "wineboot", timeout=120)


def close_window(env: dict[str, str], cls: str, proc: subprocess.Popen, msg: int, wparam: int = 0) -> None:
    """Asks the program's window to end it (killed after 30 s)."""
    hwnd = int((probe(env, f"find {cls}") or ["0"])[0] or 0)
    probe(env, f"post {hwnd} {msg} {wparam} 0")
    try:
        proc.wait(30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait(10)


class Watch:
    """window_probe's watch for a visible window of the class, started before the program."""

    def __init__(self, env: dict[str, str], cls: str, work: Path):
        self.out = work / f"watch-{cls}.out"
        self.file = open(self.out, "wb")
        self.proc = subprocess.Popen([WINE, str(BUILD / "window_probe.exe"), f"watch {cls} {int(LIMIT * 1000)}"],
                                     env=env, stdout=self.file, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: self.lines()[:1] == ["ready"], 60, 0.01):
            sys.exit("bench: the window watch did not start")

    def lines(self) -> list[str]:
        return self.out.read_text("utf-8", "replace").splitlines()

    def seen_at(self) -> float:
        """Wall-clock seconds when the window was first visible."""
        self.proc.wait(LIMIT + 10)
        self.file.close()
        value = int(self.lines()[1]) if len(self.lines()) > 1 else 0
        if not value:
            sys.exit("bench: the window did not show")
        return value / 1000.0


def first_success(log: Path) -> bool:
    try:
        lines = log.read_text("utf-8").splitlines()
    except (FileNotFoundError, UnicodeDecodeError):
        return False
    for line in lines:
        try:
            entry = json.loads(line)
        except ValueError:
            continue  # a line still being written
        if entry.get("call") == "navigation-completed" and entry.get("view") == 1 and entry.get("success"):
            return True
    return False


def start_bare(env: dict[str, str], work: Path) -> dict[str, float]:
    watch = Watch(env, "LTUBenchBareWindow", work)
    began = time.time()
    proc = subprocess.Popen([WINE, str(BUILD / "bare_window.exe")], cwd=work, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    visible = watch.seen_at() - began
    close_window(env, "LTUBenchBareWindow", proc, WM_CLOSE)
    return {"visible": visible}


def start_client(env: dict[str, str], work: Path) -> dict[str, float]:
    folder = work / "client"
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "lib").mkdir(parents=True)
    shutil.copytree(ROOT / "standins" / "webpage", folder / "web")
    (folder / "config.ini").write_bytes(b"web_server_ip=127.0.0.1\r\nui=gui\r\nlocal_port=25565\r\n"
                                        b"agreement=tcp\r\noffline=false\r\nautoupdate_node=false\r\nversion=1.1.3\r\n")
    log = work / "webview2.jsonl"
    log.unlink(missing_ok=True)
    env = dict(env, LTU_WEBVIEW2_LOG=win_path(log))
    if not wait_for(port_free, 60, 0.5):
        sys.exit("bench: port 5588 stayed in use")
    watch = Watch(env, "LTUClientGUI", work)
    began = time.time()
    proc = subprocess.Popen([WINE, str(BUILD / "岚途客户端.exe")], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The console listens once a bind of its port fails (asked by binding, never by connecting).
    listening_at = []

    def page_loaded() -> bool:
        if not listening_at and not port_free():
            listening_at.append(time.time() - began)
        return first_success(log)
    loaded = wait_for(page_loaded, LIMIT, 0.005)
    page = time.time() - began
    visible = watch.seen_at() - began
    if not loaded or not listening_at:
        sys.exit("bench: the console page did not load")
    close_window(env, "LTUClientGUI", proc, WM_COMMAND, IDM_EXIT)  # "退出" ends the client cleanly
    return {"visible": visible, "listening": listening_at[0], "page": page}


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main() -> int:
    work = Path(os.environ.get("LTU_RUN_DIR", "/tmp")) / "bench-window"
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    env = dict(os.environ)
    env["DISPLAY"] = env.get("LTU_TEST_DISPLAY") or env.get("DISPLAY", "")
    if not env["DISPLAY"]:
        sys.exit("bench: no X display")
    env.setdefault("LTU_RUN_DIR", str(work))
    prepare_prefix(env)

    pki = make_test_ca(str(work / "pki"))
    (work / "curlhome").mkdir()
    (work / "curlhome" / ".curlrc").write_text('cacert = "%s"\n' % win_path(Path(pki["ca"])).replace("\\", "/"))
    web = WebBackend(pki["cert"], pki["key"]).start()
    api = ApiServer(API_KEY, SUFFIX).start()
    client_env = dict(env, LTU_API_HOST="127.0.0.1", LTU_API_PORT=str(api.port), LTU_BASE_URL=web.base_url,
                      LTU_API_KEY=API_KEY, LTU_API_SUFFIX=SUFFIX, CURL_HOME=win_path(work / "curlhome"))
    cases = [
        ("bare window", lambda: start_bare(env, work)),
        ("gui, service reachable", lambda: start_client(client_env, work)),
        ("gui, service unreachable", lambda: start_client(dict(client_env, LTU_API_PORT=str(free_port())), work)),
    ]
    results: dict[str, dict[str, float]] = {}
    try:
        for name, start in cases:
            runs = []
            for i in range(STARTS):
                runs.append(start())
                print(f"  {name:26} start {i + 1}: " + ", ".join(f"{k} {v:.2f} s" for k, v in runs[-1].items()),
                      flush=True)
            results[name] = {key: statistics.median(r[key] for r in runs) for key in runs[0]}
    finally:
        api.stop()
        web.stop()

    bare = results["bare window"]["visible"]
    print()
    print(f"median of {STARTS} starts, seconds from process start (ratio to the bare window's visible time)")
    print(f"{'':26} {'console listens':>17} {'window visible':>17} {'page loaded':>17} {'page after window':>18}")
    for name, r in results.items():
        cells = [f"{r[key]:6.2f} ({r[key] / bare:5.2f})" if key in r else "" for key in ("listening", "visible", "page")]
        after = f"{r['page'] - r['visible']:18.2f}" if "page" in r else ""
        print(f"{name:26} {cells[0]:>17} {cells[1]:>17} {cells[2]:>17} {after}")

    steps = work / "steps"
    steps.mkdir()
    shutil.copyfile(work / "client" / "config.ini", steps / "config.ini")  # read, as at a usual start
    out = work / "steps.out"
    with open(out, "wb") as f:
        subprocess.run([WINE, str(BUILD / "bench_startup_steps.exe"), str(STARTS)], cwd=steps, env=env, stdout=f,
                       stderr=subprocess.DEVNULL, timeout=600, check=False)
    print()
    print("start-up's steps before the window thread, each on its own:")
    print(out.read_text("utf-8", "replace"), end="")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
