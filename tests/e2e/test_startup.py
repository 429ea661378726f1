"""Start-up of the real client under wine: files it writes, curl, the notice, a second instance."""
from __future__ import annotations

import shutil
import time
from pathlib import Path

import os

import pytest

from conftest import save_key, win_path, write_config
from ltu_service import UPDATE_EASYTIER_PAGE, UPDATE_PAGE

NOTICE = "/service/Notice/Notice.php"
DEFAULT_CONFIG = (
    "# 程序配置文件，请勿删除\r\n#web模式IP\r\nweb_server_ip=127.0.0.1\r\n#图形化模式\r\nui=gui\r\n"
    "#节点IP\r\nserver_ip=\r\n#节点端口\r\nserver_port=\r\n#节点密钥\r\nserver_pass=\r\n#本地IP\r\n"
    "local_ip=\r\n#本地端口\r\nlocal_port=25565\r\n#协议\r\nagreement=tcp\r\n#离线模式\r\n"
    "offline=false\r\n#自动更新节点\r\nautoupdate_node=false\r\n#配置文件版本信息\r\nversion=1.1.3\r\n"
)
CARRIED_CURL = Path(os.environ.get("LTU_CACHE", "/var/cache/ltu-build")) / "curl-win64" / "curl.exe"
# What a first start prints besides the notice: the service knows no newer client, and no
# EasyTier is installed yet.
START_LINES = {"正在启用内置curl", "正在创建配置文件", "配置文件创建成功！", "\x1b[32m当前为最新版本\x1b[0m",
               "无法执行easytier-core.exe，请确保文件存在且路径正确"}


def other_lines(stdout: str) -> list[str]:
    """The lines besides those of a first start, the console's prompt and its help boxes."""
    return [line for line in stdout.splitlines()
            if line.strip() and line not in START_LINES
            and not line.startswith(("\x1b[36m┌──(", "\x1b[36m└─", "\t\t\t\t"))]


def test_first_start_in_an_empty_folder(run_client, client_folder, web):
    web.pages[NOTICE] = "岚途公告：节点维护完成"
    client = run_client()
    assert client.wait() == 0, client.stderr

    assert (client_folder / "lib").is_dir()
    assert (client_folder / "version").read_bytes() == b"1.5.6"
    assert (client_folder / "config.ini").read_bytes() == DEFAULT_CONFIG.encode("utf-8")
    # No curl answers on wine's PATH, so the carried one is written and used.
    assert (client_folder / "lib" / "curl.exe").read_bytes() == CARRIED_CURL.read_bytes()
    assert (client_folder / "lib" / "frp.exe").stat().st_size > 0
    assert "正在启用内置curl" in client.stdout
    assert other_lines(client.stdout) == ["岚途公告：节点维护完成"]
    assert web.wait_for_request(NOTICE, timeout=1)


def test_curl_on_the_path_is_used_instead_of_the_carried_one(run_client, client_folder, client_env, web,
                                                              tmp_path):
    web.pages[NOTICE] = "notice via PATH curl"
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    shutil.copy(CARRIED_CURL, bin_dir / "curl.exe")
    env = dict(client_env, WINEPATH=win_path(bin_dir))
    write_config(client_folder)
    save_key(client_folder)
    client = run_client(env=env)
    assert client.wait() == 0
    assert not (client_folder / "lib" / "curl.exe").exists()
    assert "正在启用内置curl" not in client.stdout
    assert other_lines(client.stdout) == ["notice via PATH curl"]


def test_no_notice_for_empty_or_html_pages(run_client, client_folder, web):
    write_config(client_folder)
    save_key(client_folder)
    for page in ["", "  \r\n", (500, "<html><body>Internal error</body></html>", "text/html")]:
        web.pages[NOTICE] = page
        client = run_client()
        assert client.wait() == 0
        assert other_lines(client.stdout) == [], page


def test_no_notice_from_a_server_with_an_untrusted_certificate(run_client, client_folder, client_env, pki):
    from ltu_service import WebBackend

    rogue = WebBackend(pki["untrusted_cert"], pki["untrusted_key"]).start()
    try:
        rogue.pages[NOTICE] = "forged notice"
        write_config(client_folder)
        save_key(client_folder)
        client = run_client(env=dict(client_env, LTU_BASE_URL=rogue.base_url))
        assert client.wait() == 0
        assert "forged notice" not in client.stdout
        # The update check refuses the server as well.
        assert other_lines(client.stdout) == ["\x1b[41;37m检查更新失败，请检查网络连接。\x1b[0m"]
    finally:
        rogue.stop()


