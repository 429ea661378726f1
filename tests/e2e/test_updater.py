"""The updater (update.exe) under wine: packages installed into a folder, the wait for the client,
the unpacking tools in their order, the per-folder mutex and the problem-version self-update.

Each test copies update.exe into a fresh folder, as the client does, and runs it there. The
client is played by client_standin.exe, the unpacking tools by the unpack stand-ins.
"""
from __future__ import annotations

import io
import json
import re
import shutil
import subprocess
import threading
import time
import zipfile
from pathlib import Path

import pytest

from conftest import CLIENT_STANDIN, UPDATER_EXE, WINE, win_path

CLIENT = "岚途客户端.exe"
LOG_LINE = re.compile(r"^\[(\d{4})-(\d\d)-(\d\d) (\d\d):(\d\d):(\d\d)\] (.*)$")
USAGE = [
    "用法: update [选项] [ZIP文件名] [目标文件夹]",
    "选项:",
    "  -v, --version     显示版本信息",
    "  -h, --help        显示帮助信息",
    "  -s, --silent      静默模式（不显示窗口）",
    "  -k, --keep        解压后保留ZIP文件（默认会删除）",
    "  -l, --log         写入 update.log（默认不写）",
    "  -r, --run <程序>  更新完成后运行指定程序",
    "  -p, --pid <PID>   等待该进程退出后再覆盖文件",
    "参数:",
    "  ZIP文件名         要解压的ZIP文件，默认为 update.zip",
    "  目标文件夹        解压到的目标文件夹，默认为当前目录",
    "示例:",
    '  update update.zip -r "岚途客户端.exe" -p 1234',
]
NEW_CLIENT = CLIENT_STANDIN.read_bytes() + b"#build-1.6.0"


def make_zip(files: dict[str, bytes | str]) -> bytes:
    """A package as Python's zipfile writes it: deflated entries, a stored one for .txt files."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data in files.items():
            method = zipfile.ZIP_STORED if name.endswith(".txt") else zipfile.ZIP_DEFLATED
            z.writestr(name, data, compress_type=method)
    return buf.getvalue()


class Run:
    def __init__(self, proc: subprocess.Popen):
        self.proc = proc
        self.code: int | None = None
        self.stdout = ""
        self.stderr = ""

    def wait(self, timeout: float = 60) -> int:
        out, err = self.proc.communicate(timeout=timeout)
        self.code = self.proc.returncode
        self.stdout, self.stderr = out.decode("utf-8"), err.decode("utf-8")
        return self.code


@pytest.fixture
def folder(tmp_path) -> Path:
    """The client's folder, with update.exe written into it."""
    f = tmp_path / "client"
    f.mkdir()
    shutil.copyfile(UPDATER_EXE, f / "update.exe")
    return f


@pytest.fixture
def env(wine_env, unpack_standins, tmp_path) -> dict[str, str]:
    e = dict(wine_env)
    e["LTU_UNPACK_STANDIN_LOG"] = str(tmp_path / "unpack.log")
    e["LTU_CLIENT_STANDIN_LOG"] = str(tmp_path / "client.log")
    for name in ("LTU_UNPACK_STANDIN_FAIL", "LTU_UNPACK_STANDIN_DELAY_MS", "LTU_UPDATER_BASE_URL"):
        e.pop(name, None)
    return e


@pytest.fixture
def started():
    """Processes a test leaves running are ended with it."""
    procs: list[subprocess.Popen] = []
    yield procs
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait(10)


