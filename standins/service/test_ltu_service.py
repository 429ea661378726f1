"""Tests of the service stand-in, with plain sockets and ssl as the client."""

import json
import os
import socket
import ssl
import sys
import time

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from ltu_service import (ACTION_KEYS, ApiServer, Fault, WebBackend, canonical_request,  # noqa: E402
                         challenge_answer, check_request, ecdsa_signature_sizes, hex_reply, make_test_ca)

KEY = "k" * 47
SUFFIX = "xyz"


@pytest.fixture
def api():
    server = ApiServer(KEY, SUFFIX).start()
    server.challenge = bytes([0x0A, 0xFF])
    yield server
    server.stop()


def connect(server, key=KEY, answer=None):
    """Connect and run the handshake; returns the socket and the challenge."""
    s = socket.create_connection(("127.0.0.1", server.port), timeout=5)
    s.sendall(b"connect:" + key.encode())
    challenge = s.recv(3071)
    s.sendall(challenge_answer(challenge, SUFFIX) if answer is None else answer)
    return s, challenge


def recv_reply(s, timeout=5.0):
    """Collect hex until it decodes to JSON (the client's way), or the peer closes."""
    s.settimeout(timeout)
    got = b""
    while True:
        chunk = s.recv(10239)
        if not chunk:
            return got
        got += chunk
        try:
            json.loads(bytes.fromhex(got.decode()).decode())
            return got
        except ValueError:
            continue


def test_challenge_answer_has_no_leading_zeros():
    assert challenge_answer(bytes([0x0A, 0xFF]), "xyz") == b"axyzffxyz"
    assert challenge_answer(bytes([0, 0xAB]), "xyz") == b"0xyzabxyz"


def test_handshake_recorded_and_wrong_answer_closes(api):
    s, challenge = connect(api)
    assert challenge == bytes([0x0A, 0xFF])
    assert api.wait_for_handshakes(1)
    assert api.handshakes[0] | {"at": None} == {"message": b"connect:" + KEY.encode(), "key_ok": True,
                                               "answer": b"axyzffxyz", "answer_ok": True, "at": None}
    s.close()
    bad, _ = connect(api, answer=b"AXYZFFXYZ")
    bad.settimeout(5)
    assert bad.recv(100) == b""  # closed
    assert api.handshakes[1]["answer_ok"] is False
    bad.close()


def test_wrong_key_closes_without_challenge(api):
    s = socket.create_connection(("127.0.0.1", api.port), timeout=5)
    s.sendall(b"connect:" + b"x" * 47)
    assert s.recv(100) == b""
    assert api.wait_for_handshakes(1) and api.handshakes[0]["key_ok"] is False
    s.close()


def test_passno_holds_the_connection_or_closes_it(api):
    for passno, then in ((True, None), ("close", b"")):
        api.passno = passno
        s = socket.create_connection(("127.0.0.1", api.port), timeout=0.5)
        s.sendall(b"connect:" + KEY.encode())
        assert s.recv(3071) == b"passno"
        if then is None:
            try:
                s.recv(1)
                raise AssertionError("the connection was not held")
            except socket.timeout:
                pass
        else:
            assert s.recv(1) == then
        s.close()


def test_split_request_reassembled_and_hex_reply(api):
    api.replies["get_frp_tunnel_list"] = {"code": "0", "msg": "成功", "data": []}
    s, _ = connect(api)
    req = json.dumps({"action": "get_frp_tunnel_list", "user_temp_key": "密钥"},
                     ensure_ascii=False, separators=(",", ":")).encode()
    cut = req.index("密".encode()) + 1  # in the middle of a multi-byte character
    s.sendall(req[:cut])
    time.sleep(0.2)
    assert api.requests == []
    s.sendall(req[cut:])
    wire = recv_reply(s)
    assert wire == '{"code":"0","msg":"成功","data":[]}'.encode().hex().encode()
    assert wire == wire.lower()
    assert api.requests == [{"action": "get_frp_tunnel_list", "user_temp_key": "密钥"}]
    s.close()


