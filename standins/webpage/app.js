// The page of the service stand-in's web console package. It talks to the client's console on
// the same origin: the session token comes from /get_session_token (a client that is signed in)
// or from /temp_key_login, and goes with every protected request as "Authorization: Bearer".
//
// The client lists no running tunnels, so the page learns a tunnel's state from what the client
// answers when it is asked to start or stop it ("隧道已在运行中" means it runs, a failed stop that it
// does not), whoever started it; until then the state shows as unknown. /update_status, asked every
// few seconds, tells whether the client is still there: its tunnels end with it.
"use strict";

const STATUS = {
  unknown: "未知",
  starting: "启动中...",
  running: "运行中",
  startFailed: "启动失败",
  stopped: "已停止",
  notRunning: "未运行",
};
const ALREADY_RUNNING = "隧道已在运行中";
const CLIENT_CHECK_MS = 3000;

// tunnels: what the page has learned of each tunnel, by name; it outlives the list's rows.
const state = { token: "", tunnels: new Map(), clientGone: false };

const $ = (id) => document.getElementById(id);

function say(text, isError) {
  $("message").textContent = text || "";
  $("message").className = isError ? "error" : "";
}

// GET a console route; resolves to { status, body } with the JSON body parsed (null when the
// reply is not JSON). A 401 ends the page's session.
async function call(path, params) {
  const query = new URLSearchParams(params || {}).toString();
  const headers = state.token ? { Authorization: "Bearer " + state.token } : {};
  const res = await fetch(path + (query ? "?" + query : ""), { headers, cache: "no-store" });
  let body = null;
  try {
    body = await res.json();
  } catch (e) {
    body = null;
  }
  if (res.status === 401) {
    state.token = "";
    show("login");
  }
  return { status: res.status, body };
}

const succeeded = (body) => body !== null && String(body.code) === "0";
const messageOf = (body, fallback) => (body && body.msg ? String(body.msg) : fallback);

function show(view) {
  $("login-view").hidden = view !== "login";
  $("tunnel-view").hidden = view !== "tunnels";
}

// The service names a tunnel in "Tunnel_name"; older replies used other spellings.
function tunnelName(tunnel) {
  return String(tunnel.Tunnel_name ?? tunnel.tunnel_name ?? tunnel.name ?? "");
}

function setStatus(row, text) {
  state.tunnels.set(row.dataset.tunnel, text);
  row.querySelector(".status").textContent = text;
}

function tunnelRow(name) {
  const row = document.createElement("tr");
  row.dataset.tunnel = name;
  const nameCell = document.createElement("td");
  nameCell.className = "name";
  nameCell.textContent = name;
  const statusCell = document.createElement("td");
  statusCell.className = "status";
  statusCell.textContent = state.tunnels.get(name) ?? STATUS.unknown;
  const actions = document.createElement("td");
  for (const [cls, label, handler] of [["start", "启动", startTunnel], ["stop", "停止", stopTunnel]]) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = cls;
    button.textContent = label;
    button.addEventListener("click", () => handler(row).catch(() => say("无法连接客户端", true)));
    actions.appendChild(button);
  }
  row.append(nameCell, statusCell, actions);
  return row;
}

async function loadTunnels() {
  say("正在获取隧道列表...");
  const { status, body } = await call("/get_frp_tunnel_list");
  if (status === 401) return say(messageOf(body, "请先登录"), true);
  if (!succeeded(body)) return say(messageOf(body, "获取隧道列表失败"), true);
  const list = $("tunnels");
  list.replaceChildren();
  for (const tunnel of Array.isArray(body.data) ? body.data : []) {
    if (tunnel && typeof tunnel === "object") list.appendChild(tunnelRow(tunnelName(tunnel)));
  }
  show("tunnels");
  say(list.children.length ? "" : "没有隧道");
}

async function startTunnel(row) {
  const before = row.querySelector(".status").textContent;
  setStatus(row, STATUS.starting);
  const { status, body } = await call("/start_frp_tunnel", { tunnel_name: row.dataset.tunnel });
  const running = succeeded(body) || messageOf(body, "") === ALREADY_RUNNING;
  setStatus(row, running ? STATUS.running : status === 401 ? before : STATUS.startFailed);
  say(messageOf(body, "启动隧道失败"), !running);
}

async function stopTunnel(row) {
  const { status, body } = await call("/stop_frp_tunnel", { tunnel_name: row.dataset.tunnel });
  // A refused stop means the tunnel does not run (or, rarely, could not be ended).
  if (succeeded(body)) setStatus(row, STATUS.stopped);
  else if (status === 400) setStatus(row, STATUS.notRunning);
  say(messageOf(body, "停止隧道失败"), !succeeded(body));
}

// Whether the client still answers; when it has gone, so have the tunnels it ran.
async function checkClient() {
  try {
    const { body } = await call("/update_status");
    if (state.clientGone) say("");
    state.clientGone = false;
    if (body && body.updating) say("客户端正在更新 (" + String(body.phase) + ")");
  } catch (e) {
    state.clientGone = true;
    for (const name of state.tunnels.keys()) state.tunnels.set(name, STATUS.notRunning);
    for (const row of $("tunnels").children) setStatus(row, STATUS.notRunning);
    say("无法连接客户端", true);
  }
  setTimeout(checkClient, CLIENT_CHECK_MS);
}

async function login(event) {
  event.preventDefault();
  say("正在登录...");
  const { body } = await call("/temp_key_login", { user_temp_key: $("key").value });
  if (!succeeded(body) || !body.session_token) return say(messageOf(body, "登录失败"), true);
  state.token = body.session_token;
  $("key").value = "";
  await loadTunnels();
}

async function logout() {
  await call("/logout");
  state.token = "";
  show("login");
  say("已退出登录");
}

async function init() {
  setTimeout(checkClient, CLIENT_CHECK_MS);
  $("login-form").addEventListener("submit", login);
  $("refresh").addEventListener("click", loadTunnels);
  $("logout").addEventListener("click", logout);
  try {
    const { body } = await call("/get_session_token");
    if (succeeded(body) && body.session_token) {
      state.token = body.session_token;
      return await loadTunnels();
    }
  } catch (e) {
    say("无法连接客户端", true);
  }
  show("login");
}

init();
