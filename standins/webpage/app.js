// The page of the service stand-in's web console package. It talks to the client's console on
// the same origin: the session token comes from /get_session_token (a client that is signed in)
// or from /temp_key_login, and goes with every protected request as "Authorization: Bearer".
"use strict";

const state = { token: "" };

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
  statusCell.textContent = "未启动";
  const actions = document.createElement("td");
  for (const [cls, label, handler] of [["start", "启动", startTunnel], ["stop", "停止", stopTunnel]]) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = cls;
    button.textContent = label;
    button.addEventListener("click", () => handler(row));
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
  setStatus(row, "启动中...");
  const { body } = await call("/start_frp_tunnel", { tunnel_name: row.dataset.tunnel });
  setStatus(row, succeeded(body) ? "运行中" : "启动失败");
  say(messageOf(body, "启动隧道失败"), !succeeded(body));
}

async function stopTunnel(row) {
  const { body } = await call("/stop_frp_tunnel", { tunnel_name: row.dataset.tunnel });
  if (succeeded(body)) setStatus(row, "已停止");
  say(messageOf(body, "停止隧道失败"), !succeeded(body));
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
