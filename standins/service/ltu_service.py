#!/usr/bin/python3
"""Stand-in of the online service that the client talks to.

Two servers:

* ApiServer: the TCP API server. A connection starts with the handshake
  ("connect:" + API key, a challenge, the challenge answer); after it the
  client sends compact JSON requests with nothing around them and the server
  answers each with the UTF-8 bytes of its JSON reply written as lowercase
  hex digits. Replies come from a table that tests fill, with fault cues
  (delays, split or cut replies, closed or silent connections).
* WebBackend: the HTTPS web backend that the client reaches with curl. Pages
  come from a table keyed by URL path.

make_test_ca() makes a throw-away certificate authority and a certificate for
"localhost" with the openssl command, plus an unrelated one that the client
must refuse.

Standard library only, so that the end-to-end tests need nothing installed.
Also runs as a program (see main()) for demonstrations.
"""

from __future__ import annotations

import argparse
import http.server
import json
import os
import secrets
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from typing import Any, Callable

__all__ = [
    "ApiServer",
    "Fault",
    "WebBackend",
    "make_test_ca",
    "challenge_answer",
    "hex_reply",
    "DEFAULT_USER",
    "login_reply",
    "ACTION_KEYS",
    "DEFAULT_REPLIES",
    "check_request",
    "key_invalid_reply",
    "DnsZone",
    "UPDATE_PAGE",
    "UPDATE_WEB_PAGE",
    "UPDATE_EASYTIER_PAGE",
    "offer_client_update",
    "offer_web_update",
    "offer_easytier_update",
    "ENDLESS",
]

HANDSHAKE_PREFIX = b"connect:"
HANDSHAKE_LENGTH = 55  # "connect:" + 47-character key
HANDSHAKE_TIMEOUT = 10.0

# Profile that the default temp_login answer carries: the 13 members of "data".
DEFAULT_USER: dict[str, str] = {
    "users_id": "1001",
    "users_uid": "20001",
    "user_group": "vip",
    "users_email": "tester@example.com",
    "user_group_name": "VIP会员",
    "user_money": "88.00",
    "users_name": "测试用户",
    "users_opening_time": "2024-01-01 00:00:00",
    "users_end_time": "2099-12-31 23:59:59",
    "node_ip": "127.0.0.1",
    "node_port": "7000",
    "return_port": "30001",
    "node_speed": "10",
}


def login_reply(code: str = "0", msg: str = "登录成功", **fields: str) -> dict:
    """A temp_login answer: code, msg and a "data" object with the profile.

    Keyword arguments replace members of DEFAULT_USER; a member given as None
    is left out.
    """
    data = dict(DEFAULT_USER)
    for key, value in fields.items():
        if value is None:
            data.pop(key, None)
        else:
            data[key] = value
    return {"code": code, "msg": msg, "data": data}


# The members that each action's request carries besides "action" and "user_temp_key":
# action -> (required members, optional members). A member's expected type is given by a
# checker; create_frp_tunnel's "tunnel_data" is an object with members of its own.
def _is_text(v: Any) -> bool:
    return isinstance(v, str)


def _is_int(v: Any) -> bool:
    return isinstance(v, int) and not isinstance(v, bool)


def _is_any(v: Any) -> bool:
    return True


def _is_tunnel_data(v: Any) -> bool:
    texts = {"Local_ip", "Tunnel_name", "node_ip", "use_agreement"}
    ints = {"Local_port", "return_port"}
    return (isinstance(v, dict) and set(v) == texts | ints
            and all(_is_text(v[k]) for k in texts) and all(_is_int(v[k]) for k in ints))


# ----- domains_dns_operation: the members that each mode carries besides "mode" -----

def _texts(*names: str) -> dict[str, Callable[[Any], bool]]:
    return {name: _is_text for name in names}


DNS_MODE_KEYS: dict[str, tuple[dict[str, Callable[[Any], bool]], dict[str, Callable[[Any], bool]]]] = {
    "create_update": (_texts("domain", "sub_domain", "record_type", "record_line", "value"),
                      _texts("ttl", "weight", "remark")),
    "delete": (_texts("domain", "sub_domain", "record_type", "record_line"), {}),
    "get_records": ({}, _texts("domain", "sub_domain", "record_type")),
    "get_domains": ({}, {}),
    "modify": (_texts("domain", "sub_domain", "record_type"),
               dict(_texts("old_record_line", "old_value", "new_value", "new_record_line", "new_remark"),
                    new_ttl=_is_int, new_weight=_is_int)),
}


def _dns_form(obj: dict) -> tuple[dict, dict] | str:
    """The members of a DNS request by its mode, or why it has no form: an unknown mode, or a
    modify that locates no record or changes nothing."""
    mode = obj.get("mode")
    if not isinstance(mode, str) or mode not in DNS_MODE_KEYS:
        return "unknown DNS mode %r" % (mode,)
    required, optional = DNS_MODE_KEYS[mode]
    if mode == "modify":
        if not {"old_record_line", "old_value"} & set(obj):
            return "modify without old_record_line or old_value"
        if not {"new_value", "new_record_line", "new_ttl", "new_weight", "new_remark"} & set(obj):
            return "modify without anything to change"
    return dict(required, mode=_is_text), optional

# ----- end of domains_dns_operation's members -----

ACTION_KEYS: dict[str, tuple[dict[str, Callable[[Any], bool]], dict[str, Callable[[Any], bool]]]] = {
    "temp_login": ({}, {}),
    "Send_heartbeat_packet": ({"client_version": _is_text, "users_tunnel": _is_text}, {}),
    "get_frp_tunnel_list": ({}, {}),
    "create_frp_tunnel": ({"tunnel_data": _is_tunnel_data}, {}),
    "delete_frp_tunnel": ({"tunnel_name": _is_text}, {}),
    "modify_frp_tunnel": ({"node_ip": _is_text, "user_tunnel": _is_text}, {}),
    "modify_tunnel_information": ({"mode": _is_text, "value": _is_text, "user_tunnel": _is_text}, {}),
    "get_frp_node_config": ({"user_tunnel": _is_text}, {}),
    "ltupro_mode": ({"mode": _is_text, "value": _is_text, "value2": _is_text}, {}),
    "lan_model": ({"mode": _is_text, "value": _is_text, "value2": _is_text}, {}),
    "domains_dns_operation": ({"mode": _is_text}, {}),  # by mode: MODE_FORMS
    "get_users_all_data": ({}, {}),
    "users_Sign_in": ({}, {}),
    "bind_email": ({"user_email": _is_text}, {}),
    "shop_purchase": ({"product_id": _is_text}, {}),
    "minecraft_online_room": ({"operation": _is_text, "room_data": _is_any}, {}),
}

