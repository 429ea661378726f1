"""The unpacking stand-ins themselves (tar.exe, powershell.exe, 7z.exe under wine): they really
unpack what Python's zipfile writes, refuse archives that would write outside their folder,
and accept only the updater's command forms."""
from __future__ import annotations

import io
import os
import subprocess
import zipfile
from pathlib import Path

import pytest

from conftest import WINE, win_path


def run_tool(tools, tool: str, args: list[str], env: dict[str, str]) -> subprocess.CompletedProcess:
    return subprocess.run([WINE, str(tools[tool]), *args], env=env, capture_output=True, timeout=60)


def unpack_args(tool: str, zip_path: Path, dest: Path) -> list[str]:
    z, d = win_path(zip_path), win_path(dest)
    if tool == "tar":
        return ["-xf", z, "-C", d]
    if tool == "7z":
        return ["x", z, "-o" + d, "-y"]
    q = lambda s: s.replace("'", "''")  # noqa: E731
    return ["-NoProfile", "-Command",
            f"try {{ Expand-Archive -LiteralPath '{q(z)}' -DestinationPath '{q(d)}' -Force -ErrorAction Stop; "
            "exit 0 } catch { try { Add-Type -AssemblyName System.IO.Compression.FileSystem; "
            f"[System.IO.Compression.ZipFile]::ExtractToDirectory('{q(z)}', '{q(d)}'); exit 0 }} catch {{ exit 1 }} }}; "]


def zip_bytes(entries: list[tuple[str, bytes, int]]) -> bytes:
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, data, method in entries:
            if name.endswith("/"):
                z.writestr(zipfile.ZipInfo(name), b"")
            else:
                z.writestr(name, data, compress_type=method)
    return buf.getvalue()


CONTENT = {
    "stored.txt": (b"plain", zipfile.ZIP_STORED),
    "text/long.html": (b"<p>lantu</p>" * 5000, zipfile.ZIP_DEFLATED),  # dynamic Huffman blocks
    "tiny.cfg": (b"a=1", zipfile.ZIP_DEFLATED),                        # fixed Huffman block
    "random.bin": (os.urandom(70000), zipfile.ZIP_DEFLATED),           # stored deflate blocks
    "empty.dat": (b"", zipfile.ZIP_DEFLATED),
    "深/层/文件.txt": ("中文内容".encode("utf-8"), zipfile.ZIP_STORED),
}
FAILURE_CODES = {"tar": 1, "powershell": 1, "7z": 2}


@pytest.fixture
def env(wine_env, unpack_standins, tmp_path):
    e = dict(wine_env, LTU_UNPACK_STANDIN_LOG=str(tmp_path / "unpack.log"))
    e.pop("LTU_UNPACK_STANDIN_FAIL", None)
    e.pop("LTU_UNPACK_STANDIN_DELAY_MS", None)
    return e


@pytest.mark.parametrize("tool", ["tar", "powershell", "7z"])
def test_each_tool_unpacks_stored_and_deflated_entries(tool, unpack_standins, env, tmp_path):
    package = tmp_path / "it's.zip"
    package.write_bytes(zip_bytes([("folder/", b"", 0)] + [(n, d, m) for n, (d, m) in CONTENT.items()]))
    dest = tmp_path / "out dir"
    dest.mkdir()
    (dest / "stored.txt").write_bytes(b"old contents, replaced")
    done = run_tool(unpack_standins, tool, unpack_args(tool, package, dest), env)
    assert done.returncode == 0, done.stderr
    for name, (data, _) in CONTENT.items():
        assert (dest / name).read_bytes() == data, name
    assert (dest / "folder").is_dir()
    logged = (tmp_path / "unpack.log").read_text("utf-8").splitlines()
    assert len(logged) == 1 and logged[0].startswith(tool + "\t")


