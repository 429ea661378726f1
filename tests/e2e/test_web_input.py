"""Outside input that reaches the web console of the real client under wine: query values that are
not UTF-8, request bodies of any size and framing, all sent as raw HTTP."""
from __future__ import annotations

import json
import socket
import threading
import time
import urllib.parse
from pathlib import Path

from conftest import save_key
from console_http import HOST, PORT, bearer, request
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)

BEAT = "Send_heartbeat_packet"
MIB = 1024 * 1024
FRAME_HEADERS = {"x-frame-options": "SAMEORIGIN", "content-security-policy": "frame-ancestors 'self'"}


def signed_in(folder: Path, start, env: dict[str, str] | None = None) -> tuple[object, str]:
    """A console whose client signed in with its saved key at start, and the page's token."""
    save_key(folder, "key-of-user-20001")
    client = start(env)
    token = request("/get_session_token").json()["session_token"]
    return client, token


def query(params: dict[str, str], raw: dict[str, str]) -> str:
    """params percent-encoded; raw values (already encoded) as they are."""
    parts = [urllib.parse.quote(k, safe="") + "=" + urllib.parse.quote(v, safe="") for k, v in params.items()]
    parts += [k + "=" + v for k, v in raw.items()]
    return "&".join(parts)


def peak_memory_kib(client) -> int:
    """The most resident memory the client has held so far (the wine process that runs it): a body
    held whole while it is read and freed afterwards shows here."""
    for line in Path(f"/proc/{client.proc.pid}/status").read_text().splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    raise AssertionError("no VmHWM")


# Every route with a query that it would act on; each of its parameters in turn is sent as bytes
# that are not UTF-8. The third column is the refusal's code (None: the DNS route's form, with
# "data" null).
ROUTES = [
    ("/temp_key_login", dict(user_temp_key="key-of-user-20001"), -1),
    ("/start_frp_tunnel", dict(tunnel_name="mc"), -1),
    ("/stop_frp_tunnel", dict(tunnel_name="mc"), -1),
    ("/delete_frp_tunnel", dict(tunnel_name="mc"), -1),
    ("/create_frp_tunnel", dict(tunnel_name="t", local_ip="127.0.0.1", local_port="25565", node_ip="1.2.3.4",
                                use_agreement="tcp", return_port="30002"), -2),
    ("/easytier_network", dict(mode="Create_a_network", network_name="n", **{"pass": "p"}), -1),
    ("/easytier_network", dict(mode="mc_network_Broadcasting", network_name="n", broadcastip="127.255.255.255",
                               minecraft_port="25565"), -1),
    ("/easytier_network", dict(mode="query_general", subcommand="peer"), -1),
    ("/modify_frp_tunnel", dict(tunnel_name="mc", mode="port", data="25566"), -1),
    ("/create_a_node", dict(node_mode="frp", region="1", time="24"), -1),
    ("/minecraft_online_room", dict(operation="create", room_data='{"name":"房间"}'), -1),
    ("/update_ltu", dict(mode="inspection"), -1),
    ("/update_web", dict(version="1.0.0", mode="update"), -1),
    ("/shop_purchase", dict(product_id="1"), -1),
    ("/domains_dns_operation", dict(mode="create_update", domain="example.com", sub_domain="www", record_type="A",
                                    record_line="默认", value="1.2.3.4", ttl="600", weight="1", remark="r",
                                    user_temp_key="key-of-user-20001"), None),
    ("/domains_dns_operation", dict(mode="modify", domain="example.com", sub_domain="www", record_type="A",
                                    old_value="1.2.3.4", old_record_line="默认", new_value="5.6.7.8",
                                    new_record_line="电信"), None),
]
NOT_TEXT = ["%ff", "mc%c3", "%ed%a0%80", "ab%e5%b2", "%c0%af"]  # a stray byte, cut, surrogate, overlong


