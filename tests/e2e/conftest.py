"""Fixtures that run the real client under wine against the service stand-in.

Each test gets a fresh working folder; the client, its child programs and the stand-in servers
all run on this machine, over loopback.
"""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "standins" / "service"))

from ltu_service import ApiServer, WebBackend, make_test_ca  # noqa: E402

BUILD_DIR = Path(os.environ.get("LTU_BUILD_DIR", ROOT / "build"))
CLIENT_EXE = BUILD_DIR / "岚途客户端.exe"
UPDATER_EXE = BUILD_DIR / "update.exe"
UNPACK_STANDIN = BUILD_DIR / "unpack_standin.exe"
CLIENT_STANDIN = BUILD_DIR / "client_standin.exe"
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
API_KEY = "e2e-test-key-5d1c0a9e7b3f4c2d8e6a1b0c9d7e5f3abc"
API_SUFFIX = "q7z"
assert len(API_KEY) == 47


def win_path(path: Path | str) -> str:
    """The Windows form of a Linux path under wine's Z: drive."""
    return "Z:" + str(path).replace("/", "\\")


# Set by pytest-xdist in each of its workers (gw0, gw1, ...). A worker runs in a network
# namespace of its own (scripts/run_tests.sh): wine's sockets are made by the prefix's
# wineserver, so every worker needs a prefix, and a wineserver, of its own.
WORKER = os.environ.get("PYTEST_XDIST_WORKER", "")


def run_wine(env: dict[str, str], *args: str, timeout: float = 60,
             check: bool = False) -> subprocess.CompletedProcess:
    """Runs a wine program to its end, its output collected in files, never in pipes: wine's
    services, when this program is the one that starts them, inherit its standard handles and
    would keep a pipe open for as long as they live."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        done = subprocess.run([WINE, *args], env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                              timeout=timeout)
        out.seek(0)
        err.seek(0)
        result = subprocess.CompletedProcess(done.args, done.returncode, out.read(), err.read())
    if check:
        result.check_returncode()
    return result


# Wine's own programs, left out of a report of where programs wait.
WINE_PROGRAMS = {"services.exe", "winedevice.exe", "plugplay.exe", "svchost.exe", "rpcss.exe", "start.exe",
                 "winedbg.exe", "explorer.exe", "conhost.exe", "rundll32.exe", "wineboot.exe"}


def wine_stacks(env: dict[str, str]) -> str:
    """Every thread's stack in the prefix's programs other than wine's own (winedbg's "bt all"),
    for the report of a program that did not end. Wine shows a Chinese program name as "?"s, so
    the programs are told apart by the names of wine's own."""
    with tempfile.TemporaryFile() as commands, tempfile.TemporaryFile() as out:
        commands.write(b"info proc\nbt all\nquit\n")
        commands.seek(0)
        try:
            subprocess.run([WINE, "winedbg"], env=env, stdin=commands, stdout=out, stderr=subprocess.STDOUT,
                           timeout=60)
        except subprocess.TimeoutExpired:
            pass
        out.seek(0)
        text = re.sub(r"[ \t\x00]{3,}", " ", out.read().decode("utf-8", "replace"))
    own = set()
    for pid, name in re.findall(r"^[ =]([0-9a-f]{8}) +\d+ +(?:\\_ )?'([^']*)'", text, re.M):
        if name.lower() in WINE_PROGRAMS:
            own.add(int(pid, 16))
    blocks = text.split("\nBacktracing for ")
    kept = [b for b in blocks[1:] if (m := re.match(r"thread \w+ in process (\w+)", b)) and int(m[1], 16) not in own]
    listing = text.split("Wine-dbg>")[1] if text.count("Wine-dbg>") > 1 else ""
    return listing + "\n".join("Backtracing for " + b.split("\nWine-dbg>")[0] for b in kept)


def unix_threads(pid: int) -> str:
    """State, kernel wait and system call of each thread of a process, for a failure's report."""
    lines = []
    for task in sorted(Path(f"/proc/{pid}/task").glob("*")):
        try:
            state = (task / "stat").read_text().rsplit(")", 1)[1].split()[0]
            wchan = (task / "wchan").read_text()
            syscall = (task / "syscall").read_text().split()[0]
            comm = (task / "comm").read_text().strip()
        except (OSError, IndexError):
            continue
        lines.append(f"{task.name} {comm} state {state} wchan {wchan} syscall {syscall}")
    if shutil.which("gdb"):
        try:
            done = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 25"],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
            lines.append(done.stdout[-6000:])
        except subprocess.TimeoutExpired:
            pass
    return "\n".join(lines)


def wine_template() -> Path:
    """The prepared wine prefix that every run copies (scripts/setup.sh makes it)."""
    found = subprocess.run(["bash", "-c", '. "$0/scripts/common.sh" && ltu_wine_template', ROOT],
                           capture_output=True, text=True, timeout=30).stdout.strip()
    if not found or not os.path.exists(os.path.join(found, ".ltu-ready")):
        pytest.exit("no wine prefix template: run scripts/setup.sh first", returncode=2)
    return Path(found)