def start(folder: Path, args: list[str], env: dict[str, str], started: list) -> Run:
    proc = subprocess.Popen([WINE, str(folder / "update.exe"), *args], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    started.append(proc)
    return Run(proc)


def update(folder: Path, args: list[str], env: dict[str, str], started: list, timeout: float = 60) -> Run:
    run = start(folder, args, env, started)
    run.wait(timeout)
    return run


def start_client(folder: Path, env: dict[str, str], started: list, tmp_path: Path, release: Path) -> subprocess.Popen:
    """The client stand-in as 岚途客户端.exe in the folder, holding its own file until the test
    creates `release` (at most five minutes); returns once it has reported its start (its file is
    then held)."""
    exe = folder / CLIENT
    if not exe.exists():
        shutil.copyfile(CLIENT_STANDIN, exe)
    before = len(client_starts(tmp_path))
    proc = subprocess.Popen([WINE, str(exe), "--hold", "300000", "--until", win_path(release)], cwd=folder, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(proc)
    assert wait_until(lambda: len(client_starts(tmp_path)) > before, 60)
    return proc


def in_log(folder: Path, message: str) -> bool:
    log = folder / "update.log"
    return log.exists() and message.encode("utf-8") in log.read_bytes()


def client_starts(tmp_path: Path) -> list[dict]:
    log = tmp_path / "client.log"
    return [json.loads(line) for line in log.read_text("utf-8").splitlines()] if log.exists() else []


def unpack_calls(tmp_path: Path) -> list[tuple[str, str]]:
    log = tmp_path / "unpack.log"
    if not log.exists():
        return []
    return [tuple(line.split("\t", 1)) for line in log.read_text("utf-8").splitlines()]


def wait_until(predicate, timeout: float) -> bool:
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.05)
    return predicate()


def log_messages(folder: Path) -> list[str]:
    """update.log's messages; every line must have the log's form, CR LF and UTF-8 included."""
    raw = (folder / "update.log").read_bytes()
    assert raw.endswith(b"\r\n") and b"\n" not in raw.replace(b"\r\n", b"")
    messages = []
    for line in raw.decode("utf-8").split("\r\n")[:-1]:
        m = LOG_LINE.match(line)
        assert m, line
        messages.append(m.group(7))
    return messages


def after(messages: list[str], first: str) -> list[str]:
    return messages[messages.index(first):]


def temp_folder_of(messages: list[str]) -> str:
    return next(m for m in messages if m.startswith("清理临时目录: "))[len("清理临时目录: "):]


def test_version_help_and_missing_option_values(folder, env, started):
    cases = [
        (["-v"], 0, ["1.6.0"], []),
        (["--help", "-v"], 0, USAGE, []),
        (["x.zip", "--run"], 1, [], ["错误: --run 选项需要指定程序路径"]),
        (["-s", "-p"], 1, [], ["错误: --pid 选项需要指定进程号"]),
    ]
    for args, code, out, err in cases:
        run = update(folder, args, env, started)
        assert (run.code, run.stdout.splitlines(), run.stderr.splitlines()) == (code, out, err), args
        assert run.stdout.endswith("\r\n") or not out
    assert not (folder / "update.log").exists()


def test_missing_package_or_folder_fails_and_starts_the_given_program(folder, env, started, tmp_path):
    cwd = win_path(folder)
    # No arguments, no update.zip: the console shows the messages, then a 3 s pause, code 1.
    run = update(folder, ["-l"], env, started)
    assert run.code == 1
    assert run.stdout.splitlines() == log_messages(folder)
    assert log_messages(folder) == [
        "", "===== 岚途更新系统 v1.6.0 启动 =====", f'命令行: "{cwd}\\update.exe" -l',
        f"正在检查ZIP文件: {cwd}\\update.zip",
        f"错误: ZIP文件不存在或无法访问: {cwd}\\update.zip",
        "3秒后自动退出...",
    ]

    # A folder in the ZIP's place: the program given with -r is started anyway; -s means no pause.
    (folder / "update.log").unlink()
    (folder / "pkg").mkdir()
    shutil.copyfile(CLIENT_STANDIN, folder / "app.exe")
    run = update(folder, ["pkg", "-s", "-l", "-r", "app.exe --after failure"], env, started)
    assert (run.code, run.stdout) == (1, "")
    assert after(log_messages(folder), f"正在检查ZIP文件: {cwd}\\pkg") == [
        f"正在检查ZIP文件: {cwd}\\pkg",
        "错误: 指定的路径是一个目录，而不是ZIP文件",
        f"正在启动原程序: {cwd}\\app.exe",
    ]
    assert wait_until(lambda: client_starts(tmp_path), 60)
    assert client_starts(tmp_path)[0]["args"] == ["--after", "failure"]


def test_client_package_waits_for_the_client_then_restarts_it(folder, env, started, tmp_path):
    cwd = win_path(folder)
    release = tmp_path / "release"
    start_client(folder, env, started, tmp_path, release)
    (folder / "update.zip").write_bytes(make_zip({
        CLIENT: NEW_CLIENT, "web/index.html": "<h1>1.6.0</h1>", "notes.txt": "stored entry"}))
    (folder / "config.ini").write_text("keep=me")

    first = start(folder, ["update.zip", "-l", "-r", f"{CLIENT} --flag x"], env, started)
    assert wait_until(lambda: in_log(folder, f"等待文件释放: {cwd}\\{CLIENT}\r\n"), 60)
    # While the first one waits, a second updater for the same folder (named in other capitals)
    # is turned away at once.
    second = update(folder, ["update_web.zip", cwd.upper()], env, started)
    assert second.code == 0
    assert second.stdout.splitlines()[-1] == "已有另一个更新进程正在处理该目录，本实例退出"
    assert first.proc.poll() is None, "the first updater should still wait for the client's file"

    release.touch()  # the client ends
    assert first.wait() == 0
    messages = log_messages(folder)
    temp = temp_folder_of(messages)
    assert re.fullmatch(r".*\\ltu_update_[0-9A-F]{8}", temp)
    tail = after(messages, f"等待文件释放: {cwd}\\{CLIENT}")
    assert tail[:8] == [
        f"等待文件释放: {cwd}\\{CLIENT}", f"清理临时目录: {temp}", "开始解压操作...",
        f"源文件: {cwd}\\update.zip", f"目标目录: {temp}",
        "尝试方法1: 使用tar命令解压...", "tar解压成功", f"解压完成，开始覆盖到: {cwd}"]
    assert sorted(tail[8:11]) == sorted(["已更新: index.html", "已更新: notes.txt", f"已更新: {CLIENT}"])
    assert tail[11:] == ["更新成功", "删除原ZIP文件...", "ZIP文件已删除", f"正在启动程序: {cwd}\\{CLIENT}",
                         "程序启动成功!", "3秒后自动退出..."]
    assert first.stdout.splitlines() == messages  # the second updater had no -l
    assert unpack_calls(tmp_path) == [
        ("tar", f'"C:\\windows\\system32\\tar.exe" -tf "{cwd}\\update.zip"'),
        ("tar", f'tar -xf "{cwd}\\update.zip" -C "{temp}"'),
    ]

    assert (folder / CLIENT).read_bytes() == NEW_CLIENT
    assert (folder / "web" / "index.html").read_text() == "<h1>1.6.0</h1>"
    assert (folder / "config.ini").read_text() == "keep=me"
    assert not (folder / "update.zip").exists()
    restarted = client_starts(tmp_path)[-1]
    assert (restarted["args"], restarted["cwd"], restarted["size"]) == (["--flag", "x"], cwd, len(NEW_CLIENT))


def test_web_console_and_easytier_packages_at_once_without_waiting(folder, env, started, tmp_path):
    """The client's first start hands over both packages and runs on: neither updater waits for
    it, and the two (different folders) unpack at the same time without touching each other's
    files."""
    cwd = win_path(folder)
    holder = start_client(folder, env, started, tmp_path, tmp_path / "release")
    (folder / "lib").mkdir()
    (folder / "update_web.zip").write_bytes(make_zip({"web/index.html": "page", "web/js/app.js": "js"}))
    (folder / "update_easytier.zip").write_bytes(make_zip({"easytier-core.exe": "core", "easytier-cli.exe": "cli"}))
    slow = dict(env, LTU_UNPACK_STANDIN_DELAY_MS="1500")  # each tar stays a while after unpacking

    web = start(folder, ["update_web.zip", "--silent"], slow, started)
    time.sleep(0.6)
    easytier = start(folder, ["update_easytier.zip", "lib", "--silent"], slow, started)
    assert (web.wait(), web.stdout) == (0, "")
    assert (easytier.wait(), easytier.stdout) == (0, "")
    assert holder.poll() is None, "no updater should have waited for the running client"

    assert sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file()) == sorted([
        CLIENT, "lib/easytier-cli.exe", "lib/easytier-core.exe", "update.exe", "web/index.html", "web/js/app.js"])
    assert (folder / "lib" / "easytier-core.exe").read_text() == "core"
    assert (folder / "web" / "js" / "app.js").read_text() == "js"
    extracts = [cmd for tool, cmd in unpack_calls(tmp_path) if " -xf " in cmd]
    temps = {re.search(r'-C "([^"]+)"', cmd).group(1) for cmd in extracts}
    assert len(extracts) == 2 and len(temps) == 2, extracts
    assert all(re.fullmatch(r".*\\ltu_update_[0-9A-F]{8}", t) for t in temps)
    assert any(f'"{cwd}\\update_web.zip"' in c for c in extracts)
    assert any(f'"{cwd}\\update_easytier.zip"' in c for c in extracts)