def test_values_that_are_not_text_are_refused_before_anything_is_sent_and_the_beats_go_on(
        folder, start, api, web, console_env):
    # The client's pauses at a fiftieth: a beat every 0.73 s.
    client, token = signed_in(folder, start, dict(console_env, LTU_TIME_SCALE="0.02"))
    assert api.wait_for_request(BEAT, timeout=20)
    api_mark, web_mark = api.mark(), web.mark()
    cases = [(path, params, name, code) for path, params, code in ROUTES for name in params]
    proxy = dict(url=web.base_url + "/service/page", a="1")
    cases += [("/api/proxy", proxy, name, -1) for name in proxy]
    for i, (path, params, name, code) in enumerate(cases):
        bad = NOT_TEXT[i % len(NOT_TEXT)]
        rest = {k: v for k, v in params.items() if k != name}
        r = request(path + "?" + query(rest, {name: bad}), headers=bearer(token))
        what = (path, name, bad)
        assert (r.status, r.headers.get("content-type")) == (400, "application/json"), what
        body = json.loads(r.body, object_pairs_hook=list)
        expected = [("code", -1 if code is None else code)] + ([("data", None)] if code is None else [])
        assert body == expected + [("msg", f"参数 {name} 不是有效的UTF-8文本")], what
    # The proxy forwards every parameter: a name that is not text is refused as well.
    r = request("/api/proxy?" + query(proxy, {"%fe": "1"}), headers=bearer(token))
    assert (r.status, r.json()) == (400, {"code": -1, "msg": "参数 \ufffd 不是有效的UTF-8文本"})

    assert [r for r in api.requests[api_mark:] if r.get("action") != BEAT] == []
    assert web.mark() == web_mark
    assert (folder / "lib" / "key").read_bytes() == b"key-of-user-20001"
    assert not list(folder.glob("logs/frp_*"))
    # Nothing was stored either: the beats go on and still name the tunnel they named before.
    beats = api.mark()
    for n in (1, 2):
        beat = api.wait_for_request(BEAT, timeout=20, since=beats, nth=n)
        assert beat and beat["users_tunnel"] == "mc", api.requests[beats:]
    assert "心跳线程" not in client.stderr
    # Text of any script passes: the same routes still reach the service.
    r = request("/delete_frp_tunnel?tunnel_name=" + urllib.parse.quote("新隧道"), headers=bearer(token))
    assert r.json()["code"] == "0"
    assert api.wait_for_request("delete_frp_tunnel", since=api_mark)["tunnel_name"] == "新隧道"


def raw_exchange(head: bytes, body_sender=None, timeout: float = 20.0) -> tuple[bytes, float]:
    """Sends a request head, and the body from body_sender(sock) on a thread of its own; returns
    everything the console answered until it closed the connection, and how long that took."""
    began = time.monotonic()
    with socket.create_connection(("127.0.0.1", PORT), timeout=timeout) as sock:
        sock.sendall(head)
        sender = None
        if body_sender:
            sender = threading.Thread(target=body_sender, args=(sock,), daemon=True)
            sender.start()
        answer = b""
        while True:
            try:
                chunk = sock.recv(65536)
            except (ConnectionResetError, socket.timeout):
                break
            if not chunk:
                break
            answer += chunk
        took = time.monotonic() - began
    if sender:
        sender.join(timeout)
    return answer, took