def test_two_requests_in_one_packet_answered_in_order(api):
    api.replies["a"] = [{"code": "0", "msg": "first"}, {"code": "0", "msg": "again"}]
    api.replies["b"] = lambda req: {"code": "0", "echo": req["x"]}
    s, _ = connect(api)
    s.sendall(b'{"action":"a","x":"{\\"}"}{"action":"b","x":"y"}')
    assert bytes.fromhex(recv_reply(s).decode()) == b'{"code":"0","msg":"first"}'
    assert bytes.fromhex(recv_reply(s).decode()) == b'{"code":"0","echo":"y"}'
    for _ in range(2):  # the last entry of a list stays
        s.sendall(b'{"action":"a"}')
        assert bytes.fromhex(recv_reply(s).decode()) == b'{"code":"0","msg":"again"}'
    assert [r["action"] for r in api.requests] == ["a", "b", "a", "a"]
    s.close()


def request(action, key="k", **members):
    """A request as the client writes it."""
    return canonical_request({"action": action, "user_temp_key": key, **members})


# One well-formed request per action, with the members the service expects.
WELL_FORMED = {
    "temp_login": {},
    "Send_heartbeat_packet": {"client_version": "1.5.6", "users_tunnel": "mc"},
    "get_frp_tunnel_list": {},
    "create_frp_tunnel": {"tunnel_data": {"Local_ip": "127.0.0.1", "Local_port": 25565, "Tunnel_name": "mc",
                                          "node_ip": "1.2.3.4", "return_port": 30001, "use_agreement": "tcp"}},
    "delete_frp_tunnel": {"tunnel_name": "mc"},
    "modify_frp_tunnel": {"node_ip": "1.2.3.4", "user_tunnel": "mc"},
    "modify_tunnel_information": {"mode": "port", "value": "25566", "user_tunnel": "mc"},
    "get_frp_node_config": {"user_tunnel": "mc"},
    "ltupro_mode": {"mode": "Create_a_node", "value": "1", "value2": "2"},
    "lan_model": {"mode": "Join_the_network", "value": "net", "value2": "pw"},
    "domains_dns_operation": {"mode": "create_update", "domain": "example.com", "sub_domain": "www",
                              "record_type": "A", "record_line": "默认", "value": "1.1.1.1", "ttl": "600"},
    "get_users_all_data": {},
    "users_Sign_in": {},
    "bind_email": {"user_email": "a@b.cn"},
    "shop_purchase": {"product_id": "7"},
    "minecraft_online_room": {"operation": "list", "room_data": {"page": 1}},
}


def test_every_action_has_a_default_answer_and_raw_input_follows_its_action(api):
    assert set(WELL_FORMED) == set(ACTION_KEYS)
    s, _ = connect(api)
    for action, members in WELL_FORMED.items():
        s.sendall(request(action, **members))
        answer = json.loads(bytes.fromhex(recv_reply(s).decode()))
        if action == "Send_heartbeat_packet":
            assert answer == {"code_heartbeat": "0", "message": "ok"}
        else:
            assert str(answer["code"]) == "0", action
    s.sendall(request("bind_email", user_email="a@b.cn"))
    recv_reply(s)
    s.sendall(b"123456")
    assert json.loads(bytes.fromhex(recv_reply(s).decode()))["msg"] == "邮箱绑定成功"
    assert api.requests[-1] == {"action": "bind_email:raw", "raw": b"123456"}
    assert api.bad_requests == []
    assert api.request_texts[0] == b'{"action":"temp_login","user_temp_key":"k"}'
    # Each request has its arrival time, in arrival order, after the handshake's.
    assert len(api.request_times) == len(api.requests)
    assert [api.handshakes[0]["at"]] + api.request_times == sorted([api.handshakes[0]["at"]] + api.request_times)
    s.close()


@pytest.mark.parametrize("obj, raw, reason", [
    ({"action": "nope", "user_temp_key": "k"}, None, "unknown action"),
    ({"action": "get_frp_tunnel_list"}, None, "user_temp_key missing"),
    ({"action": "delete_frp_tunnel", "user_temp_key": "k"}, None, "missing ['tunnel_name']"),
    ({"action": "get_users_all_data", "user_temp_key": "k", "x": "1"}, None, "unexpected ['x']"),
    ({"action": "shop_purchase", "user_temp_key": "k", "product_id": 7}, None, "wrong type of product_id"),
    ({"action": "create_frp_tunnel", "user_temp_key": "k",
      "tunnel_data": dict(WELL_FORMED["create_frp_tunnel"]["tunnel_data"], Local_port="25565")}, None,
     "wrong type of tunnel_data"),
    ({"action": "domains_dns_operation", "user_temp_key": "k", "mode": "modify", "domain": "a.cn",
      "sub_domain": "www", "record_type": "A", "old_value": "1.1.1.1", "new_ttl": "600"}, None,
     "wrong type of new_ttl"),
    ({"action": "temp_login", "user_temp_key": "k"}, b'{"user_temp_key":"k","action":"temp_login"}',
     "not compact with sorted keys"),
    ({"action": "temp_login", "user_temp_key": "k"}, b'{"action": "temp_login","user_temp_key":"k"}',
     "not compact with sorted keys"),
    ({"action": "temp_login", "user_temp_key": "密"}, '{"action":"temp_login","user_temp_key":"\\u5bc6"}'.encode(),
     "not compact with sorted keys"),
])
def test_check_request_names_what_is_wrong(obj, raw, reason):
    assert reason in check_request(obj, raw)