@pytest.mark.parametrize("bad_name", ["../evil.txt", "a/../../evil.txt", "/abs.txt", "C:/evil.txt", "\\evil.txt"])
def test_archives_that_would_leave_their_folder_are_refused_whole(bad_name, unpack_standins, env, tmp_path):
    package = tmp_path / "bad.zip"
    package.write_bytes(zip_bytes([("good.txt", b"good", zipfile.ZIP_STORED), (bad_name, b"evil", zipfile.ZIP_STORED)]))
    dest = tmp_path / "a" / "b"
    dest.mkdir(parents=True)
    for tool in ("tar", "powershell", "7z"):
        done = run_tool(unpack_standins, tool, unpack_args(tool, package, dest), env)
        assert done.returncode == FAILURE_CODES[tool], (tool, done.stderr)
    listing = run_tool(unpack_standins, "tar", ["-tf", win_path(package)], env)
    assert listing.returncode == 1
    assert list(dest.iterdir()) == []
    assert sorted(p.name for p in tmp_path.rglob("*evil*")) == []


def test_damaged_archives_fail(unpack_standins, env, tmp_path):
    good = zip_bytes([("page.html", b"<p>page</p>" * 200, zipfile.ZIP_DEFLATED)])
    data_at = good.index(b"page.html") + len(b"page.html")
    central = good.index(b"PK\x01\x02")

    def with_size(size: int) -> bytes:  # the directory's unpacked size of the entry
        return good[:central + 24] + size.to_bytes(4, "little") + good[central + 28:]

    damaged = {"cut short": good[: len(good) // 2],
               "flipped data": good[:data_at + 5] + bytes([good[data_at + 5] ^ 0xFF]) + good[data_at + 6:],
               "not a zip": b"MZ" + b"\0" * 100,
               "size too small": with_size(2199),
               "size too large": with_size(2201),
               "size beyond its data": with_size(0xFFFFFFF0)}
    for what, data in damaged.items():
        package = tmp_path / "p.zip"
        package.write_bytes(data)
        dest = tmp_path / what
        dest.mkdir()
        for tool in ("tar", "7z"):
            done = run_tool(unpack_standins, tool, unpack_args(tool, package, dest), env)
            assert done.returncode == FAILURE_CODES[tool], (what, tool)
        assert list(dest.iterdir()) == [], what


def test_listing_and_being_told_to_fail(unpack_standins, env, tmp_path):
    package = tmp_path / "p.zip"
    package.write_bytes(zip_bytes([("web/", b"", 0), ("web/index.html", b"x", zipfile.ZIP_DEFLATED)]))
    listing = run_tool(unpack_standins, "tar", ["-tf", win_path(package)], env)
    assert (listing.returncode, listing.stdout) == (0, b"web/\nweb/index.html\n")

    failing = dict(env, LTU_UNPACK_STANDIN_FAIL="tar,7z")
    assert run_tool(unpack_standins, "tar", ["-tf", win_path(package)], failing).returncode == 0
    for tool, code in (("tar", 2), ("7z", 2), ("powershell", 0)):
        dest = tmp_path / ("out-" + tool)
        dest.mkdir()
        assert run_tool(unpack_standins, tool, unpack_args(tool, package, dest), failing).returncode == code, tool
        assert (dest / "web" / "index.html").exists() == (code == 0)
    listing_fails = dict(env, LTU_UNPACK_STANDIN_FAIL="tar-list")
    assert run_tool(unpack_standins, "tar", ["-tf", win_path(package)], listing_fails).returncode == 2


def test_other_command_forms_are_not_accepted(unpack_standins, env, tmp_path):
    package = tmp_path / "p.zip"
    package.write_bytes(zip_bytes([("a.txt", b"a", zipfile.ZIP_STORED)]))
    dest = tmp_path / "out"
    dest.mkdir()
    z, d = win_path(package), win_path(dest)
    ps = unpack_args("powershell", package, dest)
    forms = [
        ("tar", ["-xvf", z, "-C", d]),
        ("tar", ["-xf", z]),
        ("7z", ["e", z, "-o" + d, "-y"]),
        ("7z", ["x", z, "-o" + d]),
        ("powershell", ["-Command", ps[2]]),
        ("powershell", ps[:2] + [ps[2].replace("exit 0 } catch { exit 1", "exit 0 } catch { exit 2")]),
        # A quote that is not doubled ends the string early.
        ("powershell", ps[:2] + [ps[2].replace(f"'{d}'", f"'{d}'x'", 1)]),
    ]
    for tool, args in forms:
        assert run_tool(unpack_standins, tool, args, env).returncode == 64, (tool, args)
    assert list(dest.iterdir()) == []