def send_up_to(total: int, chunked: bool = False):
    """A body sender: `total` bytes (as 64 KiB chunks when chunked) or until the console stops
    taking them."""
    def send(sock: socket.socket) -> None:
        block = b"x" * 65536
        piece = (b"%x\r\n" % len(block)) + block + b"\r\n" if chunked else block
        try:
            for _ in range(total // len(block)):
                sock.sendall(piece)
            if chunked:
                sock.sendall(b"0\r\n\r\n")
        except OSError:
            pass  # the console closed the connection
    return send


def status_and_body(answer: bytes) -> tuple[int, dict[str, str], bytes]:
    head, _, body = answer.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
    return int(lines[0].split()[1]), headers, body


TOO_LARGE = '{"code":-1,"msg":"请求体过大"}'.encode()


def test_request_bodies_are_bounded_before_they_are_read(folder, start):
    client = start()
    host = HOST.encode()
    # Declared larger than 1 MiB: answered 413 at once, before any of it is sent, on a static
    # path, a route, an unknown path; no "100 Continue" invites the body.
    for method, path in [(b"POST", b"/"), (b"GET", b"/index.html"), (b"POST", b"/update_status"),
                         (b"PUT", b"/nowhere"), (b"GET", b"/logout")]:
        head = (method + b" " + path + b" HTTP/1.1\r\nHost: " + host + b"\r\nContent-Length: %d\r\n"
                b"Expect: 100-continue\r\n\r\n" % (MIB + 1))
        answer, took = raw_exchange(head)
        status, headers, body = status_and_body(answer)
        assert (status, headers["content-type"], body) == (413, "application/json", TOO_LARGE), (method, path)
        assert headers["connection"] == "close" and took < 10, (method, path, took)
    for length in ("abc", "-1", "99999999999999999999999"):
        answer, _ = raw_exchange(b"POST / HTTP/1.1\r\nHost: " + host + b"\r\nContent-Length: " + length.encode()
                                 + b"\r\n\r\n")
        assert status_and_body(answer)[0] == 413, length

    # Up to the bound a body is read as before: a POST finds no route.
    head = b"POST / HTTP/1.1\r\nHost: " + host + b"\r\nContent-Length: %d\r\nConnection: close\r\n\r\n" % MIB
    answer, _ = raw_exchange(head, send_up_to(MIB))
    assert status_and_body(answer)[0] == 404
    head = b"POST /nowhere HTTP/1.1\r\nHost: " + host + b"\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
    answer, _ = raw_exchange(head, send_up_to(MIB - 65536, chunked=True))
    assert status_and_body(answer)[0] == 404

    # A 256 MiB body, declared, sent in chunks or sent without a length, is not held: the client
    # never grows by what was sent.
    before = peak_memory_kib(client)
    for head, sender in [
        (b"POST / HTTP/1.1\r\nHost: " + host + b"\r\nContent-Length: %d\r\n\r\n" % (256 * MIB), send_up_to(256 * MIB)),
        (b"POST / HTTP/1.1\r\nHost: " + host + b"\r\nTransfer-Encoding: chunked\r\n\r\n",
         send_up_to(256 * MIB, chunked=True)),
        (b"POST /update_status HTTP/1.1\r\nHost: " + host + b"\r\n\r\n", send_up_to(256 * MIB)),
    ]:
        answer, _ = raw_exchange(head, sender)
        status, headers, body = status_and_body(answer)
        assert (status, body, headers["connection"]) == (413, TOO_LARGE, "close"), head
    assert peak_memory_kib(client) - before < 48 * 1024, (before, peak_memory_kib(client))

    # A request line or a header line without an end is not held either: the connection ends.
    for head in [b"GET /", b"GET / HTTP/1.1\r\nHost: " + host + b"\r\nX-Long: "]:
        answer, _ = raw_exchange(head, send_up_to(128 * MIB))
        assert answer == b"" or status_and_body(answer)[0] == 400, head
    assert peak_memory_kib(client) - before < 48 * 1024, (before, peak_memory_kib(client))
    # And the console still answers.
    assert request("/update_status").status == 200


def test_every_answer_forbids_framing_by_other_sites(folder, start):
    start()
    host = HOST.encode()
    cases = [
        ("GET", "/", [], 200),
        ("GET", "/app.js", [], 200),
        ("GET", "/update_status", [], 200),
        ("GET", "/logout", [], 401),
        ("GET", "/nowhere", [], 404),
        ("OPTIONS", "/logout", [("Origin", "http://localhost:3000")], 204),
        ("GET", "/update_status", [("Origin", "http://evil.example")], 403),
        ("GET", "/..%5clib%5ckey", [], 403),
    ]
    for method, path, headers, status in cases:
        r = request(path, method=method, headers=headers)
        assert r.status == status, (method, path)
        assert {k: r.headers.get(k) for k in FRAME_HEADERS} == FRAME_HEADERS, (method, path)
    r = request("/update_status", host="evil.example:5588")
    assert r.status == 403 and {k: r.headers.get(k) for k in FRAME_HEADERS} == FRAME_HEADERS
    # The library's own answers: a request it cannot parse, a body over the bound.
    for head in [b"NONSENSE\r\n\r\n",
                 b"POST / HTTP/1.1\r\nHost: " + host + b"\r\nContent-Length: %d\r\n\r\n" % (2 * MIB)]:
        status, headers, _ = status_and_body(raw_exchange(head)[0])
        assert status in (400, 413) and {k: headers.get(k) for k in FRAME_HEADERS} == FRAME_HEADERS, head


def answers_in(data: bytes) -> list[tuple[int, dict[str, str], bytes]]:
    """Every HTTP answer in what a connection received, in order (bodies by Content-Length)."""
    answers = []
    while data:
        head, sep, rest = data.partition(b"\r\n\r\n")
        assert sep, data[:200]
        status, headers, _ = status_and_body(head + sep)
        length = int(headers.get("content-length", "0"))
        answers.append((status, headers, rest[:length]))
        data = rest[length:]
    return answers


# A request that signs the client into another account, hidden where the console must never read
# a request: in the body of a refused request, or after a request whose end the console could not
# find.
HIDDEN = b"GET /temp_key_login?user_temp_key=attacker-key-77777 HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n\r\n"
FOREIGN_PAGE = (b"Origin: http://127.0.0.2:8000\r\nSec-Fetch-Site: cross-site\r\nContent-Type: text/plain\r\n")


def with_body(method: bytes, path: bytes, body: bytes, extra: bytes = b"") -> bytes:
    return (method + b" " + path + b" HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n" + extra
            + b"Content-Length: %d\r\n\r\n" % len(body) + body)


def with_length(length: bytes, body: bytes) -> bytes:
    """A POST / whose Content-Length says `length`, whatever the body's size."""
    return b"POST / HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\nContent-Length: " + length + b"\r\n\r\n" + body


def chunked(path: bytes, chunks: bytes) -> bytes:
    return b"POST " + path + b" HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks


def test_what_follows_a_request_not_read_to_its_end_is_never_taken_for_a_request(folder, start, api):
    save_key(folder, "key-of-user-20001")
    start()
    assert api.wait_for_request("temp_login", timeout=30)
    key_before = (folder / "lib" / "key").read_bytes()
    host = HOST.encode()
    long_head = b"GET /update_status HTTP/1.1\r\nHost: " + host + b"\r\n" + (b"X-Pad: " + b"a" * 1000 + b"\r\n") * 68
    # Each is sent whole on one connection, the hidden request right behind it: the one answer
    # that comes is this request's own, and it ends the connection.
    cases = [
        ("the body of a POST refused as another site's", with_body(b"POST", b"/temp_key_login", HIDDEN, FOREIGN_PAGE), 403),
        ("the body of a POST without a session", with_body(b"POST", b"/get_frp_tunnel_list", HIDDEN), 401),
        ("the body of a GET of a route", with_body(b"GET", b"/update_status", HIDDEN), 200),
        ("the body of a GET of a page file", with_body(b"GET", b"/app.js", HIDDEN), 200),
        ("after a chunk size past any number", chunked(b"/nowhere", b"fffffffffffffffffffffff\r\n") + HIDDEN, 400),
        ("after a trailer", chunked(b"/nowhere", b"0\r\nX-Trailer: 1\r\n\r\n") + HIDDEN, 400),
        ("after a request line over 8 KiB",
         b"GET /" + b"a" * 9000 + b" HTTP/1.1\r\nHost: " + host + b"\r\n\r\n" + HIDDEN, 414),
        ("after a head over 64 KiB", long_head + b"\r\n" + HIDDEN + HIDDEN + HIDDEN, 400),
    ] + [("in the body of a length that is not a plain decimal: " + length.decode(), with_length(length, HIDDEN), 413)
         for length in (b"+1", b"-1", b"0x29", b"18446744073709551617")]
    for what, sent, status in cases:
        answer, _ = raw_exchange(sent)
        answers = answers_in(answer)
        assert [a[0] for a in answers] == [status], (what, answer[:300])
        assert answers[0][1].get("connection") == "close", (what, answers[0][1])
    assert not any(r.get("user_temp_key") == "attacker-key-77777" for r in api.requests)
    assert (folder / "lib" / "key").read_bytes() == key_before

    # Requests read to their end keep the connection, each answered in turn: pipelined ones
    # without bodies, and one whose whole body the console read (a POST finds no route).
    status_request = b"GET /update_status HTTP/1.1\r\nHost: " + host + b"\r\n\r\n"
    last = b"GET /update_status HTTP/1.1\r\nHost: " + host + b"\r\nConnection: close\r\n\r\n"
    answer, _ = raw_exchange(status_request + with_body(b"POST", b"/nowhere", b"x" * 100) + status_request + last)
    answers = answers_in(answer)
    assert [a[0] for a in answers] == [200, 404, 200, 200], answer[:600]
    assert all(json.loads(a[2])["phase"] == "idle" for a in answers if a[0] == 200)


def test_slow_senders_do_not_take_the_console_away(folder, start):
    start()
    # More connections than the console has workers, each sending its head a byte at a time: a
    # request line at once, then one byte every 2 s, for as long as the console takes them (at
    # most 150 s). Connecting them all takes a while under wine: each trickles from its start.
    senders: list[socket.socket] = []
    lock = threading.Lock()
    stop = threading.Event()

    def trickle() -> None:
        end = time.monotonic() + 150
        while not stop.is_set() and time.monotonic() < end:
            with lock:
                live = list(senders)
            for s in live:
                try:
                    s.sendall(b"X")
                except OSError:
                    with lock:
                        senders.remove(s)
            stop.wait(2)

    thread = threading.Thread(target=trickle, daemon=True)
    thread.start()
    opened = []
    try:
        for _ in range(120):
            s = socket.create_connection(("127.0.0.1", PORT), timeout=30)
            opened.append(s)
            s.sendall(b"GET / HTTP/1.1\r\nHost: " + HOST.encode() + b"\r\n")
            with lock:
                senders.append(s)
        # Before, such senders held every worker for as long as they went on; now each is cut off
        # after its head's time limit, and the page is answered once a worker is free.
        assert request("/", timeout=60).status == 200
    finally:
        stop.set()
        thread.join(10)
        for s in opened:
            s.close()