def test_second_client_ends_with_code_0_and_prints_nothing(run_client, client_folder, tmp_path, web):
    web.pages[NOTICE] = "first"
    write_config(client_folder)
    save_key(client_folder)
    first = run_client(keep_stdin=True)
    assert first.wait_for_output("first")

    other = tmp_path / "other"
    other.mkdir()
    second = run_client(folder=other)
    assert second.wait(30) == 0
    assert second.stdout == "" and second.stderr == ""
    assert list(other.iterdir()) == []

    first.send("exit")
    assert first.wait() == 0


def test_unwritable_version_file_asks_for_admin_rights_and_exits(run_client, client_folder):
    (client_folder / "version").mkdir()
    client = run_client()
    # Wine runs with administrator rights: the client must not start itself again.
    assert client.wait(30) == 0
    assert "无法打开文件" in client.stderr
    assert "\x1b[31m请使用管理员身份运行程序\x1b[0m" in client.stdout
    assert not (client_folder / "config.ini").exists()


def test_lib_that_cannot_be_created_ends_the_client_after_a_pause(run_client, client_folder):
    (client_folder / "lib").write_text("a file, not a folder")
    client = run_client()
    t0 = time.monotonic()
    assert client.wait(30) == 0
    assert time.monotonic() - t0 >= 4.5
    assert client.stdout.splitlines() == ["目录 'lib' 创建失败。", "请以管理员身份运行"]


def test_start_up_reaches_the_service_in_order(run_client, client_folder, client_env, api, web):
    """Update checks, the notice, the link's handshake, the login, and only then heartbeats."""
    web.pages[NOTICE] = "公告"
    write_config(client_folder)
    save_key(client_folder)
    client = run_client(env=dict(client_env, LTU_TIME_SCALE="0.02"), keep_stdin=True)
    assert api.wait_for_request("Send_heartbeat_packet", timeout=60), client.stdout + client.stderr
    # What comes once the exit is asked for is not start-up's: the exit closes the link before the
    # process ends, and a heartbeat that wakes in between finds it closed and connects again.
    exit_at = time.monotonic()
    client.send("exit")
    assert client.wait() == 0
    seen = sorted([(r["at"], r["path"]) for r in web.requests]
                  + [(h["at"], "handshake") for h in api.handshakes]
                  + [(at, r["action"]) for at, r in zip(api.request_times, api.requests)])
    names = [name for at, name in seen if at < exit_at]
    assert names[:5] == [UPDATE_PAGE, UPDATE_EASYTIER_PAGE, NOTICE, "handshake", "temp_login"], names
    assert names.count("handshake") == 1 and names.index("Send_heartbeat_packet") > 4, names


# Files that are not a current config.ini; each would keep the console ("ui=cmd") if it were read.
CURRENT_CMD_CONFIG = DEFAULT_CONFIG.replace("ui=gui", "ui=cmd")


@pytest.mark.parametrize("content", [
    CURRENT_CMD_CONFIG.replace("version=1.1.3", "version=1.1.2").encode(),  # outdated
    CURRENT_CMD_CONFIG.replace("version=1.1.3\r\n", "").encode(),  # no version
    b"\x00\xff\xfe\x89PNG\r\n\x1a\nui=cmd\r\n\x00version\x00=1.1.3\r\n" + bytes(range(256)) * 64,  # binary
    b"\xff\xfe" + CURRENT_CMD_CONFIG.encode("utf-16-le"),  # saved as UTF-16
    b"",
], ids=["outdated", "no-version", "binary", "utf-16", "empty"])
def test_config_that_is_not_current_is_replaced_by_the_defaults(run_client, client_folder, content):
    (client_folder / "config.ini").write_bytes(content)
    save_key(client_folder)
    client = run_client()
    assert client.wait(120) == 0, client.stdout + client.stderr
    assert (client_folder / "config.ini").read_bytes() == DEFAULT_CONFIG.encode("utf-8")
    assert "正在创建配置文件\r\n配置文件创建成功！\r\n" in client.stdout
    # The settings in memory are the defaults too: ui "gui", so the window's web console starts
    # (and, without its page files here, gives up) instead of the console alone.
    assert "【错误】静态文件目录设置失败: ./web/" in client.stderr