def dns(mode, **members):
    return {"action": "domains_dns_operation", "user_temp_key": "k", "mode": mode, **members}


RECORD = {"domain": "a.cn", "sub_domain": "www", "record_type": "A"}


@pytest.mark.parametrize("obj, reason", [
    (dns("Modify"), "unknown DNS mode 'Modify'"),
    ({"action": "domains_dns_operation", "user_temp_key": "k"}, "unknown DNS mode None"),
    (dns("create_update", **RECORD, record_line="默认"), "missing ['value']"),
    (dns("create_update", **RECORD, record_line="默认", value="1.1.1.1", ttl=600), "wrong type of ttl"),
    (dns("delete", **RECORD, record_line="默认", value="1.1.1.1"), "unexpected ['value']"),
    (dns("get_records", old_value="x"), "unexpected ['old_value']"),
    (dns("get_domains", domain="a.cn"), "unexpected ['domain']"),
    (dns("modify", **RECORD, new_value="2.2.2.2"), "modify without old_record_line or old_value"),
    (dns("modify", **RECORD, old_value="1.1.1.1"), "modify without anything to change"),
    (dns("modify", **RECORD, old_value="1.1.1.1", new_weight=True), "wrong type of new_weight"),
])
def test_dns_requests_are_checked_by_their_mode(obj, reason):
    assert check_request(obj).startswith(reason)


def test_dns_round_changes_the_zone(api):
    s, _ = connect(api)

    def ask(mode, **members):
        s.sendall(request("domains_dns_operation", mode=mode, **members))
        return json.loads(bytes.fromhex(recv_reply(s).decode()))

    www = dict(domain="example.com", sub_domain="www", record_type="A")
    assert ask("get_domains")["data"] == [{"domain": "example.com", "record_count": 0}]
    assert ask("create_update", **www, record_line="默认", value="1.1.1.1")["msg"] == "记录已创建"
    assert ask("create_update", **www, record_line="默认", value="1.1.1.2", ttl="300")["msg"] == "记录已更新"
    changed = ask("modify", **www, old_value="1.1.1.2", new_value="2.2.2.2", new_ttl=60, new_remark="r")
    assert (changed["code"], changed["data"]["value"], changed["data"]["ttl"]) == (0, "2.2.2.2", "60")
    assert ask("modify", **www, old_value="1.1.1.2", new_value="3.3.3.3") == {"code": 1, "msg": "记录不存在"}
    assert [r["value"] for r in ask("get_records", domain="example.com")["data"]] == ["2.2.2.2"]
    assert ask("delete", **www, record_line="默认") == {"code": 0, "msg": "记录已删除"}
    assert ask("delete", **www, record_line="默认")["code"] == 1
    assert ask("get_records", domain="nope.cn") == {"code": 1, "msg": "域名不存在"}
    assert api.bad_requests == []
    s.close()


def test_malformed_requests_are_logged_and_refused(api):
    s, _ = connect(api)
    s.sendall(b'{"user_temp_key":"k","action":"get_frp_tunnel_list"}')
    answer = json.loads(bytes.fromhex(recv_reply(s).decode()))
    assert answer["code"] == "-1" and "not compact" in answer["msg"]
    assert [r for _, r in api.bad_requests] == [{"action": "get_frp_tunnel_list", "user_temp_key": "k"}]
    s.close()


