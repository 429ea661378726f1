"""Running the client's window under wine on an X display of its own, and looking at it.

The window tests get a wine prefix of their own (so the display and the desktop settings below
touch no other test): wine's X11 driver unmanaged (with no window manager every hide would stall
2 s), one virtual desktop of 1280 by 800 (its work area is the screen, and owned windows and
message boxes cannot hide behind the frameless main window), a CJK font in place of the one the
window asks for, and the WebView2 runtime registered for the current user, as Windows 10 and 11
have it. The display is LTU_TEST_DISPLAY (scripts/xvfb-session.sh) or an Xvfb of our own.
"""
from __future__ import annotations

import json
import os
import select
import subprocess
import time
from pathlib import Path

import pytest

from conftest import (BUILD_DIR, ROOT, WORKER, copy_prefix, end_wineserver, reg_add, run_wine, start_wineserver,
                      win_path)

PROBE_EXE = BUILD_DIR / "window_probe.exe"
DESKTOP = (1280, 800)
RUNTIME_KEY = r"HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

# Messages and ids of the main window.
WM_COMMAND = 0x0111
WM_CLOSE = 0x0010
WM_TRAY_NOTIFY = 0x0464
WM_LBUTTONDBLCLK = 0x0203
WM_RBUTTONUP = 0x0205
WM_KEYDOWN = 0x0100
WM_PAINT = 0x000F
VK_RETURN, VK_DOWN = 0x0D, 0x28
TRAY_ICON_ID = 1001
WM_APP_UPDATE_FOUND = 0x8014
IDYES, IDNO, IDCANCEL = 6, 7, 2
IDM = {"refresh": 40001, "open_in_browser": 40002, "minimize_to_tray": 40003, "exit": 40004,
       "open_website": 40005, "settings": 40006, "log_viewer": 40007, "port_picker": 40008}


def start_xvfb() -> tuple[subprocess.Popen, str]:
    """An Xvfb on the first free display number, which Xvfb picks and tells through a pipe."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % DESKTOP,
                             "-nolisten", "tcp"], pass_fds=(write_end,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = ""
    with os.fdopen(read_end) as f:
        # An Xvfb that hangs before it tells its number is given up after a while.
        if select.select([f], [], [], 30)[0]:
            number = f.readline().strip()
    if not number:
        proc.kill()
        proc.wait(10)
        pytest.skip("Xvfb could not start")
    return proc, ":" + number


def reg_delete(env: dict[str, str], key: str) -> None:
    run_wine(env, "reg", "delete", key, "/f")


@pytest.fixture(scope="session")
def gui_wine(wine_env, tmp_path_factory):
    """The environment of the window tests' wine: its own prefix and display (the run's display
    when scripts/xvfb-session.sh gave one to a serial run; an xdist worker starts its own)."""
    xvfb = None
    display = "" if WORKER else os.environ.get("LTU_TEST_DISPLAY", "")
    if not display:
        xvfb, display = start_xvfb()
    env = dict(wine_env, DISPLAY=display)
    env["WINEPREFIX"] = str(copy_prefix(tmp_path_factory.mktemp("guiwine")))
    start_wineserver(env)
    settings = [(r"HKCU\Software\Wine\X11 Driver", "Managed", "N"),
                (r"HKCU\Software\Wine\Explorer", "Desktop", "Default"),
                (r"HKCU\Software\Wine\Explorer\Desktops", "Default", "%dx%d" % DESKTOP),
                (RUNTIME_KEY, "pv", "137.0.3296.44")]
    for key, name, value in settings:
        reg_add(env, key, name, value)
    # The window's fonts replaced by a CJK font, and the System font and the dialog fonts of the
    # tool windows and message boxes linked to it, as in the unit tests' windows and the demo.
    subprocess.run(["bash", str(ROOT / "scripts" / "wine-cjk-fonts.sh"), "--substitutes"], env=env,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, timeout=600)
    # The settings above take effect in a fresh wineserver.
    end_wineserver(env)
    start_wineserver(env)
    yield env
    end_wineserver(env)
    if xvfb:
        xvfb.kill()
        xvfb.wait(10)


class Probe:
    """window_probe.exe in the window tests' prefix."""

    def __init__(self, env: dict[str, str]):
        self.env = env

    def run(self, *commands: str) -> list[str]:
        out = run_wine(self.env, str(PROBE_EXE), *commands)
        return out.stdout.decode("utf-8", "replace").splitlines()

    def one(self, command: str) -> str:
        lines = self.run(command)
        return lines[0] if lines else ""

    def find(self, cls: str) -> int:
        return int(self.one(f"find {cls}") or 0)

    def child(self, hwnd: int, cls: str) -> int:
        return int(self.one(f"child {hwnd} {cls}") or 0)

    def text(self, hwnd: int) -> str:
        return self.one(f"text {hwnd}")

    def visible(self, hwnd: int) -> bool:
        return self.one(f"visible {hwnd}") == "1"

    def rect(self, hwnd: int) -> tuple[int, int, int, int]:
        return tuple(int(x) for x in self.one(f"rect {hwnd}").split())  # type: ignore[return-value]

    def post(self, hwnd: int, msg: int, wparam: int = 0, lparam: int = 0) -> None:
        self.one(f"post {hwnd} {msg} {wparam} {lparam}")

    def command(self, hwnd: int, name: str) -> None:
        self.post(hwnd, WM_COMMAND, IDM[name])

    def copydata(self, hwnd: int, text: str) -> None:
        self.one(f"copydata {hwnd} {text}")

    def windows(self, cls: str) -> list[tuple[int, bool, str]]:
        line = self.one(f"windows {cls}")
        result = []
        for item in filter(None, line.split("|")):
            hwnd, visible, title = (item.split(" ", 2) + [""])[:3]
            result.append((int(hwnd), visible == "1", title))
        return result

    def boxes(self) -> list[tuple[int, str, str]]:
        line = self.one("boxes")
        return [tuple(item.split("\t")[:3]) for item in filter(None, line.split("|"))]  # type: ignore[misc]

    def wait_box(self, text_part: str, timeout: float = 20) -> tuple[int, str, str]:
        box = wait_for(lambda: next((b for b in self.boxes() if text_part in b[2]), None), timeout)
        assert box, f"no message box with {text_part!r}; boxes: {self.boxes()}"
        return int(box[0]), box[1], box[2]

    def answer(self, box: int, button: int) -> None:
        """Presses the box's button and returns once the box is gone. A box that is still there a
        second later gets the press again (a second press of a closing box does nothing)."""
        looks = iter(range(10**6))

        def gone() -> bool:
            if self.one(f"visible {box}") != "1":
                return True
            if next(looks):
                self.post(box, WM_COMMAND, button)
            return False
        self.post(box, WM_COMMAND, button)
        assert wait_for(gone, 30, 1.0), f"the message box {box} stayed after its button {button}"

    def answers(self, *commands: str) -> list[tuple[bool, int]]:
        """Each "HWND [MSG]" sent with a 5 s limit: (answered, milliseconds it took)."""
        lines = self.run(*("answers " + c for c in commands))
        return [(line.split()[0] == "1", int(line.split()[1])) for line in lines]

    def open_tray_menu(self, main: int) -> int:
        """Right-clicks the tray icon; the menu window once it shows."""
        self.post(main, WM_TRAY_NOTIFY, TRAY_ICON_ID, WM_RBUTTONUP)
        menu = wait_for(lambda: next((w for w, visible, _ in self.windows("#32768") if visible), 0), 20)
        assert menu, "no tray menu"
        return menu

    def choose_in_menu(self, menu: int, position: int) -> None:
        """Chooses the menu's item at `position` (1 the first, separators not counted) by keys.
        The keys are posted in one go: a pointer event that reaches the menu between two of them
        (the menu opens under the pointer, and a busy X server reports that late) would clear its
        selection, and the keys after it would choose another item. Posted messages are read
        before input, so none can come between keys that are all in the queue."""
        keys = [VK_DOWN] * position + [VK_RETURN]
        self.run(*(f"post {menu} {WM_KEYDOWN} {key} 0" for key in keys))
        assert wait_for(lambda: not any(visible for _, visible, _ in self.windows("#32768")), 10)