FALLBACKS = {
    "tar": ("", ["尝试方法1: 使用tar命令解压...", "tar解压成功"], 0),
    "powershell": ("tar", ["尝试方法1: 使用tar命令解压...", "tar解压失败，退出代码: 2",
                           "尝试方法2: 使用PowerShell解压...", "PowerShell解压成功"], 0),
    "7z": ("tar,powershell", ["尝试方法1: 使用tar命令解压...", "tar解压失败，退出代码: 2",
                              "尝试方法2: 使用PowerShell解压...", "PowerShell解压失败，退出代码: 1",
                              "尝试方法3: 使用7-Zip解压...", "7-Zip解压成功"], 0),
    "none": ("tar,powershell,7z", ["尝试方法1: 使用tar命令解压...", "tar解压失败，退出代码: 2",
                                   "尝试方法2: 使用PowerShell解压...", "PowerShell解压失败，退出代码: 1",
                                   "尝试方法3: 使用7-Zip解压...", "7-Zip解压失败，退出代码: 2"], 1),
    "no-7zip": ("tar,powershell", ["尝试方法1: 使用tar命令解压...", "tar解压失败，退出代码: 2",
                                   "尝试方法2: 使用PowerShell解压...", "PowerShell解压失败，退出代码: 1",
                                   "尝试方法3: 使用7-Zip解压...", "未找到7-Zip，跳过此方法"], 1),
}