def test_withdrawn_keys_get_minus_2_in_each_actions_form(api):
    api.valid_keys = {"good"}
    s, _ = connect(api)
    def ask(action, key, **members):
        s.sendall(request(action, key, **members))
        return json.loads(bytes.fromhex(recv_reply(s).decode()))
    assert ask("users_Sign_in", "bad") == {"code": "-2", "msg": "登录已失效，请重新登录"}
    assert ask("Send_heartbeat_packet", "bad", **WELL_FORMED["Send_heartbeat_packet"])["code_heartbeat"] == "-2"
    assert ask("domains_dns_operation", "bad", mode="get_domains")["code"] == -2
    assert ask("users_Sign_in", "good")["code"] == "0"
    api.replies["users_Sign_in"] = {"code": "1", "msg": "今日已签到"}
    assert ask("users_Sign_in", "bad")["code"] == "1"  # a test's own answer comes first
    s.close()


def test_fault_split_arrives_in_pieces(api):
    api.replies["a"] = Fault("split", reply={"code": 0}, pieces=2, pause=0.3, delay=0.1)
    s, _ = connect(api)
    s.sendall(b'{"action":"a"}')
    s.settimeout(5)
    wire = hex_reply({"code": 0})  # 20 hex digits
    assert s.recv(100) == wire[:10]
    s.settimeout(0.1)
    with pytest.raises(socket.timeout):
        s.recv(100)
    s.settimeout(5)
    assert s.recv(100) == wire[10:]
    s.close()


