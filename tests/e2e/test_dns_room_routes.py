"""The web console's DNS records and online room routes against the service stand-in: each mode's
checks, a whole round of record changes, the withdrawn-key answers, and the room route's
operations and refusals."""
from __future__ import annotations

import json
import urllib.parse
from pathlib import Path

import pytest

from console_http import bearer, request
from console_http import browser, console, console_env, folder, start  # noqa: F401  (fixtures)

KEY = "key-of-user-20001"
RECORD = {"domain": "example.com", "sub_domain": "www", "record_type": "A"}


def get(path: str, token: str, **params: str):
    query = urllib.parse.urlencode(params, quote_via=urllib.parse.quote)
    return request(path + ("?" + query if query else ""), headers=bearer(token))


def signed_in(start) -> tuple:
    client = start()
    r = request("/temp_key_login?user_temp_key=" + KEY)
    return client, r.json()["session_token"]


def dns(token: str, **params: str):
    return get("/domains_dns_operation", token, **params)


def key_saved(folder: Path) -> bool:
    return (folder / "lib" / "key").exists()


def refusal(code: int, msg: str) -> dict:
    return {"code": code, "data": None, "msg": msg}


MODIFY = dict(RECORD, mode="modify", old_value="1.1.1.1")
# Each mode's required parameters, walked in their order: the first one missing (absent or
# empty) is the one named.
WALKS = [
    ("create_update", -110, "创建/更新DNS记录缺少必要参数：", dict(RECORD, record_line="默认", value="1.1.1.1")),
    ("delete", -120, "删除DNS记录缺少必要参数：", dict(RECORD, record_line="默认")),
]
CHECKS = [
    # (parameters, status, answer): the route's own refusals, then the action's, passed on with 200.
    ({}, 400, refusal(-101, "缺少必要参数：mode")),
    ({"mode": ""}, 400, refusal(-101, "缺少必要参数：mode")),
    ({"mode": "Delete"}, 400, refusal(-102, "无效的mode参数，支持的mode包括：create_update、delete、get_records、get_domains、modify")),
    *[(dict(full, mode=mode, **{name: ""}), 400, refusal(code, prefix + name))
      for mode, code, prefix, full in WALKS for name in full],
    ({"mode": "create_update", "value": "1.1.1.1"}, 400, refusal(-110, "创建/更新DNS记录缺少必要参数：domain")),
    *[(dict(MODIFY, ttl="60", **{name: ""}), 400, refusal(-140, "修改DNS记录缺少必要参数")) for name in RECORD],
    (dict(RECORD, mode="modify", new_value="2.2.2.2"), 400,
     refusal(-141, "至少需要提供一个定位参数（old_record_line 或 old_value）")),
    (dict(RECORD, mode="modify", value="1.1.1.1", record_line="默认", new_value="2.2.2.2"), 400,
     refusal(-141, "至少需要提供一个定位参数（old_record_line 或 old_value）")),
    (dict(MODIFY, new_value=""), 400, refusal(-142, "至少需要提供一个修改参数")),
    (dict(MODIFY, ttl="-1"), 200, {"code": -144, "msg": "TTL值不能为负数"}),
    (dict(MODIFY, weight="many"), 200, {"code": -147, "msg": "权重值格式错误"}),
]


def test_each_mode_is_checked_before_anything_is_sent(folder, start, api):
    _, token = signed_in(start)
    for params, status, answer in CHECKS:
        r = dns(token, **params)
        assert (r.status, r.json()) == (status, answer), params
        assert r.headers["content-type"] == "application/json"
    assert api.requests_for("domains_dns_operation") == []


def test_a_whole_round_of_record_changes(folder, start, api):
    client, token = signed_in(start)
    r = dns(token, mode="get_domains", user_temp_key="")
    assert r.json() == {"code": 0, "data": [{"domain": "example.com", "record_count": 0}], "msg": "获取成功"}
    assert api.requests_for("domains_dns_operation")[-1] == {
        "action": "domains_dns_operation", "mode": "get_domains", "user_temp_key": KEY}

    created = dns(token, **RECORD, mode="create_update", record_line="默认", value="1.1.1.1", ttl="600",
                  new_value="ignored").json()
    assert (created["code"], created["msg"], created["data"]["value"]) == (0, "记录已创建", "1.1.1.1")
    assert "new_value" not in api.requests_for("domains_dns_operation")[-1]

    listed = dns(token, mode="get_records", domain="example.com").json()
    assert [(x["sub_domain"], x["value"], x["ttl"]) for x in listed["data"]] == [("www", "1.1.1.1", "600")]
    assert dns(token, mode="get_records").json()["data"] == listed["data"]  # no parameter needed

    # Located by its line and, old_value being empty, by value; the detail line goes to the console.
    since = client.mark()
    changed = dns(token, **RECORD, mode="modify", old_record_line="默认", old_value="", value="1.1.1.1",
                  new_value="2.2.2.2", ttl="60").json()
    assert (changed["code"], changed["data"]["value"], changed["data"]["ttl"]) == (0, "2.2.2.2", "60")
    sent = api.requests_for("domains_dns_operation")[-1]
    assert (sent["old_record_line"], sent["old_value"], sent["new_ttl"]) == ("默认", "1.1.1.1", 60)
    assert client.wait_for_output("[HTTP/DNS] 操作详情: www.example.com [A]", since=since)

    assert dns(token, **RECORD, mode="delete", record_line="默认").json() == {"code": 0, "msg": "记录已删除"}
    assert api.dns.domains["example.com"] == []
    # The service's refusal comes back as its own answer, written again in name order.
    api.replies["domains_dns_operation"] = {"msg": "记录不存在", "code": 1}
    r = dns(token, **RECORD, mode="delete", record_line="默认")
    assert (r.status, r.body) == (200, '{"code":1,"msg":"记录不存在"}'.encode())