def wait_for(check, timeout: float = 20.0, step: float = 0.3):
    """The first true value of check() within the time, or that last false one."""
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(step)


class WebViewLog:
    """The JSON lines that the stand-in WebView2 writes."""

    def __init__(self, path: Path):
        self.path = path

    def calls(self, call: str | None = None, view: int | None = None) -> list[dict]:
        try:
            lines = self.path.read_text(encoding="utf-8").splitlines()
        except FileNotFoundError:
            return []
        entries = [json.loads(line) for line in lines if line.strip()]
        return [e for e in entries if (call is None or e["call"] == call) and (view is None or e["view"] == view)]

    def wait(self, call: str, count: int = 1, timeout: float = 20.0, **fields) -> list[dict]:
        def matching():
            found = [e for e in self.calls(call) if all(e.get(k) == v for k, v in fields.items())]
            return found if len(found) >= count else None
        found = wait_for(matching, timeout, 0.2)
        assert found, f"no {count} x {call} {fields}; log: {self.calls()}"
        return found


def screenshot(env: dict[str, str], path: Path) -> Path:
    subprocess.run(["import", "-display", env["DISPLAY"], "-window", "root", str(path)], check=True,
                   capture_output=True, timeout=30)
    return path


def crop(source: Path, rect: tuple[int, int, int, int], path: Path) -> Path:
    left, top, right, bottom = rect
    subprocess.run(["convert", str(source), "-crop", f"{right - left}x{bottom - top}+{left}+{top}", "+repage",
                    str(path)], check=True, capture_output=True, timeout=30)
    return path


def pixels_of_colour(image: Path, colour: str) -> int:
    """How many pixels of the image have exactly the colour ("#RRGGBB")."""
    out = subprocess.run(["convert", str(image), "txt:-"], check=True, capture_output=True, timeout=30).stdout
    return out.decode("ascii", "replace").upper().count(" " + colour.upper() + " ")


def webview_log_env(env: dict[str, str], log: Path, **extra: str) -> dict[str, str]:
    result = dict(env, LTU_WEBVIEW2_LOG=win_path(log))
    result.update(extra)
    return result