def test_fault_cut_and_close(api):
    api.replies["cut"] = Fault("cut", reply={"code": "0", "msg": "x"})
    api.replies["close"] = Fault("close")
    s, _ = connect(api)
    s.sendall(b'{"action":"cut"}')
    full = hex_reply({"code": "0", "msg": "x"})
    assert recv_reply(s) == full[: len(full) // 2]  # then closed
    s.close()
    s, _ = connect(api)
    s.sendall(b'{"action":"close"}')
    assert recv_reply(s) == b""
    assert api.wait_for_request("close") == {"action": "close"}
    s.close()


def test_silent_then_drop_connections(api):
    api.replies["a"] = [Fault("silent"), {"code": "0"}]
    s, _ = connect(api)
    s.sendall(b'{"action":"a"}')
    s.settimeout(0.3)
    with pytest.raises(socket.timeout):
        s.recv(100)
    s.sendall(b'{"action":"a"}')  # the connection still serves
    assert recv_reply(s) == hex_reply({"code": "0"})
    assert api.wait_for_request("a", nth=2) is not None
    api.drop_connections()
    assert recv_reply(s) == b""
    s.close()
    assert api.wait_for_connections(1)


@pytest.fixture(scope="module")
def certs(tmp_path_factory):
    return make_test_ca(str(tmp_path_factory.mktemp("certs")))


# A server certificate whose signature's s is a byte short (its DER integer is a sign byte and 31
# bytes): wine 8 takes the signature as not valid, so curl under wine refuses the server.
SHORT_SIGNATURE_CERT = """-----BEGIN CERTIFICATE-----
MIIB2DCCAX+gAwIBAgIIHtr//MZ3UlgwCgYIKoZIzj0EAwIwKTEUMBIGA1UEAwwL
TFRVIFRlc3QgQ0ExETAPBgNVBAoMCExUVSBUZXN0MB4XDTI2MTIxNjIzMDYyOFoX
DTM2MTIxNDIzMDYyOFowJzESMBAGA1UEAwwJbG9jYWxob3N0MREwDwYDVQQKDAhM
VFUgVGVzdDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABHH8aLOGzsK+2Bot1o33
e+3hcxSQpTYQP3+iMRiwuWI3bkLryWWYSvq7YVmkpQQ4c6flvt7nZ629kOeJrYIU
G4mjgZIwgY8wDAYDVR0TAQH/BAIwADAOBgNVHQ8BAf8EBAMCB4AwEwYDVR0lBAww
CgYIKwYBBQUHAwEwGgYDVR0RBBMwEYIJbG9jYWxob3N0hwR/AAABMB0GA1UdDgQW
BBRREwLOJ412cvC9g9TU075kZJndVzAfBgNVHSMEGDAWgBRtQtwkWWNVdmqwMOXC
KAMINEdrozAKBggqhkjOPQQDAgNHADBEAiBwBo33dzpthyaE1NpPWkpm9UWeKWtQ
RYao91svNWgZ2AIgALNdCJt9eXGe7ml7qqC+PPWlUEbf1k1m0H5cILSDvNs=
-----END CERTIFICATE-----
"""


def test_every_certificate_has_a_signature_that_wine_can_check(certs, tmp_path):
    short = tmp_path / "short.pem"
    short.write_text(SHORT_SIGNATURE_CERT)
    assert ecdsa_signature_sizes(str(short)) == [32, 31]
    for name in ("ca", "cert", "untrusted_ca", "untrusted_cert"):
        assert ecdsa_signature_sizes(certs[name]) == [32, 32], name


def test_https_pages(certs):
    web = WebBackend(certs["cert"], certs["key"]).start()
    try:
        web.pages["/service/Notice/Notice.php"] = "公告内容"
        web.pages["/p"] = lambda path, q: (201, "q=" + q["a"][0], "application/json")
        ctx = ssl.create_default_context(cafile=certs["ca"])

        def get(path):
            with socket.create_connection(("127.0.0.1", web.port), timeout=5) as raw:
                with ctx.wrap_socket(raw, server_hostname="localhost") as s:
                    s.sendall(b"GET " + path.encode() + b" HTTP/1.1\r\nHost: localhost\r\n\r\n")
                    data = b""
                    while chunk := s.recv(4096):
                        data += chunk
            head, _, body = data.partition(b"\r\n\r\n")
            return head.decode(), body

        head, body = get("/service/Notice/Notice.php?u=1")
        assert head.startswith("HTTP/1.0 200") and body == "公告内容".encode()
        head, body = get("/p?a=b")
        assert " 201 " in head and "application/json" in head and body == b"q=b"
        head, body = get("/nothing")
        assert " 404 " in head and b"<html>" in body
        entry = web.wait_for_request("/service/Notice/Notice.php")
        assert entry["query"] == {"u": ["1"]} and entry["raw_path"] == "/service/Notice/Notice.php?u=1"

        # A client that trusts only the unrelated CA refuses the certificate.
        other = ssl.create_default_context(cafile=certs["untrusted_ca"])
        with socket.create_connection(("127.0.0.1", web.port), timeout=5) as raw:
            with pytest.raises(ssl.SSLCertVerificationError):
                other.wrap_socket(raw, server_hostname="localhost")
    finally:
        web.stop()


def test_endless_page_trickles_until_the_backend_stops(certs):
    from ltu_service import ENDLESS

    web = WebBackend(certs["cert"], certs["key"]).start()
    web.pages["/slow"] = ENDLESS
    ctx = ssl.create_default_context(cafile=certs["ca"])
    with socket.create_connection(("127.0.0.1", web.port), timeout=10) as raw:
        with ctx.wrap_socket(raw, server_hostname="localhost") as s:
            s.sendall(b"GET /slow HTTP/1.1\r\nHost: localhost\r\n\r\n")
            data = b""
            while b"\r\n\r\n " not in data:  # the headers and the first byte of the body
                chunk = s.recv(4096)
                assert chunk, data
                data += chunk
            assert data.startswith(b"HTTP/1.0 200") and b"Content-Length" not in data
            web.stop()
            while s.recv(4096):  # the answer ends once the backend stops
                pass


def test_update_pages_answer_nothing_new_until_a_test_offers_a_package(certs):
    from ltu_service import (UPDATE_EASYTIER_PAGE, UPDATE_PAGE, offer_client_update, offer_easytier_update)

    web = WebBackend(certs["cert"], certs["key"])
    assert web._page_for(UPDATE_PAGE, {})[1] == (
        b'{"version":"1.5.6","update_log":"","update_address":"","forced_update":"false"}')
    address = offer_client_update(web, "1.6.0", b"PK\x03\x04zip", forced=True)
    assert address == web.base_url + "/files/update.zip"
    assert json.loads(web._page_for(UPDATE_PAGE, {})[1])["forced_update"] == "true"
    assert web._page_for("/files/update.zip", {})[1] == b"PK\x03\x04zip"
    offer_easytier_update(web, "2.1.2", None)
    assert json.loads(web._page_for(UPDATE_EASYTIER_PAGE, {"version": ["2.1.2"]})[1])["code"] == "0"
    offer = json.loads(web._page_for(UPDATE_EASYTIER_PAGE, {"version": ["1.0.0"]})[1])
    assert (offer["code"], offer["update_address"]) == ("1", web.base_url + "/files/update_easytier.zip")
    assert web._page_for("/files/update_easytier.zip", {})[0] == 404