# Actions whose members depend on the request itself: action -> function(request) giving
# (required, optional) as in ACTION_KEYS, or the reason why the request has no form.
MODE_FORMS: dict[str, Callable[[dict], tuple[dict, dict] | str]] = {
    "domains_dns_operation": _dns_form,
}

DEMO_FRPC_CONFIG = (
    'serverAddr = "127.0.0.1"\nserverPort = 7000\nauth.token = "demo"\n\n'
    '[[proxies]]\nname = "mc"\ntype = "tcp"\nlocalIP = "127.0.0.1"\nlocalPort = 25565\nremotePort = 30001\n'
)


# ----- LAN networks and personal nodes (lan_model, ltupro_mode) -----

def easytier_config(network_name: str, secret: str, cue: str | None = None) -> str:
    """An EasyTier configuration as the service hands it out; `cue` becomes the comment line
    "# standin: CUE" that tells the easytier-core stand-in what to print."""
    lines = ["# standin: " + cue] if cue else []
    lines += ['instance_name = "%s"' % network_name, "[network_identity]",
              'network_name = "%s"' % network_name, 'network_secret = "%s"' % secret,
              "[[peer]]", 'uri = "tcp://127.0.0.1:11010"']
    return "\n".join(lines) + "\n"


def lan_model_reply(request: dict, cue: str | None = None) -> dict:
    """The service's answer to lan_model: a created network is named after the user's id, a
    joined one after the name given; both come with their configuration, a deletion without.
    The code is the number 0, as the web console's join needs it to start the daemon."""
    mode, value, value2 = request.get("mode"), request.get("value"), request.get("value2")
    if mode == "Create_a_network":
        return {"code": 0, "msg": "网络创建成功", "config": easytier_config(DEFAULT_USER["users_id"], value2, cue)}
    if mode == "Join_the_network":
        return {"code": 0, "msg": "加入网络成功", "config": easytier_config(value, value2, cue)}
    if mode == "Delete_network":
        return {"code": 0, "msg": "网络已删除"}
    return {"code": "-1", "msg": "不支持的操作"}


def ltupro_mode_reply(request: dict) -> dict:
    """The service's answer to ltupro_mode once the personal node is deployed: its address."""
    if request.get("mode") != "Create_a_node":
        return {"code": "-1", "msg": "不支持的操作"}
    return {"code": "0", "msg": "节点部署成功", "data": {
        "node_ip": "127.0.0.1", "node_port": "7000", "region": request.get("value"), "hours": request.get("value2")}}

# ----- end of LAN networks and personal nodes -----

# What each action answers when a test sets nothing.
DEFAULT_REPLIES: dict[str, Any] = {
    "Send_heartbeat_packet": {"code_heartbeat": "0", "message": "ok"},
    "get_frp_tunnel_list": {"code": "0", "msg": "获取成功", "data": [
        {"Tunnel_name": "mc", "node_ip": "127.0.0.1", "local_ip": "127.0.0.1", "local_port": "25565",
         "return_port": "30001", "use_agreement": "tcp"}]},
    "create_frp_tunnel": {"code": "0", "msg": "隧道创建成功"},
    "delete_frp_tunnel": {"code": "0", "msg": "隧道删除成功"},
    "modify_frp_tunnel": {"code": "0", "msg": "节点修改成功"},
    "modify_tunnel_information": {"code": "0", "msg": "隧道信息修改成功"},
    "get_frp_node_config": {"code": "0", "msg": "获取成功", "config": DEMO_FRPC_CONFIG},
    "ltupro_mode": ltupro_mode_reply,
    "lan_model": lan_model_reply,
    # domains_dns_operation: answered from ApiServer.dns (DnsZone), which its requests change.
    "get_users_all_data": {"code": "0", "msg": "获取成功", "data": DEFAULT_USER},
    "users_Sign_in": {"code": "0", "msg": "签到成功"},
    "bind_email": {"code": "0", "msg": "验证码已发送"},
    "bind_email:raw": {"code": "0", "msg": "邮箱绑定成功"},
    "shop_purchase": {"code": "0", "msg": "购买成功"},
    "minecraft_online_room": {"code": "0", "msg": "操作成功", "data": {}},
}


def key_invalid_reply(action: str | None, msg: str = "登录已失效，请重新登录") -> dict:
    """The answer of the service to a withdrawn login key ("-2"; the heartbeat's own form, and
    the DNS action's number)."""
    if action == "Send_heartbeat_packet":
        return {"code_heartbeat": "-2", "message": msg}
    if action == "domains_dns_operation":
        return {"code": -2, "msg": msg}
    return {"code": "-2", "msg": msg}


def canonical_request(obj: dict) -> bytes:
    """A request as the client must write it: compact, members in byte order, UTF-8 unescaped."""
    return json.dumps(obj, ensure_ascii=False, separators=(",", ":"), sort_keys=True).encode("utf-8")


def check_request(obj: dict, raw: bytes | None = None) -> str | None:
    """Why a request is malformed (None when it has the action's form): unknown action,
    missing or unexpected members, members of the wrong type, or (given the raw bytes) a text
    that is not the compact, byte-ordered form."""
    action = obj.get("action")
    if not isinstance(action, str) or action not in ACTION_KEYS:
        return "unknown action %r" % (action,)
    if not isinstance(obj.get("user_temp_key"), str):
        return "user_temp_key missing or not a text"
    required, optional = ACTION_KEYS[action]
    if action in MODE_FORMS:
        form = MODE_FORMS[action](obj)
        if isinstance(form, str):
            return form
        required, optional = form
    own = set(obj) - {"action", "user_temp_key"}
    if set(required) - own:
        return "missing %s" % sorted(set(required) - own)
    extra = own - set(required) - set(optional)
    if extra:
        return "unexpected %s" % sorted(extra)
    for key in own:
        check = required.get(key) or optional[key]
        if not check(obj[key]):
            return "wrong type of %s: %r" % (key, obj[key])
    if raw is not None and raw != canonical_request(obj):
        return "not compact with sorted keys: %r" % raw
    return None