def reg_add(env: dict[str, str], key: str, name: str, value: str, kind: str = "REG_SZ") -> None:
    # On a busy machine wine now and then fails to start reg.exe at all ("ShellExecuteEx failed:
    # Internal error"), a failure of the start and not of the write: the write is tried again.
    for _ in range(3):
        done = run_wine(env, "reg", "add", key, "/v", name, "/t", kind, "/d", value, "/f")
        if done.returncode == 0 or b"ShellExecuteEx failed" not in done.stdout + done.stderr:
            break
    done.check_returncode()


def start_wineserver(env: dict[str, str]) -> None:
    """Starts the prefix's wineserver to stay until end_wineserver, then wine's services with their
    output away from any pipe: every later wine program finds both running, so capturing its
    output waits only for it."""
    subprocess.run([WINESERVER, "-p"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30)
    run_wine(env, "wineboot", timeout=120)


def end_wineserver(env: dict[str, str]) -> None:
    subprocess.run([WINESERVER, "-k"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30)
    subprocess.run([WINESERVER, "-w"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30)


def copy_prefix(folder: Path) -> Path:
    """A copy of the prepared prefix in `folder`."""
    prefix = folder / "prefix"
    subprocess.run(["cp", "-a", str(wine_template()), str(prefix)], check=True, timeout=120)
    return prefix


@pytest.fixture(scope="session")
def wine_env(tmp_path_factory):
    """The environment of every wine program. A serial run uses the run's own prefix when
    scripts/wine-session.sh made one (its wineserver stays for the whole session); an xdist worker,
    or a bare pytest run, gets a copy of the prepared template with a wineserver of its own."""
    env = dict(os.environ)
    env["WINEDEBUG"] = "-all"
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    if env.get("WINEPREFIX") and not WORKER:
        yield env
        return
    env["WINEPREFIX"] = str(copy_prefix(tmp_path_factory.mktemp("wine")))
    start_wineserver(env)
    yield env
    end_wineserver(env)


@pytest.fixture(scope="session")
def unpack_standins(wine_env) -> dict[str, Path]:
    """Puts the unpacking stand-ins where the updater finds them, in this run's own prefix (never
    in the cached template): tar.exe and powershell.exe in system32, which the search for a
    program reaches before wine's do-nothing powershell.exe in WindowsPowerShell\\v1.0, and 7z.exe
    under Program Files\\7-Zip. Wine runs its built-in powershell for a powershell.exe in
    system32 unless a DLL override asks for the file itself."""
    prefix = Path(wine_env["WINEPREFIX"]).resolve()
    cache = Path(os.environ.get("LTU_CACHE", "/var/cache/ltu-build")).resolve()
    assert cache not in prefix.parents, "refusing to change the cached wine prefix template"
    places = {
        "tar": prefix / "drive_c" / "windows" / "system32" / "tar.exe",
        "powershell": prefix / "drive_c" / "windows" / "system32" / "powershell.exe",
        "7z": prefix / "drive_c" / "Program Files" / "7-Zip" / "7z.exe",
    }
    for place in places.values():
        place.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(UNPACK_STANDIN, place)
    reg_add(wine_env, r"HKCU\Software\Wine\DllOverrides", "powershell.exe", "native")
    return places


@pytest.fixture(scope="session")
def pki(tmp_path_factory) -> dict[str, str]:
    return make_test_ca(str(tmp_path_factory.mktemp("pki")))


@pytest.fixture(scope="session")
def curl_home(pki, tmp_path_factory) -> Path:
    """A CURL_HOME whose .curlrc gives curl the test CA: under wine, Schannel checks a server's
    certificate only when curl is handed a CA file."""
    home = tmp_path_factory.mktemp("curlhome")
    (home / ".curlrc").write_text('cacert = "%s"\n' % win_path(pki["ca"]).replace("\\", "/"))
    return home


@pytest.fixture
def web(pki):
    server = WebBackend(pki["cert"], pki["key"]).start()
    yield server
    server.stop()


@pytest.fixture
def api():
    server = ApiServer(API_KEY, API_SUFFIX).start()
    yield server
    server.stop()
    # Every request the client sent has the form its action expects.
    assert server.bad_requests == []


class Client:
    """One run of the client exe under wine, with its output collected as it comes."""

    def __init__(self, folder: Path, env: dict[str, str], exe: Path = CLIENT_EXE):
        self.folder = folder
        self.env = env
        self.exe = exe
        self.proc: subprocess.Popen | None = None
        self._out = bytearray()
        self._err = bytearray()
        self._lock = threading.Condition()
        self._readers: list[threading.Thread] = []

    def start(self, keep_stdin: bool = False) -> "Client":
        self.proc = subprocess.Popen(
            [WINE, str(self.exe)], cwd=self.folder, env=self.env,
            stdin=subprocess.PIPE if keep_stdin else subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        for stream, buf in ((self.proc.stdout, self._out), (self.proc.stderr, self._err)):
            t = threading.Thread(target=self._pump, args=(stream, buf), daemon=True)
            t.start()
            self._readers.append(t)
        return self

    def _pump(self, stream, buf: bytearray) -> None:
        while True:
            chunk = stream.read1(65536)
            if not chunk:
                break
            with self._lock:
                buf.extend(chunk)
                self._lock.notify_all()

    @property
    def stdout(self) -> str:
        with self._lock:
            return self._out.decode("utf-8", "replace")

    @property
    def stderr(self) -> str:
        with self._lock:
            return self._err.decode("utf-8", "replace")

    def mark(self, stream: str = "stdout") -> int:
        """Where the stream's output ends now, for wait_for_output(..., since=mark)."""
        with self._lock:
            return len(self._out if stream == "stdout" else self._err)

    def wait_for_output(self, text: str, timeout: float = 20.0, stream: str = "stdout", since: int = 0) -> bool:
        buf = self._out if stream == "stdout" else self._err
        needle = text.encode("utf-8")
        deadline = time.monotonic() + timeout
        with self._lock:
            while buf.find(needle, since) < 0:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._lock.wait(left)
            return True

    def send(self, line: str | bytes) -> None:
        assert self.proc and self.proc.stdin
        data = line if isinstance(line, bytes) else line.encode("utf-8")
        self.proc.stdin.write(data + b"\r\n")
        self.proc.stdin.flush()


    def wait(self, timeout: float = 120.0) -> int:
        assert self.proc
        if self.proc.stdin:
            try:
                self.proc.stdin.close()
            except OSError:
                pass
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the client did not end within {timeout} s; its unix threads:\n"
                                 + unix_threads(self.proc.pid) + "\nwhere its threads wait:\n"
                                 + wine_stacks(self.env) + "\nits last output:\n" + self.stdout[-3000:]
                                 + "\n" + self.stderr[-3000:]) from None
        for t in self._readers:
            t.join(5)
        return code

    def kill(self) -> None:
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(10)


@pytest.fixture
def client_env(wine_env, api, web, curl_home) -> dict[str, str]:
    env = dict(wine_env)
    env.update({
        "LTU_API_HOST": "127.0.0.1",
        "LTU_API_PORT": str(api.port),
        "LTU_BASE_URL": web.base_url,
        "LTU_API_KEY": API_KEY,
        "LTU_API_SUFFIX": API_SUFFIX,
        "CURL_HOME": win_path(curl_home),
    })
    return env


@pytest.fixture
def fast_env(client_env) -> dict[str, str]:
    """client_env with the client's own pauses (heartbeat period, reconnect gap, the pauses before
    a logout or an exit) at a fiftieth of their length; network time limits stay as they are."""
    return dict(client_env, LTU_TIME_SCALE="0.02")


@pytest.fixture
def client_folder(tmp_path) -> Path:
    folder = tmp_path / "client"
    folder.mkdir()
    return folder


@pytest.fixture
def run_client(client_folder, client_env):
    """Starts clients in the test's folder; every one still running at the end is killed."""
    started: list[Client] = []

    def start(folder: Path | None = None, env: dict[str, str] | None = None, keep_stdin: bool = False,
              exe: Path = CLIENT_EXE) -> Client:
        c = Client(folder or client_folder, env or client_env, exe).start(keep_stdin=keep_stdin)
        started.append(c)
        return c

    yield start
    for c in started:
        c.kill()


def write_config(folder: Path, **values: str) -> None:
    """A current config.ini (version 1.1.3) with the given settings over the defaults."""
    settings = {"web_server_ip": "127.0.0.1", "ui": "cmd", "server_ip": "", "server_port": "",
                "server_pass": "", "local_ip": "", "local_port": "25565", "agreement": "tcp",
                "offline": "false", "autoupdate_node": "false"}
    settings.update(values)
    lines = [f"{k}={v}" for k, v in settings.items()] + ["version=1.1.3"]
    (folder / "config.ini").write_bytes(("\r\n".join(lines) + "\r\n").encode("utf-8"))


def save_key(folder: Path, key: str | bytes = "e2e-key") -> None:
    """A saved login key, lib\\key, as the client leaves it."""
    (folder / "lib").mkdir(exist_ok=True)
    (folder / "lib" / "key").write_bytes(key if isinstance(key, bytes) else key.encode("utf-8"))


def prompt(name: str, context: str = "") -> str:
    """The console's two-line prompt as it is printed (standard output, CR LF line end)."""
    return ("\x1b[36m┌──(\x1b[31m%s㉿岚途\x1b[36m) - [\x1b[37m%s\x1b[36m]\r\n\x1b[36m└─\x1b[31m$\x1b[0m"
            % (name, context))