@pytest.mark.parametrize("case", list(FALLBACKS))
def test_unpacking_falls_back_from_tar_to_powershell_to_7zip(case, tmp_path, env, started, unpack_standins):
    """In a folder whose name holds quote characters, which the PowerShell command must keep
    inside its strings."""
    fail, methods, code = FALLBACKS[case]
    folder = tmp_path / "O'Brien’s client"
    folder.mkdir()
    shutil.copyfile(UPDATER_EXE, folder / "update.exe")
    shutil.copyfile(CLIENT_STANDIN, folder / "app.exe")
    cwd = win_path(folder)
    (folder / "update_web.zip").write_bytes(make_zip({"web/index.html": "new page", "web/a.txt": "a"}))
    sevenzip = unpack_standins["7z"]
    hidden = sevenzip.with_name("7z.exe.away")
    if case == "no-7zip":
        sevenzip.rename(hidden)
    try:
        run = update(folder, ["update_web.zip", "-s", "-l", "-r", "app.exe"], dict(env, LTU_UNPACK_STANDIN_FAIL=fail),
                     started)
    finally:
        if hidden.exists():
            hidden.rename(sevenzip)
    assert run.code == code

    messages = log_messages(folder)
    temp = temp_folder_of(messages)
    unpacking = after(messages, "开始解压操作...")
    assert unpacking[:3] == ["开始解压操作...", f"源文件: {cwd}\\update_web.zip", f"目标目录: {temp}"]
    assert unpacking[3:3 + len(methods)] == methods
    rest = unpacking[3 + len(methods):]
    if code == 0:
        assert rest[0] == f"解压完成，开始覆盖到: {cwd}" and "更新成功" in rest
        assert (folder / "web" / "index.html").read_text() == "new page"
        assert not (folder / "update_web.zip").exists()
    else:
        assert rest == ["更新失败!（需要排查时加 -l 参数重试以生成 update.log）", f"正在启动原程序: {cwd}\\app.exe"]
        assert not (folder / "web").exists()
        assert (folder / "update_web.zip").exists()
    assert wait_until(lambda: client_starts(tmp_path), 60), "the program given with -r runs either way"

    zip_path = f"{cwd}\\update_web.zip"
    ps_zip, ps_temp = zip_path.replace("'", "''").replace("’", "’’"), temp.replace("'", "''")
    expected = {
        "tar": f'tar -xf "{zip_path}" -C "{temp}"',
        "powershell": (
            'powershell -NoProfile -Command "try { Expand-Archive -LiteralPath '
            f"'{ps_zip}' -DestinationPath '{ps_temp}' -Force -ErrorAction Stop; exit 0 }} catch {{ try {{ "
            "Add-Type -AssemblyName System.IO.Compression.FileSystem; "
            f"[System.IO.Compression.ZipFile]::ExtractToDirectory('{ps_zip}', '{ps_temp}'); exit 0 }} "
            'catch { exit 1 } }; "'),
        "7z": f'"C:\\Program Files\\7-Zip\\7z.exe" x "{zip_path}" -o"{temp}" -y',
    }
    tools_run = [m.split("使用")[1].split("解压")[0] for m in methods if m.startswith("尝试方法")]
    tools_run = [{"tar命令": "tar", "PowerShell": "powershell", "7-Zip": "7z"}[t] for t in tools_run]
    if case == "no-7zip":
        tools_run.remove("7z")
    calls = [c for c in unpack_calls(tmp_path) if " -tf " not in c[1]]
    assert calls == [(tool, expected[tool]) for tool in tools_run]


