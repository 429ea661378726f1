"""The heartbeat of the real client under wine, with its pauses shortened (fast_env: the 36.5 s
beat comes every 0.73 s); network time limits, such as the 5 s reply wait, stay real."""
from __future__ import annotations

import time

from conftest import save_key, write_config
from ltu_service import Fault

BEAT = "Send_heartbeat_packet"
PERIOD = 36.5 * 0.02


def start(run_client, client_folder, fast_env):
    write_config(client_folder)
    save_key(client_folder, "beat-key")
    return run_client(env=fast_env, keep_stdin=True)


def arrival_times(api, n, since=0, timeout=20.0):
    """Wait for n beats after index `since`; the time each arrived."""
    times = []
    for i in range(1, n + 1):
        assert api.wait_for_request(BEAT, timeout=timeout, since=since, nth=i), api.requests
        times.append(time.monotonic())
    return times


def test_beats_carry_the_key_and_tunnel_and_follow_the_period(run_client, client_folder, api, fast_env):
    client = start(run_client, client_folder, fast_env)
    times = arrival_times(api, 4)
    texts = [t for t in api.request_texts if b'"Send_heartbeat_packet"' in t]
    assert texts[0] == (b'{"action":"Send_heartbeat_packet","client_version":"1.5.6",'
                        b'"user_temp_key":"beat-key","users_tunnel":"mc"}')
    gaps = [b - a for a, b in zip(times, times[1:])]
    # Never before the period is over; a busy machine may delay a beat a little, but none waits
    # for anything as long as a reply's time limit (5 s).
    assert all(0.8 * PERIOD <= g <= 6 * PERIOD for g in gaps), gaps
    assert api.connections == 1  # one link for the login and every beat
    client.send("exit")
    assert client.wait() == 0
    # Every answer was "0": no message of the service was shown.
    assert [line for line in client.stdout.splitlines() if line.startswith("\x1b[31m")] == []


def test_dropped_or_silent_link_is_reconnected_before_the_next_beat(run_client, client_folder, api, fast_env):
    client = start(run_client, client_folder, fast_env)
    arrival_times(api, 1)

    mark = api.mark()
    api.drop_connections()
    assert client.wait_for_output("心跳线程: 重连服务器成功!"), client.stdout + client.stderr
    assert client.stdout.index("心跳线程: 接收响应失败") < client.stdout.index("心跳线程: 重连服务器成功!")
    assert api.wait_for_handshakes(2)
    arrival_times(api, 1, since=mark)

    # No answer for 5 s: the link is closed, and the next beat reconnects first.
    api.replies[BEAT] = [Fault("silent"), {"code_heartbeat": "0", "message": "ok"}]
    mark = api.mark()
    out_mark = client.mark()
    began = time.monotonic()
    assert client.wait_for_output("心跳线程: 接收响应失败\r\n心跳线程: 重连服务器成功!", timeout=20, since=out_mark)
    assert time.monotonic() - began >= 4.5
    arrival_times(api, 2, since=mark)
    assert api.wait_for_handshakes(3)
    client.send("exit")
    assert client.wait() == 0


def test_minus_5_stops_all_tunnels_and_other_codes_show_their_message(run_client, client_folder, api, fast_env):
    api.replies[BEAT] = [{"code_heartbeat": "-5", "message": "请停止所有隧道"},
                         {"code_heartbeat": 0, "message": "number zero"},
                         {"code_heartbeat": "9", "message": "服务维护通知"},
                         {"code_heartbeat": "0", "message": "ok"}]
    client = start(run_client, client_folder, fast_env)
    assert client.wait_for_output("\x1b[31m服务维护通知\x1b[0m"), client.stdout
    assert "没有运行的隧道\r\n\x1b[31m请停止所有隧道\x1b[0m\r\n" in client.stdout
    assert "number zero" not in client.stdout
    arrival_times(api, 5)  # the beats go on
    assert (client_folder / "lib" / "key").exists()
    client.send("exit")
    assert client.wait() == 0


def test_minus_2_drops_the_key_and_the_beats_stop(run_client, client_folder, api, fast_env):
    api.replies[BEAT] = {"code_heartbeat": "-2", "message": "登录已失效"}
    client = start(run_client, client_folder, fast_env)
    assert client.wait_for_output("\x1b[31m登录已失效\x1b[0m"), client.stdout
    time.sleep(10 * PERIOD)
    assert len(api.requests_for(BEAT)) == 1
    assert not (client_folder / "lib" / "key").exists()
    assert api.live_connections == 1  # the link stays
    client.send("exit")
    assert client.wait() == 0


def test_deeply_nested_reply_is_refused_and_the_beats_go_on(run_client, client_folder, api, fast_env):
    # 100,000 nested brackets used to overflow the stack when the message was read.
    deep = b'{"code_heartbeat":"9","message":' + b"[" * 100000 + b"]" * 100000 + b"}"
    api.replies[BEAT] = [deep, {"code_heartbeat": "9", "message": "之后的回复"}]
    client = start(run_client, client_folder, fast_env)
    assert client.wait_for_output("\x1b[31m之后的回复\x1b[0m"), client.stdout + client.stderr
    # The refused reply reads as one without fields: an empty red line, and the link stays.
    assert "\x1b[31m\x1b[0m\r\n" in client.stdout
    assert api.connections == 1
    client.send("exit")
    assert client.wait() == 0


def test_keyless_link_to_a_service_that_closes_after_passno_is_tried_once_per_period(
        run_client, client_folder, api, fast_env):
    # Without a key a dead link is brought back so that a login finds one, but a service that
    # answers "passno" and closes used to be asked 16 times every 2 s, for ever.
    api.passno = "close"
    write_config(client_folder)
    client = run_client(env=fast_env, keep_stdin=True)
    assert client.wait_for_output("服务器要求更新客户端"), client.stdout + client.stderr
    first, began = api.connections, time.monotonic()
    time.sleep(12 * PERIOD)
    assert api.wait_for_connections(first + 2, timeout=60)  # it is tried again, however busy the machine
    during, periods = api.connections - first, (time.monotonic() - began) / PERIOD
    assert during <= periods + 2, (during, periods)
    # Each "passno" is one update attempt and one failed handshake, never retried at once.
    assert client.stdout.count("服务器要求更新客户端") >= api.connections - 1
    assert client.stderr.count("API密钥认证失败") <= api.connections
    assert "已达到最大尝试次数" not in client.stderr
    client.send("exit")
    assert client.wait() == 0