def challenge_answer(challenge: bytes, suffix: str) -> bytes:
    """The answer a client must give: each challenge byte as lowercase hex
    without leading zeros, each followed by the three-character suffix."""
    sfx = suffix.encode("ascii")
    return b"".join(format(b, "x").encode("ascii") + sfx for b in challenge)


def reply_text(value: Any) -> bytes:
    """The reply text (UTF-8 bytes) of a table value: dict/list -> JSON text,
    str -> its UTF-8 bytes, bytes -> as they are."""
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    if isinstance(value, str):
        return value.encode("utf-8")
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode("utf-8")


def hex_reply(value: Any) -> bytes:
    """A reply as it goes on the wire: every byte of its text as two lowercase hex digits."""
    return reply_text(value).hex().encode("ascii")


class Fault:
    """A fault cue for one reply.

    kind: 'delay', 'split', 'cut', 'close' or 'silent'; several joined with
    '+' combine ('delay+split'). Parameters:
      reply   the reply to send (any table value; default: the action's default)
      delay   seconds to wait before sending (also 'seconds' for kind 'delay')
      pieces  number of pieces for 'split' (default 2)
      pause   seconds between the pieces of 'split' (default 0.3)
    A delay given as a parameter applies whatever the kind, so
    Fault('split', delay=1, pieces=3) waits one second, then splits.
    """

    def __init__(self, kind: str, **params: Any) -> None:
        self.kind = kind
        self.params = params
        known = {"delay", "split", "cut", "close", "silent"}
        for k in self.kinds:
            if k not in known:
                raise ValueError("unknown fault kind: %r" % k)

    def __repr__(self) -> str:
        return "Fault(%r, %s)" % (self.kind, ", ".join("%s=%r" % kv for kv in self.params.items()))

    @property
    def kinds(self) -> set[str]:
        return {k.strip() for k in self.kind.split("+") if k.strip()}

    @property
    def delay(self) -> float:
        return float(self.params.get("delay", self.params.get("seconds", 0.0)))


def _json_object_end(buf: bytes) -> int:
    """Length of the complete JSON object at the start of buf, or 0 while it
    is still incomplete. Works on bytes: UTF-8 continuation bytes never look
    like quotes, braces or backslashes."""
    depth = 0
    in_string = False
    escaped = False
    for i, c in enumerate(buf):
        if in_string:
            if escaped:
                escaped = False
            elif c == 0x5C:  # backslash
                escaped = True
            elif c == 0x22:
                in_string = False
        elif c == 0x22:
            in_string = True
        elif c in (0x7B, 0x5B):
            depth += 1
        elif c in (0x7D, 0x5D):
            depth -= 1
            if depth == 0:
                return i + 1
    return 0


class DnsZone:
    """The DNS records of the stand-in's user, which domains_dns_operation requests read and change.

    domains: domain -> list of records, each {"record_id", "sub_domain", "record_type",
    "record_line", "value", "ttl", "weight", "remark"} (all texts). Codes are JSON numbers, as the
    service writes them for this action: 0 done, 1 refused (unknown domain, no such record).
    """

    def __init__(self, domains: tuple[str, ...] = ("example.com",)) -> None:
        self.domains: dict[str, list[dict[str, str]]] = {d: [] for d in domains}
        self._next_id = 1
        self._lock = threading.Lock()

    def answer(self, request: dict) -> dict:
        with self._lock:
            mode = request["mode"]
            if mode == "get_domains":
                return {"code": 0, "msg": "获取成功",
                        "data": [{"domain": d, "record_count": len(r)} for d, r in self.domains.items()]}
            if mode == "get_records":
                return self._get_records(request)
            records = self.domains.get(request["domain"])
            if records is None:
                return {"code": 1, "msg": "域名不存在"}
            return getattr(self, "_" + mode)(request, records)

    def _get_records(self, request: dict) -> dict:
        domain = request.get("domain")
        if domain is not None and domain not in self.domains:
            return {"code": 1, "msg": "域名不存在"}
        found = [dict(r, domain=d) for d, records in self.domains.items() if domain in (None, d)
                 for r in records
                 if all(request.get(k) in (None, r[k]) for k in ("sub_domain", "record_type"))]
        return {"code": 0, "msg": "获取成功", "data": found}

    @staticmethod
    def _find(records: list[dict], **wanted: str | None) -> dict | None:
        for r in records:
            if all(v is None or r[k] == v for k, v in wanted.items()):
                return r
        return None

    def _create_update(self, request: dict, records: list[dict]) -> dict:
        record = self._find(records, sub_domain=request["sub_domain"], record_type=request["record_type"],
                            record_line=request["record_line"])
        created = record is None
        if created:
            record = {"record_id": str(self._next_id), "sub_domain": request["sub_domain"],
                      "record_type": request["record_type"], "record_line": request["record_line"],
                      "ttl": "600", "weight": "", "remark": ""}
            self._next_id += 1
            records.append(record)
        record["value"] = request["value"]
        for key in ("ttl", "weight", "remark"):
            if key in request:
                record[key] = request[key]
        return {"code": 0, "msg": "记录已创建" if created else "记录已更新", "data": dict(record)}

    def _delete(self, request: dict, records: list[dict]) -> dict:
        record = self._find(records, sub_domain=request["sub_domain"], record_type=request["record_type"],
                            record_line=request["record_line"])
        if record is None:
            return {"code": 1, "msg": "记录不存在"}
        records.remove(record)
        return {"code": 0, "msg": "记录已删除"}

    def _modify(self, request: dict, records: list[dict]) -> dict:
        record = self._find(records, sub_domain=request["sub_domain"], record_type=request["record_type"],
                            record_line=request.get("old_record_line"), value=request.get("old_value"))
        if record is None:
            return {"code": 1, "msg": "记录不存在"}
        for new, key in (("new_value", "value"), ("new_record_line", "record_line"), ("new_ttl", "ttl"),
                         ("new_weight", "weight"), ("new_remark", "remark")):
            if new in request:
                record[key] = str(request[new])
        return {"code": 0, "msg": "记录已修改", "data": dict(record)}