def test_damaged_package_is_given_up_and_the_old_client_started(folder, env, started, tmp_path):
    shutil.copyfile(CLIENT_STANDIN, folder / CLIENT)
    whole = make_zip({CLIENT: NEW_CLIENT})
    (folder / "update.zip").write_bytes(whole[:len(whole) // 2])  # cut short: no end record
    run = update(folder, ["update.zip", "-s", "-l", "-r", CLIENT], env, started)
    assert run.code == 1
    messages = log_messages(folder)
    assert after(messages, "校验更新包完整性...") == [
        "校验更新包完整性...", "更新包已停止写入但无法解析，判定为损坏", "更新包不完整或已损坏，放弃本次更新",
        f"正在启动原程序: {win_path(folder)}\\{CLIENT}"]
    assert (folder / CLIENT).read_bytes() == CLIENT_STANDIN.read_bytes()
    assert (folder / "update.zip").exists()
    assert wait_until(lambda: client_starts(tmp_path), 60)


def test_package_in_a_folder_whose_path_holds_a_variable_name_is_checked_and_installed(tmp_path, env, started):
    # The listing used to run through cmd.exe, which expands %LTU_E2E_VAR% even inside quotes: a
    # valid package was then rejected as damaged.
    folder = tmp_path / "a %LTU_E2E_VAR% b"
    folder.mkdir()
    shutil.copyfile(UPDATER_EXE, folder / "update.exe")
    (folder / "update_web.zip").write_bytes(make_zip({"web/index.html": "new page"}))
    run = update(folder, ["update_web.zip", "-s", "-l"], dict(env, LTU_E2E_VAR="elsewhere"), started)
    assert run.code == 0, log_messages(folder)
    assert (folder / "web" / "index.html").read_text() == "new page"
    assert unpack_calls(tmp_path)[0] == ("tar", f'"C:\\windows\\system32\\tar.exe" -tf "{win_path(folder)}\\update_web.zip"')


def unix_path(windows_path: str, env: dict[str, str]) -> Path:
    """Where a C:\\ path of the run's wine prefix lies on this machine."""
    drive, rest = windows_path.split(":\\", 1)
    assert drive.upper() == "C", windows_path
    return Path(env["WINEPREFIX"]) / "drive_c" / Path(*rest.split("\\"))


def test_a_link_planted_at_the_temporary_folder_is_never_followed(folder, env, started, tmp_path):
    (folder / "update_web.zip").write_bytes(make_zip({"web/index.html": "v1"}))
    assert update(folder, ["update_web.zip", "-s", "-l"], env, started).code == 0
    temp = unix_path(temp_folder_of(log_messages(folder)), env)
    assert temp.parent.is_dir() and not temp.exists()

    # Someone plants a link at the predictable name, pointing at files of the user's. Deleting the
    # leftover used to empty the link's target.
    victim = tmp_path / "victim"
    (victim / "sub").mkdir(parents=True)
    (victim / "precious.txt").write_text("keep")
    (victim / "sub" / "more.txt").write_text("keep too")
    temp.symlink_to(victim, target_is_directory=True)
    try:
        (folder / "update.log").unlink()
        (folder / "update_web.zip").write_bytes(make_zip({"web/index.html": "v2"}))
        run = update(folder, ["update_web.zip", "-s", "-l"], env, started)
        assert sorted(str(p.relative_to(victim)) for p in victim.rglob("*")) == ["precious.txt", "sub", "sub/more.txt"]
        assert (victim / "precious.txt").read_text() == "keep"
        if temp.is_symlink():
            # Wine cannot remove a link to a folder (Windows removes the link itself): the update
            # is refused rather than unpacked through the link.
            assert run.code == 1
            assert f"无法创建目标目录: {temp_folder_of(log_messages(folder))}" in log_messages(folder)
            assert (folder / "web" / "index.html").read_text() == "v1"
        else:
            assert run.code == 0
            assert (folder / "web" / "index.html").read_text() == "v2"
    finally:
        if temp.is_symlink():
            temp.unlink()


def test_growing_package_is_installed_once_complete(folder, env, started):
    whole = make_zip({"web/index.html": "x" * 20000, "web/big.bin": bytes(range(256)) * 2000})
    package = folder / "update_web.zip"
    package.write_bytes(whole[:1000])

    def download():
        with open(package, "ab") as f:
            for at in range(1000, len(whole), len(whole) // 10 + 1):
                time.sleep(0.25)
                f.write(whole[at:at + len(whole) // 10 + 1])
                f.flush()

    writer = threading.Thread(target=download)
    run = start(folder, ["update_web.zip", "-s", "-l"], env, started)
    writer.start()
    assert run.wait() == 0
    writer.join()
    assert (folder / "web" / "big.bin").read_bytes() == bytes(range(256)) * 2000
    messages = log_messages(folder)
    assert "更新包校验通过" in messages and "更新成功" in messages


def test_pid_wait_and_a_program_that_cannot_start(folder, env, started, tmp_path):
    release = tmp_path / "release"
    holder = start_client(folder, env, started, tmp_path, release)
    pid = client_starts(tmp_path)[0]["pid"]
    (folder / "update_web.zip").write_bytes(make_zip({"web/index.html": "page"}))
    run = start(folder, ["update_web.zip", "-s", "-l", "-p", str(pid), "-r", "no-such-program.exe"], env, started)
    assert wait_until(lambda: in_log(folder, f"等待旧进程退出，PID={pid}"), 60)
    release.touch()  # the old process ends
    assert run.wait() == 0, "a program that fails to start does not fail the update"
    assert wait_until(lambda: holder.poll() is not None, 10)
    messages = log_messages(folder)
    assert messages[3:5] == [f"等待旧进程退出，PID={pid}", f"旧进程已退出 PID={pid}"]
    assert messages[-3] == f"正在启动程序: {win_path(folder)}\\no-such-program.exe"
    assert re.fullmatch(r"ShellExecuteEx 失败，错误代码: \d+", messages[-2])  # wine: 1400, Windows: 2
    assert messages[-1] == f"程序启动失败: {win_path(folder)}\\no-such-program.exe"


# --- The problem-version self-update.

UPDATE_PHP = "/service/update/update.php"
PACKAGE_PATH = "/files/client-1.6.0.zip"


@pytest.fixture
def problem_client(folder, env, curl_home):
    """A folder whose client wrote the problem version, with curl given the test CA."""
    shutil.copyfile(CLIENT_STANDIN, folder / CLIENT)
    (folder / "version").write_bytes(b"\xef\xbb\xbf1.5.5\r\n")
    env["CURL_HOME"] = win_path(curl_home)
    return folder


def test_problem_version_fetches_the_client_package_over_https_and_installs_it(problem_client, env, started,
                                                                             web, tmp_path):
    folder = problem_client
    (folder / "lib").mkdir()
    shutil.copyfile(Path(env.get("LTU_CACHE", "/var/cache/ltu-build")) / "curl-win64" / "curl.exe",
                    folder / "lib" / "curl.exe")
    web.pages[UPDATE_PHP] = {"version": "1.6.0", "update_log": "修复", "update_address": web.base_url + PACKAGE_PATH,
                             "forced_update": "false"}
    web.files[PACKAGE_PATH] = make_zip({CLIENT: NEW_CLIENT, "version": "1.6.0"})
    env["LTU_UPDATER_BASE_URL"] = web.base_url

    # The problem client hands over its web console package; the updater ignores that.
    run = update(folder, ["update_web.zip", "--silent", "-l"], env, started)
    assert run.code == 0
    cwd = win_path(folder)
    messages = log_messages(folder)
    assert after(messages, "检测到问题版本 1.5.5，由 update.exe 自行完成更新，忽略客户端传入的参数")[:5] == [
        "检测到问题版本 1.5.5，由 update.exe 自行完成更新，忽略客户端传入的参数",
        "自更新：服务器版本 1.6.0，本地版本 1.5.5", "自更新：开始下载更新包", "自更新：更新包已下载完成",
        "校验更新包完整性..."]
    assert f"源文件: {cwd}\\update.zip" in messages
    assert messages[-3:] == ["ZIP文件已删除", f"正在启动程序: {cwd}\\{CLIENT}", "程序启动成功!"]
    assert web.wait_for_request(UPDATE_PHP, timeout=1) and web.wait_for_request(PACKAGE_PATH, timeout=1)
    assert (folder / CLIENT).read_bytes() == NEW_CLIENT
    assert (folder / "version").read_text() == "1.6.0"
    assert not (folder / "update.zip").exists()
    assert wait_until(lambda: client_starts(tmp_path), 60)
    assert client_starts(tmp_path)[0]["args"] == []


SELF_UPDATE_REFUSALS = {
    "plain http": (lambda web: {"version": "1.6.0", "update_address": web.base_url.replace("https:", "http:") + PACKAGE_PATH},
                   "自更新：更新包地址不是 https 地址，拒绝下载"),
    "no newer version": (lambda web: {"version": "1.5.5", "update_address": web.base_url + PACKAGE_PATH},
                         "自更新：服务器没有更新的版本"),
    "no address": (lambda web: "version:1.6.0&update_log:x", "自更新：服务器返回内容不完整"),
    "error page saved": (lambda web: {"version": "2", "update_address": web.base_url + "/files/missing.zip"},
                         "自更新：下载到的更新包不完整"),
    "untrusted server": (None, "自更新：获取服务器版本信息失败"),
}


@pytest.mark.parametrize("case", list(SELF_UPDATE_REFUSALS))
def test_problem_version_without_a_usable_package_starts_nothing(case, problem_client, env, started, web, pki,
                                                                 tmp_path):
    from ltu_service import WebBackend

    folder = problem_client
    answer, message = SELF_UPDATE_REFUSALS[case]
    # curl from the Windows PATH this time (no lib\curl.exe in the folder).
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    shutil.copyfile(Path(env.get("LTU_CACHE", "/var/cache/ltu-build")) / "curl-win64" / "curl.exe",
                    bin_dir / "curl.exe")
    env["WINEPATH"] = win_path(bin_dir)
    server = web if answer else WebBackend(pki["untrusted_cert"], pki["untrusted_key"]).start()
    try:
        server.pages[UPDATE_PHP] = answer(web) if answer else {"version": "9", "update_address": web.base_url + "/x"}
        web.files[PACKAGE_PATH] = make_zip({CLIENT: NEW_CLIENT})
        env["LTU_UPDATER_BASE_URL"] = server.base_url
        run = update(folder, ["update.zip", "-r", CLIENT, "-s", "-l"], env, started)
    finally:
        if server is not web:
            server.stop()
    assert run.code == 1
    messages = log_messages(folder)
    assert after(messages, message) == [message, "自更新未取得更新包，本次不做任何启动"]
    assert server.wait_for_request(UPDATE_PHP, timeout=1) or case == "untrusted server"
    assert not any(r["path"] == PACKAGE_PATH for r in web.requests)
    assert (folder / CLIENT).read_bytes() == CLIENT_STANDIN.read_bytes()
    time.sleep(0.5)
    assert client_starts(tmp_path) == []