def test_replies_are_written_again_as_json_whatever_they_hold(folder, start, api):
    _, token = signed_in(start)
    cases = [
        # (the service's reply, status, answer)
        ({"code": 0, "msg": 'say "hi"\\', "data": {"z": 1, "a": [True, None]}}, 200,
         {"code": 0, "data": {"a": [True, None], "z": 1}, "msg": 'say "hi"\\'}),
        ({"code": "0", "msg": "ok"}, 500, None),
        ([1, 2], 500, None),
        (b'abc\xff"', 200, {"code": 0, "data": 'abc\ufffd"', "msg": "操作完成"}),
    ]
    for reply, status, answer in cases:
        api.replies["domains_dns_operation"] = reply
        r = dns(token, mode="get_domains")
        body = r.json()  # always JSON, whatever the reply held
        assert r.status == status, reply
        if answer is not None:
            assert body == answer, reply
        else:
            assert (body["code"], body["data"]) == (-1, None) and body["msg"].startswith("服务器处理请求失败：")
    # A domain that is no UTF-8 cannot be sent: refused before the action, in the route's own form.
    r = request("/domains_dns_operation?mode=get_records&domain=%ff", headers=bearer(token))
    assert (r.status, r.json()) == (400, {"code": -1, "data": None, "msg": "参数 domain 不是有效的UTF-8文本"})


def test_only_a_number_minus_two_for_the_clients_own_key_logs_out(folder, start, api):
    client, token = signed_in(start)
    # "-2" as a text: no logout.
    api.replies["domains_dns_operation"] = {"code": "-2", "msg": "x"}
    assert dns(token, mode="get_domains").status == 500
    assert key_saved(folder)

    # The page's own key that the service no longer honours: the page gets the answer, the
    # client stays signed in.
    del api.replies["domains_dns_operation"]
    api.valid_keys = {KEY}
    r = dns(token, mode="get_domains", user_temp_key="stale-key")
    assert r.json() == {"code": -2, "msg": "登录已失效，请重新登录"}
    assert api.requests_for("domains_dns_operation")[-1]["user_temp_key"] == "stale-key"
    assert key_saved(folder)
    assert dns(token, mode="get_domains").json()["code"] == 0  # the held key is the same

    # The number -2 for the client's own key: logged out, lib\key gone.
    since = client.mark()
    api.valid_keys = set()
    assert dns(token, mode="get_domains", user_temp_key=KEY).json()["code"] == -2
    assert client.wait_for_output("\x1b[31m[认证失败] 登录已失效，请重新登录\x1b[0m", since=since)
    assert not key_saved(folder)


def room(token: str, **params: str):
    return get("/minecraft_online_room", token, **params)


def test_room_operations_and_refusals(folder, start, api):
    _, token = signed_in(start)
    api.replies["minecraft_online_room"] = {"msg": "房间已创建", "code": "0", "data": {"room_id": 7}}
    r = room(token, operation="create", room_data="{}")
    assert (r.status, r.body) == (200, '{"msg":"房间已创建","code":"0","data":{"room_id":7}}'.encode())
    assert api.request_texts[-1] == (b'{"action":"minecraft_online_room","operation":"create","room_data":{},'
                                     b'"user_temp_key":"' + KEY.encode() + b'"}')
    for text, value in (("123", 123), ('"x"', "x"), (' [1, {"a": null}] ', [1, {"a": None}])):
        assert room(token, operation="join", room_data=text).status == 200
        assert api.requests_for("minecraft_online_room")[-1]["room_data"] == value

    sent = len(api.requests_for("minecraft_online_room"))
    missing = {"code": -1, "msg": "缺少必要参数: operation 或 room_data"}
    for params in ({"room_data": "{}"}, {"operation": "", "room_data": "{}"}, {"operation": "list"}):
        r = room(token, **params)
        assert (r.status, r.json()) == (400, missing), params
    for text in ("abc", "{} {}", "[" * 65 + "]" * 65):
        r = room(token, operation="create", room_data=text)
        body = r.json()
        assert (r.status, body["code"], body["msg"]) == (400, -2, "room_data参数不是有效的JSON格式"), text
        assert body["error"], text

    # Texts that cannot be sent (no UTF-8) are refused before anything is parsed or sent.
    for params, name in (({"operation": "create", "room_data": b'"\xff"'}, "room_data"),
                         ({"operation": b"\xff", "room_data": "1"}, "operation")):
        r = room(token, **params)
        assert (r.status, r.json()) == (400, {"code": -1, "msg": f"参数 {name} 不是有效的UTF-8文本"}), params
    assert len(api.requests_for("minecraft_online_room")) == sent