class _Waitable:
    """A thread-safe event log with waiting."""

    def __init__(self) -> None:
        self._cond = threading.Condition()

    def _notify(self) -> None:
        with self._cond:
            self._cond.notify_all()

    def _wait_until(self, predicate: Callable[[], Any], timeout: float) -> Any:
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                result = predicate()
                if result:
                    return result
                remaining = deadline - time.monotonic()
                if remaining <= 0:
                    return None
                self._cond.wait(remaining)


class ApiServer(_Waitable):
    """The service's API server.

    Attributes that tests read or set:
      port               listening port (after start())
      challenge          bytes sent as the challenge (default 16 random bytes)
      passno             True: answer the handshake with b"passno" (and keep the
                         connection); "close": answer it so and close at once
      handshake_silent   True: accept the handshake, never send a challenge
      replies            action -> reply (dict/str/bytes/callable/Fault, or a
                         list of those used one after another, the last one kept)
      handshakes         list of {'message', 'key_ok', 'answer', 'answer_ok', 'at'}
                         ('at': time.monotonic() when the handshake ended)
      dns                the DNS records that domains_dns_operation works on (DnsZone)
      valid_keys         None (every key is accepted) or the login keys that the
                         service still honours; any other key gets the "-2" answer
                         of key_invalid_reply (table replies for the action aside)
      bad_requests       list of (reason, request) for requests that break the form
                         of their action (check_request); each was answered with
                         {"code":"-1","msg":"bad request: REASON"}
      request_texts      the raw bytes of each JSON request, in arrival order
      request_times      time.monotonic() of each entry of requests, at its arrival
                         (to order them against the web backend's requests)
      requests           decoded request objects in arrival order, as sent.
                         Raw (non-JSON) input, such as the
                         verification code after bind_email, is recorded as
                         {'action': PREVIOUS_ACTION + ':raw', 'raw': bytes}
                         and answered from replies[PREVIOUS_ACTION + ':raw'].
      connections        number of connections accepted so far
    """

    def __init__(self, api_key: str, suffix: str, host: str = "127.0.0.1", port: int = 0) -> None:
        super().__init__()
        if len(api_key.encode("ascii")) != HANDSHAKE_LENGTH - len(HANDSHAKE_PREFIX):
            raise ValueError("the API key must be 47 ASCII characters")
        if len(suffix.encode("ascii")) != 3:
            raise ValueError("the suffix must be 3 ASCII characters")
        self.api_key = api_key
        self.suffix = suffix
        self.host = host
        self.port = port
        self.challenge: bytes = secrets.token_bytes(16)
        self.passno: bool | str = False
        self.handshake_silent = False
        self.replies: dict[str, Any] = {}
        self.handshakes: list[dict] = []
        self.requests: list[dict] = []
        self.request_texts: list[bytes] = []
        self.request_times: list[float] = []
        self.bad_requests: list[tuple[str, dict]] = []
        self.valid_keys: set[str] | None = None
        self.dns = DnsZone()
        self.connections = 0
        self._lock = threading.Lock()
        self._listener: socket.socket | None = None
        self._stop = threading.Event()
        self._threads: list[threading.Thread] = []
        self._live: set[socket.socket] = set()

    # ----- life cycle -----

    def start(self) -> "ApiServer":
        ls = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        ls.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        ls.bind((self.host, self.port))
        ls.listen(16)
        ls.settimeout(0.1)
        self._listener = ls
        self.port = ls.getsockname()[1]
        self._stop.clear()
        t = threading.Thread(target=self._accept_loop, name="api-accept", daemon=True)
        t.start()
        self._threads.append(t)
        return self

    def stop(self) -> None:
        self._stop.set()
        if self._listener is not None:
            try:
                self._listener.close()
            except OSError:
                pass
        self.drop_connections()
        for t in list(self._threads):
            if t is not threading.current_thread():
                t.join(timeout=2.0)
        self._threads = [t for t in self._threads if t.is_alive()]
        self._notify()

    def __enter__(self) -> "ApiServer":
        return self.start()

    def __exit__(self, *exc: Any) -> None:
        self.stop()

    def drop_connections(self) -> None:
        """Close every live client connection."""
        with self._lock:
            live = list(self._live)
            self._live.clear()
        for conn in live:
            _close_socket(conn)
        self._notify()

    @property
    def live_connections(self) -> int:
        with self._lock:
            return len(self._live)

    # ----- waiting -----

    def wait_for_connections(self, n: int, timeout: float = 5.0) -> bool:
        """Wait until n connections in all have been accepted."""
        return bool(self._wait_until(lambda: self.connections >= n, timeout))

    def wait_for_handshakes(self, n: int, timeout: float = 5.0) -> bool:
        """Wait until n handshakes in all have been completed (answer read or failed)."""
        return bool(self._wait_until(lambda: len(self.handshakes) >= n, timeout))

    def mark(self) -> int:
        """The number of requests so far, for wait_for_request(..., since=mark)."""
        with self._lock:
            return len(self.requests)

    def requests_for(self, action: str) -> list[dict]:
        with self._lock:
            return [r for r in self.requests if r.get("action") == action]

    def wait_for_request(self, action: str, timeout: float = 5.0, since: int = 0, nth: int = 1) -> dict | None:
        """The nth request (1 = first) with this action among those recorded
        from index `since` on, waiting up to timeout seconds; None if none came."""

        def find() -> dict | None:
            with self._lock:
                seen = 0
                for r in self.requests[since:]:
                    if r.get("action") == action:
                        seen += 1
                        if seen == nth:
                            return r
            return None

        return self._wait_until(find, timeout)

    # ----- serving -----

    def _accept_loop(self) -> None:
        assert self._listener is not None
        while not self._stop.is_set():
            try:
                conn, _ = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            conn.settimeout(None)
            with self._lock:
                if self._stop.is_set():
                    _close_socket(conn)
                    break
                self._live.add(conn)
                self.connections += 1
                t = threading.Thread(target=self._serve, args=(conn,), name="api-conn", daemon=True)
                self._threads.append(t)
                self._threads = [x for x in self._threads if x.is_alive() or x is t]
            self._notify()
            t.start()

    def _serve(self, conn: socket.socket) -> None:
        try:
            rest = self._handshake(conn)
            if rest is not None:
                self._request_loop(conn, rest)
        except OSError:
            pass
        finally:
            with self._lock:
                self._live.discard(conn)
            _close_socket(conn)
            self._notify()

    def _read_exactly(self, conn: socket.socket, n: int, buf: bytes, timeout: float) -> bytes:
        """Accumulate until buf holds n bytes, the peer closes or timeout passes."""
        deadline = time.monotonic() + timeout
        while len(buf) < n and not self._stop.is_set():
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                break
            conn.settimeout(min(remaining, 0.2))
            try:
                chunk = conn.recv(4096)
            except socket.timeout:
                continue
            if not chunk:
                break
            buf += chunk
        conn.settimeout(None)
        return buf

    def _handshake(self, conn: socket.socket) -> bytes | None:
        """Runs the handshake; returns the bytes received beyond it, or None
        when the connection is to be closed."""
        buf = self._read_exactly(conn, HANDSHAKE_LENGTH, b"", HANDSHAKE_TIMEOUT)
        message, buf = buf[:HANDSHAKE_LENGTH], buf[HANDSHAKE_LENGTH:]
        record = {
            "message": message,
            "key_ok": message == HANDSHAKE_PREFIX + self.api_key.encode("ascii"),
            "answer": b"",
            "answer_ok": False,
        }
        if len(message) < HANDSHAKE_LENGTH:
            self._record_handshake(record)
            return None
        if self.handshake_silent:
            self._record_handshake(record)
            self._hold(conn)
            return None
        if not record["key_ok"]:
            self._record_handshake(record)
            return None
        if self.passno:
            conn.sendall(b"passno")
            self._record_handshake(record)
            if self.passno != "close":
                self._hold(conn)
            return None
        challenge = bytes(self.challenge)
        conn.sendall(challenge)
        expected = challenge_answer(challenge, self.suffix)
        buf = self._read_exactly(conn, len(expected), buf, HANDSHAKE_TIMEOUT)
        answer, rest = buf[: len(expected)], buf[len(expected):]
        record["answer"] = answer
        record["answer_ok"] = answer == expected
        self._record_handshake(record)
        return rest if record["answer_ok"] else None

    def _record_handshake(self, record: dict) -> None:
        record["at"] = time.monotonic()
        with self._lock:
            self.handshakes.append(record)
        self._notify()

    def _hold(self, conn: socket.socket) -> None:
        """Keep a connection open, discarding input, until the peer closes or stop()."""
        conn.settimeout(0.2)
        while not self._stop.is_set():
            try:
                if not conn.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def _request_loop(self, conn: socket.socket, buf: bytes) -> None:
        decoder = json.JSONDecoder()
        last_action = ""
        conn.settimeout(0.2)
        while not self._stop.is_set():
            # Take every complete request out of the buffer.
            while buf:
                stripped = buf.lstrip(b" \t\r\n")
                if not stripped:
                    buf = b""
                    break
                buf = stripped
                if buf[:1] == b"{":
                    end = _json_object_end(buf)
                    if end == 0:
                        break  # incomplete: wait for more
                    raw_request = buf[:end]
                    text = raw_request.decode("utf-8", "replace")
                    buf = buf[end:]
                    try:
                        obj, _ = decoder.raw_decode(text)
                    except ValueError:
                        obj = {"action": None, "raw": raw_request}
                    if not isinstance(obj, dict):
                        obj = {"action": None, "raw": raw_request}
                    with self._lock:
                        self.request_texts.append(raw_request)
                else:
                    # Raw text (the verification code after bind_email): up to the next "{".
                    raw_request = None
                    cut = buf.find(b"{")
                    raw, buf = (buf, b"") if cut < 0 else (buf[:cut], buf[cut:])
                    obj = {"action": last_action + ":raw", "raw": raw}
                action = obj.get("action")
                if isinstance(action, str) and not action.endswith(":raw"):
                    last_action = action
                with self._lock:
                    self.requests.append(obj)
                    self.request_times.append(time.monotonic())
                self._notify()
                if not self._answer(conn, obj, raw_request):
                    return
            try:
                chunk = conn.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                return
            buf += chunk

    def _next_reply(self, action: Any) -> Any:
        key = action if isinstance(action, str) else None
        with self._lock:
            if key is not None and key in self.replies:
                value = self.replies[key]
                if isinstance(value, list):
                    if not value:
                        return self._default_reply(key)
                    return value.pop(0) if len(value) > 1 else value[0]
                return value
        return self._default_reply(key)

    def _default_reply(self, action: str | None) -> Any:
        if action == "temp_login":
            return login_reply()
        if action == "domains_dns_operation":
            return self.dns.answer
        if action in DEFAULT_REPLIES:
            return DEFAULT_REPLIES[action]
        return {"code": "-1", "msg": "unknown action"}

    def _refusal(self, request: dict, raw: bytes | None) -> Any:
        """The answer to a malformed request or a withdrawn key, or None. Actions that the
        service does not know are served from the table when a test put them there."""
        action = request.get("action")
        with self._lock:
            table_reply = action in self.replies
        if raw is None or (action not in ACTION_KEYS and table_reply):
            return None
        reason = check_request(request, raw)
        if reason is not None:
            with self._lock:
                self.bad_requests.append((reason, request))
            return {"code": "-1", "msg": "bad request: " + reason}
        with self._lock:
            valid = self.valid_keys
        if valid is not None and request.get("user_temp_key") not in valid and not table_reply:
            return key_invalid_reply(action)
        return None

    def _resolve(self, value: Any, request: dict, action: Any) -> tuple[Fault | None, Any]:
        """Turn a table value into (fault or None, reply value)."""
        fault = None
        for _ in range(8):
            if callable(value) and not isinstance(value, Fault):
                value = value(request)
                continue
            if isinstance(value, Fault):
                fault = value
                value = value.params["reply"] if "reply" in value.params else self._default_reply(
                    action if isinstance(action, str) else None)
                continue
            break
        return fault, value

    def _answer(self, conn: socket.socket, request: dict, raw: bytes | None) -> bool:
        """Send the reply to one request; False when the connection is to be closed."""
        action = request.get("action")
        refusal = self._refusal(request, raw)
        if refusal is not None:
            conn.sendall(hex_reply(refusal))
            return True
        fault, value = self._resolve(self._next_reply(action), request, action)
        wire = hex_reply(value)
        if fault is None:
            conn.sendall(wire)
            return True
        kinds = fault.kinds
        if fault.delay > 0 and self._stop.wait(fault.delay):
            return False
        if "close" in kinds:
            return False
        if "silent" in kinds:
            return True
        if "cut" in kinds:
            conn.sendall(wire[: len(wire) // 2])
            return False
        if "split" in kinds:
            pieces = max(1, int(fault.params.get("pieces", 2)))
            pause = float(fault.params.get("pause", 0.3))
            size = -(-len(wire) // pieces)
            for i in range(0, len(wire), size):
                if i and self._stop.wait(pause):
                    return False
                conn.sendall(wire[i: i + size])
            return True
        conn.sendall(wire)
        return True


def _close_socket(sock: socket.socket) -> None:
    try:
        sock.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass
    try:
        sock.close()
    except OSError:
        pass


# ---------------------------------------------------------------------------
# Web backend


class _Endless:
    """A page whose answer never ends: a status line and headers, then one byte a second for as
    long as the client keeps the connection open (or until the backend stops)."""

    def __repr__(self) -> str:
        return "ENDLESS"


ENDLESS = _Endless()


class _QuietHandler(http.server.BaseHTTPRequestHandler):
    server_version = "ltu-web/1.0"
    sys_version = ""
    # As long as the client's own limit for a request: curl under wine on a busy machine may take
    # its time between the connect and the request, and the stand-in never gives up first.
    timeout = 60

    def log_message(self, format: str, *args: Any) -> None:  # noqa: A002
        pass

    def log_error(self, format: str, *args: Any) -> None:  # noqa: A002
        pass

    def do_GET(self) -> None:  # noqa: N802
        self._respond(send_body=True)

    def do_HEAD(self) -> None:  # noqa: N802
        self._respond(send_body=False)

    def do_POST(self) -> None:  # noqa: N802
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self._respond(send_body=True)

    def _respond(self, send_body: bool) -> None:
        backend: WebBackend = self.server.backend  # type: ignore[attr-defined]
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path)
        query = urllib.parse.parse_qs(parsed.query, keep_blank_values=True)
        backend._record({"path": path, "query": query, "raw_path": self.path,
                         "headers": dict(self.headers.items()), "at": time.monotonic()})
        with backend._lock:
            endless = backend.pages.get(path) is ENDLESS
        if endless:
            self._trickle(backend)
            return
        status, body, ctype = backend._page_for(path, query)
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if send_body:
            self.wfile.write(body)

    def _trickle(self, backend: "WebBackend") -> None:
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Connection", "close")
        self.end_headers()
        try:
            while not backend._stopping.wait(1.0):
                self.wfile.write(b" ")
                self.wfile.flush()
        except OSError:
            pass  # the client gave up


class _TlsHttpServer(http.server.ThreadingHTTPServer):
    daemon_threads = True
    block_on_close = False
    allow_reuse_address = True

    def handle_error(self, request: Any, client_address: Any) -> None:
        pass  # TLS failures (clients refusing the certificate) are expected; stay quiet


class WebBackend(_Waitable):
    """The service's HTTPS web backend.

    pages: path -> str/bytes body, (status, body), (status, body, content_type),
           callable(path, query_dict) -> one of those, or ENDLESS (an answer that never ends).
    files: path -> bytes, served as application/octet-stream.
    requests: list of {'path', 'query', 'raw_path', 'headers', 'at'} ('at': time.monotonic()
              when the request came, to order it against the API server's requests).
    """

    def __init__(self, certfile: str, keyfile: str, host: str = "127.0.0.1", port: int = 0) -> None:
        super().__init__()
        self.certfile = certfile
        self.keyfile = keyfile
        self.host = host
        self.port = port
        self.pages: dict[str, Any] = default_update_pages()
        self.files: dict[str, bytes] = {}
        self.requests: list[dict] = []
        self._lock = threading.Lock()
        self._server: _TlsHttpServer | None = None
        self._thread: threading.Thread | None = None
        self._stopping = threading.Event()

    @property
    def base_url(self) -> str:
        return "https://localhost:%d" % self.port

    def start(self) -> "WebBackend":
        server = _TlsHttpServer((self.host, self.port), _QuietHandler)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.certfile, self.keyfile)
        # The TLS handshake runs on the request's own thread, at its first read.
        server.socket = ctx.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
        server.backend = self  # type: ignore[attr-defined]
        self._server = server
        self.port = server.server_address[1]
        self._thread = threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.1},
                                        name="web-backend", daemon=True)
        self._thread.start()
        return self

    def stop(self) -> None:
        self._stopping.set()
        if self._server is not None:
            self._server.shutdown()
            self._server.server_close()
            self._server = None
        if self._thread is not None:
            self._thread.join(timeout=2.0)
            self._thread = None

    def __enter__(self) -> "WebBackend":
        return self.start()

    def __exit__(self, *exc: Any) -> None:
        self.stop()

    def _record(self, entry: dict) -> None:
        with self._lock:
            self.requests.append(entry)
        self._notify()

    def mark(self) -> int:
        with self._lock:
            return len(self.requests)

    def wait_for_request(self, path: str, timeout: float = 5.0, since: int = 0) -> dict | None:
        def find() -> dict | None:
            with self._lock:
                for r in self.requests[since:]:
                    if r["path"] == path:
                        return r
            return None

        return self._wait_until(find, timeout)

    def _page_for(self, path: str, query: dict) -> tuple[int, bytes, str]:
        text_type = "text/plain; charset=utf-8"
        with self._lock:
            page = self.pages.get(path)
            data = self.files.get(path)
        if page is None and data is not None:
            return 200, bytes(data), "application/octet-stream"
        if page is None:
            body = ("<html><head><title>404 Not Found</title></head><body>"
                    "<h1>404 Not Found</h1><p>%s</p></body></html>" % _html_escape(path))
            return 404, body.encode("utf-8"), "text/html; charset=utf-8"
        if callable(page):
            try:
                page = page(path, query)
            except Exception as exc:  # a broken test page shows as a server error
                body = "<html><body>500 %s</body></html>" % _html_escape(repr(exc))
                return 500, body.encode("utf-8"), "text/html; charset=utf-8"
        status, ctype = 200, text_type
        if isinstance(page, tuple):
            if len(page) == 3:
                status, page, ctype = page
            else:
                status, page = page
        if isinstance(page, str):
            body = page.encode("utf-8")
        elif isinstance(page, (bytes, bytearray)):
            body = bytes(page)
        else:
            body = json.dumps(page, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        return int(status), body, ctype


def _html_escape(text: str) -> str:
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


# ---------------------------------------------------------------------------
# Update checks: the client's, the web console's and EasyTier's pages and their packages

UPDATE_PAGE = "/service/update/update.php"
UPDATE_WEB_PAGE = "/service/update/update_web.php"
UPDATE_EASYTIER_PAGE = "/service/update/update_easytier.php"
CLIENT_VERSION = "1.5.6"      # the version the client is built as
WEB_FILES_VERSION = "1.0.0"   # the page files' version that the client asks about when web\ is missing


def default_update_pages() -> dict[str, Any]:
    """What the update pages answer when a test sets nothing: there is nothing new."""
    return {
        UPDATE_PAGE: {"version": CLIENT_VERSION, "update_log": "", "update_address": "", "forced_update": "false"},
        UPDATE_WEB_PAGE: {"version": WEB_FILES_VERSION, "update_address": ""},
        UPDATE_EASYTIER_PAGE: {"code": "0", "msg": "已是最新版本"},
    }


def _serve_package(web: "WebBackend", path: str, package: bytes | None) -> str:
    """Serves the package bytes at path (None: nothing there, so its download gets a 404 page);
    returns the package's address."""
    with web._lock:
        if package is None:
            web.files.pop(path, None)
        else:
            web.files[path] = bytes(package)
    return web.base_url + path


def offer_client_update(web: "WebBackend", version: str, package: bytes | None, update_log: str = "",
                        forced: bool = False, path: str = "/files/update.zip") -> str:
    """The client update page offers `version` with its package at `path`; returns the address."""
    address = _serve_package(web, path, package)
    web.pages[UPDATE_PAGE] = {"version": version, "update_log": update_log, "update_address": address,
                              "forced_update": "true" if forced else "false"}
    return address


def offer_web_update(web: "WebBackend", version: str, package: bytes | None,
                     path: str = "/files/update_web.zip") -> str:
    """The web console page offers page files of `version`; returns the package address."""
    address = _serve_package(web, path, package)
    web.pages[UPDATE_WEB_PAGE] = {"version": version, "update_address": address}
    return address


def offer_easytier_update(web: "WebBackend", latest: str, package: bytes | None, forced: bool = False,
                          path: str = "/files/update_easytier.zip") -> str:
    """The EasyTier page decides by the version the client sends: "code" "0" for `latest`,
    otherwise an offer of `latest` with its package; returns the package address."""
    address = _serve_package(web, path, package)

    def page(_path: str, query: dict) -> dict:
        if query.get("version", [""])[0] == latest:
            return {"code": "0", "msg": "已是最新版本"}
        return {"code": "1", "msg": "发现新版本", "version": latest, "update_address": address,
                "forced_update": "true" if forced else "false"}

    web.pages[UPDATE_EASYTIER_PAGE] = page
    return address


# ---------------------------------------------------------------------------
# Test certificates

_CA_CONFIG = """\
[ ca ]
default_ca = test_ca

[ test_ca ]
dir = {dir}
database = {dir}/{name}-index.txt
serial = {dir}/{name}-serial
new_certs_dir = {dir}/{name}-issued
default_md = sha256
policy = any_policy
copy_extensions = none
unique_subject = no
email_in_dn = no

[ any_policy ]
commonName = supplied
organizationName = optional

[ req ]
distinguished_name = req_dn
prompt = no

[ req_dn ]
CN = unused

[ ca_ext ]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash

[ server_ext ]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def _openssl(*args: str) -> None:
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)


def _der_item(data: bytes, at: int) -> tuple[int, int, int]:
    """The DER element at `at`: (tag, start of its content, end of its content)."""
    tag, length, at = data[at], data[at + 1], at + 2
    if length & 0x80:
        count = length & 0x7F
        length, at = int.from_bytes(data[at:at + count], "big"), at + count
    return tag, at, at + length


def ecdsa_signature_sizes(pem_file: str) -> list[int]:
    """The byte sizes of the two numbers (r, s) of a certificate's ECDSA signature, the sign
    byte not counted."""
    with open(pem_file, encoding="ascii") as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    _, at, _ = _der_item(der, 0)                # Certificate
    _, _, at = _der_item(der, at)               # tbsCertificate
    _, _, at = _der_item(der, at)               # signatureAlgorithm
    _, at, _ = _der_item(der, at)               # signatureValue (a BIT STRING)
    _, at, end = _der_item(der, at + 1)         # Ecdsa-Sig-Value, after the unused-bits byte
    sizes = []
    while at < end:
        _, start, at = _der_item(der, at)
        sizes.append(at - start - (1 if der[start] == 0 else 0))
    return sizes


def _issue(out: str, *args: str) -> None:
    """`openssl ca` ARGS writing the certificate to `out`, signed again until both numbers of its
    P-256 signature have their full 32 bytes: wine 8's certificate check takes a signature with
    a shorter r or s (a leading zero byte, about one signature in 128) as not valid, and curl
    under wine then refuses every request to the server (exit code 60) as if it were forged."""
    while True:
        _openssl("ca", *args, "-out", out)
        if ecdsa_signature_sizes(out) == [32, 32]:
            return
        os.remove(out)


def _make_pki(folder: str, name: str, ca_cn: str) -> tuple[str, str, str]:
    """CA and a localhost server certificate under folder with file prefix name.
    Returns (ca.pem, server.pem, server.key)."""
    ca_pem = os.path.join(folder, name + "-ca.pem")
    ca_key = os.path.join(folder, name + "-ca.key")
    srv_pem = os.path.join(folder, name + "-server.pem")
    srv_key = os.path.join(folder, name + "-server.key")
    if all(os.path.isfile(p) and os.path.getsize(p) > 0 for p in (ca_pem, ca_key, srv_pem, srv_key)):
        return ca_pem, srv_pem, srv_key
    work = os.path.join(folder, name + "-work")
    os.makedirs(os.path.join(work, name + "-issued"), exist_ok=True)
    conf = os.path.join(work, "openssl.cnf")
    with open(conf, "w", encoding="ascii") as f:
        f.write(_CA_CONFIG.format(dir=work, name=name))
    with open(os.path.join(work, name + "-index.txt"), "w"):
        pass
    with open(os.path.join(work, name + "-serial"), "w") as f:
        f.write(secrets.token_hex(8) + "\n")
    now = time.time()
    start = time.strftime("%Y%m%d%H%M%SZ", time.gmtime(now - 86400))
    end = time.strftime("%Y%m%d%H%M%SZ", time.gmtime(now + 3650 * 86400))
    dates = ["-startdate", start, "-enddate", end]
    ca_csr = os.path.join(work, "ca.csr")
    srv_csr = os.path.join(work, "server.csr")
    tmp = lambda p: p + ".tmp"  # noqa: E731 - written under a temporary name, renamed when whole
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", tmp(ca_key))
    _openssl("req", "-config", conf, "-new", "-key", tmp(ca_key), "-subj", "/O=LTU Test/CN=" + ca_cn, "-out", ca_csr)
    _issue(tmp(ca_pem), "-batch", "-config", conf, "-selfsign", "-keyfile", tmp(ca_key), "-in", ca_csr,
           "-extensions", "ca_ext", "-notext", *dates)
    _openssl("ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", tmp(srv_key))
    _openssl("req", "-config", conf, "-new", "-key", tmp(srv_key), "-subj", "/O=LTU Test/CN=localhost", "-out", srv_csr)
    _issue(tmp(srv_pem), "-batch", "-config", conf, "-cert", tmp(ca_pem), "-keyfile", tmp(ca_key), "-in", srv_csr,
           "-extensions", "server_ext", "-notext", *dates)
    for p in (ca_key, srv_key, ca_pem, srv_pem):
        os.replace(tmp(p), p)
    return ca_pem, srv_pem, srv_key


def make_test_ca(folder: str) -> dict[str, str]:
    """Test certificates for https://localhost (EC P-256, valid from a day ago
    for ten years), made once and reused:
      ca, cert, key                    trusted CA, server certificate and key
      untrusted_ca, untrusted_cert,
      untrusted_key                    an unrelated CA's certificate for localhost
    """
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    ca, cert, key = _make_pki(folder, "test", "LTU Test CA")
    uca, ucert, ukey = _make_pki(folder, "untrusted", "LTU Untrusted CA")
    return {"ca": ca, "cert": cert, "key": key,
            "untrusted_ca": uca, "untrusted_cert": ucert, "untrusted_key": ukey}


# ---------------------------------------------------------------------------
# Program

DEMO_NOTICE = "欢迎使用岚途客户端（演示服务）\n这是本地演示服务，所有数据均为示例。\n"


def _demo_tables(api: ApiServer, web: WebBackend) -> None:
    api.replies["temp_login"] = login_reply(msg="登录成功（演示）", users_name="演示用户")
    api.replies["get_frp_tunnel_list"] = {
        "code": "0", "msg": "获取成功",
        "data": [{"Tunnel_name": "mc", "node_ip": "127.0.0.1", "local_port": "25565", "remote_port": "30001"}],
    }
    web.pages["/service/Notice/Notice.php"] = DEMO_NOTICE


# --- The console's pages in the demo: the node list, the node check (the node it probes is this
# stand-in's API server, the one port here that surely listens), tunnels, regions, LAN nodes, the group notice, the user's
# configuration, the payment methods and the payment order.

def _console_demo_pages(api: ApiServer, web: WebBackend) -> None:
    def tunnels(path: str, query: dict) -> Any:
        name = query.get("Tunnel_name")
        name = name[0] if isinstance(name, list) else name
        if name is None:
            return "隧道列表：mc（127.0.0.1:30001 → 本地 25565）"
        return "mc" if name == "mc" else (404, "")

    web.pages.update({
        "/service/node/node_list.php": "节点列表：127.0.0.1 演示节点（延迟低）",
        "/service/users/users_ping.php": lambda path, query: "node_ip:127.0.0.1&node_port:%d&" % api.port,
        "/service/node/node_update.php": {"code": "0", "msg": "127.0.0.1"},
        "/service/users/users_tunnel.php": tunnels,
        "/service/users/users_ltupro_region.php": "地区列表：hk 香港（演示）",
        "/service/users/users_ltupro.php": "你还没有个人节点（演示）",
        "/service/users/users_lan_node.php": "可创建网络的节点：127.0.0.1（演示）",
        "/service/users/users_lan_wlwl.php": "你还没有网络（演示）",
        "/service/Notice/qq_group.php": "交流群：演示群 123456",
        "/service/users/users_config.php": "隧道 mc：本地端口 25565，协议 tcp（演示）",
        "/service/pay/mfzz/epaymapi.php": "演示服务不收款：订单未创建",
    })


def main(argv: list[str] | None = None) -> int:
    parser = argparse.ArgumentParser(description="Stand-in of the service's API server and web backend")
    parser.add_argument("--api-port", type=int, default=0)
    parser.add_argument("--web-port", type=int, default=0)
    parser.add_argument("--certdir", required=True, help="folder for the test certificates")
    parser.add_argument("--api-key", required=True, help="the 47-character API key")
    parser.add_argument("--suffix", required=True, help="the 3-character challenge suffix")
    parser.add_argument("--demo", action="store_true", help="fill the tables with demo answers")
    args = parser.parse_args(argv)

    certs = make_test_ca(args.certdir)
    api = ApiServer(args.api_key, args.suffix, port=args.api_port)
    web = WebBackend(certs["cert"], certs["key"], port=args.web_port)
    if args.demo:
        _demo_tables(api, web)
        _console_demo_pages(api, web)
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: done.set())
    signal.signal(signal.SIGINT, lambda *_: done.set())
    api.start()
    web.start()
    try:
        print("ltu-service api=%d web=%s ca=%s" % (api.port, web.base_url, certs["ca"]), flush=True)
        while not done.wait(0.5):
            pass
    finally:
        web.stop()
        api.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
