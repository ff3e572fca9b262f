// The catalogue admin page. Talks only to the service's admin API (/api/...),
// with the session cookie and, for every change, the X-CSRF-Token header.
// Every text reaches the page through DOM nodes (textContent), never as HTML.
'use strict';

const PRICES = ['人民币', '欧元', '港币', '美元'];
const PRICE_COLOURS = { 人民币: '#b3261e', 欧元: '#1c5fb8', 港币: '#7b3fb0', 美元: '#19632f' };
const PAGE_SIZE = 25;
const MAX_PICTURE_BYTES = 8 * 1024 * 1024;
const MAX_IMPORT_BYTES = 32 * 1024 * 1024;
const RATE_COLUMNS = ['现汇买入价', '现钞买入价', '现汇卖出价', '现钞卖出价', '中行折算价'];
const CHANGED_SINCE_OPENED = '这个型号在你打开之后已被修改';

// role: 'admin' changes the catalogue; 'staff' only searches and reads models.
// listHash: the list as it was last shown, the way back from a model.
const state = { csrf: null, loggedIn: false, role: 'admin', brands: [], listHash: '#/list' };
// The views a staff session may open; the others need the admin password.
const STAFF_VIEWS = ['list', 'model'];
const app = document.getElementById('app');

// ---- DOM helpers ---------------------------------------------------------

// el('td', {class: 'num', onclick: f}, 'text', child, ...): strings become text nodes.
function el(tag, attrs, ...children) {
  return fill(document.createElement(tag), attrs, children);
}

function svg(tag, attrs, ...children) {
  return fill(document.createElementNS('http://www.w3.org/2000/svg', tag), attrs, children);
}

function fill(node, attrs, children) {
  for (const [key, value] of Object.entries(attrs || {})) {
    if (value === null || value === undefined || value === false) continue;
    if (key.startsWith('on')) node.addEventListener(key.slice(2), value);
    else if (key === 'text') node.textContent = value;
    else if (key === 'value') node.value = value;
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined || child === false) continue;
    node.append(typeof child === 'string' || typeof child === 'number' ? document.createTextNode(String(child)) : child);
  }
  return node;
}

// Replaces the view; lists are flattened and absent parts (null) left out.
function show(...nodes) {
  app.replaceChildren(...nodes.flat().filter((node) => node !== null && node !== undefined));
}

let noticeViews = 0;
function notify(text, kind) {
  noticeViews = 0;
  const notice = document.getElementById('notice');
  notice.textContent = text;
  notice.className = kind || 'ok';
  notice.hidden = !text;
}

function day(time) {
  return time ? time.slice(0, 10) : '—';
}

function minute(time) {
  return time ? time.slice(0, 16).replace('T', ' ') : '';
}

function columnLetter(index) {
  let name = '';
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name;
  return name;
}

function percent(oldText, newText) {
  const before = Number(oldText);
  const after = Number(newText);
  if (oldText === null || newText === null || !isFinite(before) || !isFinite(after) || before === 0) return '';
  const change = ((after - before) / before) * 100;
  return (change > 0 ? '+' : '') + change.toFixed(1) + '%';
}

// ---- API -----------------------------------------------------------------

class ApiError extends Error {
  constructor(status, message, data) {
    super(message);
    this.status = status;
    this.data = data;
  }
}

// The condition of a change of one model: the revision it was made on, or
// none for a model that must not exist yet.
function onRevision(revision) {
  return revision === null ? { 'If-None-Match': '*' } : { 'If-Match': `"${revision}"` };
}

async function api(method, path, body, type, conditions) {
  const headers = { ...conditions };
  if (method !== 'GET' && state.csrf) headers['X-CSRF-Token'] = state.csrf;
  let payload;
  if (body instanceof Blob || body instanceof ArrayBuffer) {
    payload = body;
    headers['Content-Type'] = type || 'application/octet-stream';
  } else if (body !== undefined) {
    payload = JSON.stringify(body);
    headers['Content-Type'] = 'application/json';
  }
  let response;
  try {
    response = await fetch(path, { method, headers, body: payload, credentials: 'same-origin', cache: 'no-store' });
  } catch (e) {
    throw new ApiError(0, '无法连接目录服务，请检查网络后重试。');
  }
  let data = null;
  try {
    data = await response.json();
  } catch (e) {
    data = null;
  }
  if (response.status === 401 && path !== '/api/login') {
    sessionLost();
    throw new ApiError(401, '请先登录。');
  }
  if (response.status === 413) throw new ApiError(413, '文件太大，服务拒绝接收。');
  // A refusal is {"error": its code, "message": its text in Chinese}.
  if (!response.ok) throw new ApiError(response.status, (data && data.message) || `服务返回错误 ${response.status}`, data);
  return data;
}

function sessionLost() {
  const wasIn = state.loggedIn;
  state.loggedIn = false;
  state.csrf = null;
  showLogin(wasIn ? '登录已过期，请重新登录。' : '请先登录。', 'error');
}

// Runs an action; its failure becomes a message instead of an unhandled error.
async function attempt(action, where) {
  try {
    return await action();
  } catch (e) {
    if (e.status === 401) return undefined;
    if (where) where.textContent = e.message;
    else notify(e.message, 'error');
    return undefined;
  }
}

// ---- login ---------------------------------------------------------------

function showLogin(message, kind) {
  document.getElementById('nav').hidden = true;
  notify('');
  const password = el('input', { type: 'password', id: 'login-password', autocomplete: 'current-password', required: true });
  const said = el('p', { id: 'login-message', role: 'alert', class: kind === 'error' ? 'error-text' : 'muted', text: message || '' });
  const button = el('button', { type: 'submit', class: 'primary', id: 'login-button' }, '登录');
  const form = el('form', { class: 'card login', id: 'login-form' },
    el('h2', {}, '登录'), said,
    el('label', { for: 'login-password' }, '密码'),
    el('div', { class: 'row' }, password),
    el('div', { class: 'row' }, button));
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    button.disabled = true;
    try {
      await enter(await api('POST', '/api/login', { password: password.value }));
    } catch (e) {
      said.className = 'error-text';
      said.textContent = e.status === 401 ? '密码不对，请重新输入。'
        : e.status === 429 ? '登录失败次数太多，请一分钟后再试。'
        : e.status === 403 ? '还没有设置管理密码：请在服务器上运行 vellora-service set-password --data 数据目录。'
        : e.message;
      password.select();
    } finally {
      button.disabled = false;
    }
  });
  show(form);
  password.focus();
}

// Opens the page for a session ({csrf, role}); staff see no control that changes anything.
async function enter(session) {
  state.csrf = session.csrf;
  state.role = session.role === 'staff' ? 'staff' : 'admin';
  state.loggedIn = true;
  for (const link of document.querySelectorAll('#nav .admin-only')) link.hidden = !isAdmin();
  document.getElementById('role-note').hidden = isAdmin();
  document.getElementById('nav').hidden = false;
  const data = await attempt(() => api('GET', '/api/brands'));
  state.brands = data ? data.brands : [];
  await render();
}

function isAdmin() {
  return state.role === 'admin';
}

async function logout() {
  await attempt(() => api('POST', '/api/logout', {}));
  state.loggedIn = false;
  state.csrf = null;
  showLogin('已退出登录。');
}

// ---- routing -------------------------------------------------------------

function route() {
  const hash = location.hash.replace(/^#\/?/, '');
  const [path, query] = hash.split('?');
  const parts = path.split('/').map((part) => decodeURIComponent(part));
  return { name: parts[0] || 'list', arg: parts[1] || '', params: new URLSearchParams(query || '') };
}

function go(hash) {
  if (location.hash === hash) render();
  else location.hash = hash;
}

function modelHash(model) {
  return '#/model/' + encodeURIComponent(model);
}

async function render() {
  if (!state.loggedIn) {
    showLogin('请先登录。', 'error');
    return;
  }
  const { name, arg, params } = route();
  for (const link of document.querySelectorAll('#nav a')) {
    link.classList.toggle('current', link.getAttribute('href') === '#/' + name);
  }
  const views = { list: listView, model: modelView, edit: editView, new: editView, import: importView,
    info: infoView, rates: ratesView, files: filesView };
  if (!isAdmin() && views[name] && !STAFF_VIEWS.includes(name)) {
    notify('员工账号只能搜索和查看型号；这一页需要管理密码。', 'error');
    await listView('', new URLSearchParams(), 'list');
    return;
  }
  await (views[name] || listView)(arg, params, name);
}

// ---- catalogue list ------------------------------------------------------

async function listView(arg, params) {
  const text = params.get('q') || '';
  const mode = params.get('mode') || 'prefix';
  const brand = params.get('brand') || '';
  const page = Math.max(1, Number(params.get('page')) || 1);

  const input = el('input', { type: 'search', id: 'search-text', value: text, placeholder: '型号开头，或系列、名称中的文字' });
  const modeSelect = el('select', { id: 'search-mode', 'aria-label': '搜索方式' },
    el('option', { value: 'prefix' }, '按型号开头'), el('option', { value: 'text' }, '按系列或名称'));
  modeSelect.value = mode;
  const brandSelect = el('select', { id: 'search-brand', 'aria-label': '品牌' },
    el('option', { value: '' }, '全部品牌'), state.brands.map((b) => el('option', { value: b }, b)));
  brandSelect.value = brand;
  const form = el('form', { class: 'row', id: 'search-form' }, input, modeSelect, brandSelect,
    el('button', { type: 'submit', class: 'primary' }, '搜索'));
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const next = new URLSearchParams({ q: input.value.trim(), mode: modeSelect.value, brand: brandSelect.value });
    go('#/list?' + next.toString());
  });
  const results = el('div', { id: 'results' }, el('p', { class: 'muted' }, '正在查找…'));
  show(el('h2', {}, '目录'), form, results);
  state.listHash = location.hash.startsWith('#/list') ? location.hash : '#/list';

  const query = new URLSearchParams({ offset: (page - 1) * PAGE_SIZE, limit: PAGE_SIZE, brand });
  query.set(mode === 'text' ? 'text' : 'prefix', text);
  const found = await attempt(() => api('GET', '/api/models?' + query.toString()), results);
  if (!found) return;
  const ids = found.models.map((fields) => fields[0].value);
  const rows = ids.length ? await attempt(() => api('GET', '/api/model-rows?' + ids.map((id) => 'model=' + encodeURIComponent(id)).join('&')), results) : { rows: [] };
  if (!rows) return;

  if (found.total === 0) {
    results.replaceChildren(el('p', { id: 'no-results' }, '没有找到符合条件的型号。'));
    if (mode === 'prefix' && text) await offerDeleted(text, results);
    return;
  }
  // A table on a desk; on a phone each row is a card (admin.css) with the
  // model, brand, series and the renminbi and euro prices, each price named.
  const table = el('table', { id: 'catalogue' },
    el('thead', {}, el('tr', {}, el('th', {}, '型号'), el('th', {}, '品牌'), el('th', {}, '系列'),
      PRICES.map((p) => el('th', { class: 'num' }, p)), el('th', {}, '最后修改'))),
    el('tbody', {}, rows.rows.map((row) => el('tr', {},
      el('td', { class: 'nowrap model' }, el('a', { href: modelHash(row['型号']) }, row['型号'])),
      el('td', { class: 'brand' }, row['品牌']), el('td', { class: 'series' }, row['系列']),
      PRICES.map((p, i) => el('td', { class: i < 2 ? 'num' : 'num desk-only' }, el('span', { class: 'cell-name' }, p + ' '), row[p])),
      el('td', { class: 'nowrap desk-only' }, day(row.changed))))));
  const pages = Math.max(1, Math.ceil(found.total / PAGE_SIZE));
  const pageLink = (n, label) => {
    const next = new URLSearchParams(params);
    next.set('page', n);
    return el('a', { href: '#/list?' + next.toString(), class: 'button' }, label);
  };
  results.replaceChildren(el('div', { class: 'scroll' }, table),
    el('div', { class: 'pager' }, page > 1 ? pageLink(page - 1, '上一页') : null,
      el('span', { id: 'page-info' }, `第 ${page} / ${pages} 页，共 ${found.total} 款`),
      page < pages ? pageLink(page + 1, '下一页') : null));
}

// A deleted model is not found by the search; its history still knows it.
async function offerDeleted(model, where) {
  const history = await attempt(() => api('GET', '/api/models/' + encodeURIComponent(model) + '/history'));
  if (history && deletedFields(history.changes)) {
    where.append(el('p', {}, `型号 ${model} 已被删除。`,
      el('a', { href: modelHash(model) }, isAdmin() ? '查看历史并恢复' : '查看历史')));
  }
}

// The fields a model had when it was last deleted, or null when it was not.
function deletedFields(changes) {
  let end = changes.length - 1;
  while (end >= 0 && changes[end].source !== 'delete') {
    if (changes[end].new !== null) return null;
    end -= 1;
  }
  if (end < 0) return null;
  const time = changes[end].time;
  let start = end;
  while (start > 0 && changes[start - 1].source === 'delete' && changes[start - 1].time === time && changes[start - 1].old !== null) start -= 1;
  return changes.slice(start, end + 1).map((c) => ({ name: c.field, value: c.old }));
}

// ---- one model -----------------------------------------------------------

async function modelView(id) {
  show(el('p', { class: 'muted' }, '正在加载…'));
  let model = null;
  try {
    model = await api('GET', '/api/models/' + encodeURIComponent(id));
  } catch (e) {
    if (e.status === 401) return;
    if (e.status !== 404) {
      notify(e.message, 'error');
      return;
    }
  }
  const history = await attempt(() => api('GET', '/api/models/' + encodeURIComponent(id) + '/history'));
  if (!history) return;
  if (!model) {
    showDeleted(id, history.changes);
    return;
  }
  const fields = model.fields;
  const picture = fields.find((f) => f.name === '图片');
  const confirmBox = el('div', { id: 'delete-confirm' });
  const askDelete = () => confirmBox.replaceChildren(el('div', { class: 'confirm' },
    el('p', {}, `确定删除型号 ${model.model} 吗？删除后可以在它的历史中恢复。`),
    el('div', { class: 'row' },
      el('button', { type: 'button', class: 'danger', id: 'delete-yes', onclick: () => deleteModel(model) }, '确定删除'),
      el('button', { type: 'button', onclick: () => confirmBox.replaceChildren() }, '取消'))));
  // The way back comes first: on a phone it is the button under the thumb, not 编辑 or 删除.
  const chartArea = el('div', { class: 'chart-area' });
  show(
    el('h2', { id: 'model-title' }, model.model),
    el('div', { class: 'row', id: 'model-actions' },
      backToList(),
      isAdmin() ? [
        el('a', { class: 'button primary', href: '#/edit/' + encodeURIComponent(model.model), id: 'edit-model' }, '编辑'),
        el('button', { type: 'button', id: 'delete-model', onclick: askDelete }, '删除')] : null),
    confirmBox,
    el('div', { class: 'model-head' },
      picture ? el('img', { id: 'model-picture', alt: model.model + ' 的图片', src: pictureAddress(picture.value) }) : null,
      el('div', { class: 'chart card', id: 'price-chart' }, el('h3', {}, '价格走势'), chartArea)),
    priceChanges(history.changes),
    el('h3', {}, '字段'),
    el('div', { class: 'scroll' }, el('table', { class: 'fields', id: 'model-fields' },
      el('tbody', {}, fields.map((f) => el('tr', {}, el('th', {}, f.name), el('td', {}, f.value)))))),
    el('h3', {}, '修改历史'),
    historyTable(history.changes));
  // Drawn at the width it is shown at, so its texts keep their size on a phone;
  // drawn again when that width changes (a phone turned, a window narrowed).
  let drawnFor = null;
  const draw = () => {
    if (!chartArea.isConnected) {
      window.removeEventListener('resize', draw);
    } else if (chartArea.clientWidth !== drawnFor) {
      drawnFor = chartArea.clientWidth;
      chartArea.replaceChildren(priceChart(history.changes, fields, drawnFor));
    }
  };
  draw();
  window.addEventListener('resize', draw);
}

function backToList() {
  return el('a', { class: 'button', href: state.listHash, id: 'back-to-list' }, '返回目录');
}

function pictureAddress(file) {
  return '/pictures/' + encodeURIComponent(file) + '?t=' + Date.now();
}

async function deleteModel(model) {
  try {
    await api('DELETE', '/api/models/' + encodeURIComponent(model.model), undefined, undefined, onRevision(model.revision));
  } catch (e) {
    if (e.status === 401) return;
    // Changed by someone else since this page showed it: show it as it is now.
    notify(e.status === 412 ? `${CHANGED_SINCE_OPENED}，没有删除。请看一看现在的内容。` : e.message, 'error');
    if (e.status === 412) go(modelHash(model.model));
    return;
  }
  notify(`已删除型号 ${model.model}。需要时可以在它的历史中恢复。`);
  go(modelHash(model.model));
}

function showDeleted(id, changes) {
  const fields = deletedFields(changes);
  if (!fields) {
    show(el('h2', {}, id), el('div', { class: 'row' }, backToList()), el('p', { id: 'missing' }, '目录里没有这个型号。'));
    return;
  }
  const restore = async () => {
    const saved = await attempt(() => api('PUT', '/api/models/' + encodeURIComponent(fields[0].value), { fields },
      undefined, onRevision(null)));
    if (saved) {
      state.brands = ((await attempt(() => api('GET', '/api/brands'))) || { brands: state.brands }).brands;
      notify(`已恢复型号 ${fields[0].value}。`);
      go(modelHash(fields[0].value));
    }
  };
  show(el('h2', {}, id),
    el('div', { class: 'row' }, backToList(),
      isAdmin() ? el('button', { type: 'button', class: 'primary', id: 'restore-model', onclick: restore }, '恢复这个型号') : null),
    el('p', { id: 'deleted-note' }, `这个型号已于 ${minute(changes[changes.length - 1].time)} 删除。` +
      (isAdmin() ? '恢复后它的字段与删除前相同。' : '')),
    el('h3', {}, '修改历史'), historyTable(changes));
}

function historyTable(changes) {
  if (!changes.length) return el('p', { class: 'muted', id: 'history' }, '还没有修改记录。');
  const sources = { edit: '网页或接口编辑', delete: '删除' };
  return el('div', { class: 'scroll' }, el('table', { id: 'history' },
    el('thead', {}, el('tr', {}, ['时间', '字段', '原值', '新值', '来源'].map((t) => el('th', {}, t)))),
    el('tbody', {}, changes.slice().reverse().map((c) => el('tr', {},
      el('td', { class: 'nowrap time' }, minute(c.time)), el('td', { class: 'field' }, c.field),
      el('td', { class: 'old' }, c.old === null ? '（无）' : c.old), el('td', { class: 'new' }, c.new === null ? '（无）' : c.new),
      el('td', { class: 'source' }, sources[c.source] || c.source.replace(/^undo-import (\d+)$/, '撤销导入 #$1')))))));
}

function priceChanges(changes) {
  const prices = changes.filter((c) => PRICES.includes(c.field) && c.old !== null && c.new !== null && c.old !== c.new);
  if (!prices.length) return null;
  return el('div', { class: 'scroll' }, el('table', { id: 'price-changes' },
    el('thead', {}, el('tr', {}, ['日期', '币种', '原价', '新价', '变化'].map((t) => el('th', {}, t)))),
    el('tbody', {}, prices.slice().reverse().map((c) => {
      const change = percent(c.old, c.new);
      return el('tr', {}, el('td', { class: 'nowrap' }, day(c.time)), el('td', {}, c.field),
        el('td', { class: 'num' }, c.old), el('td', { class: 'num' }, c.new),
        el('td', { class: 'num ' + (change.startsWith('+') ? 'up' : 'down') }, change));
    }))));
}

// The four guide prices over time: one band per currency, each on its own
// scale, a step line through its values, and at every change a dot with the
// percentage; the dates of the changes stand under the bands. `room` is the
// width in pixels it is shown at: narrower than the drawing's usual 720
// units, it is drawn that narrow, one unit a pixel, so its texts keep the
// size admin.css gives them instead of shrinking with the drawing on a phone.
function priceChart(changes, fields, room) {
  const current = Object.fromEntries(fields.map((f) => [f.name, f.value]));
  const times = changes.filter((c) => PRICES.includes(c.field)).map((c) => Date.parse(c.time)).filter(isFinite);
  const now = Math.max(Date.now(), ...times);
  // The time before the first change shows too: its old price, then the step.
  const first = times.length ? Math.min(...times) : now;
  const start = first - Math.max((now - first) * 0.15, 86400000);
  const width = Math.max(280, Math.min(720, Math.round(room) || 720));
  const left = width < 500 ? 76 : 110;
  const right = 50;
  const band = 62;
  const top = 10;
  const x = (t) => left + ((t - start) / (now - start)) * (width - left - right);
  const chart = svg('svg', { viewBox: `0 0 ${width} ${top + band * PRICES.length + 34}`, role: 'img',
    'aria-label': '四种货币指导价的变化' });
  PRICES.forEach((currency, index) => {
    const y0 = top + index * band;
    const steps = [];
    let value = null;
    for (const c of changes) {
      if (c.field !== currency) continue;
      const t = Date.parse(c.time);
      if (steps.length === 0 && c.old !== null) steps.push({ t: start, v: Number(c.old) });
      steps.push({ t, v: c.new === null ? null : Number(c.new), old: c.old, new: c.new, time: c.time });
      value = c.new;
    }
    if (!steps.length && current[currency] !== undefined) steps.push({ t: start, v: Number(current[currency]) });
    const values = steps.map((s) => s.v).filter((v) => v !== null && isFinite(v));
    const colour = PRICE_COLOURS[currency];
    chart.append(svg('text', { x: 4, y: y0 + 24, class: 'label', fill: colour }, currency),
      svg('text', { x: 4, y: y0 + 42 }, value !== null ? value : (current[currency] || '无')),
      svg('line', { x1: left, y1: y0 + band - 6, x2: width - right + 20, y2: y0 + band - 6, class: 'axis' }));
    if (!values.length) return;
    const low = Math.min(...values);
    const high = Math.max(...values);
    const y = (v) => (high === low ? y0 + band / 2 : y0 + band - 14 - ((v - low) / (high - low)) * (band - 30));
    let path = '';
    steps.forEach((s, i) => {
      if (s.v === null || !isFinite(s.v)) return;
      const next = i + 1 < steps.length ? steps[i + 1].t : now;
      path += `${path ? 'L' : 'M'}${x(s.t).toFixed(1)},${y(s.v).toFixed(1)} L${x(next).toFixed(1)},${y(s.v).toFixed(1)} `;
    });
    chart.append(svg('path', { d: path, class: 'line', stroke: colour }));
    for (const s of steps) {
      if (s.time === undefined || s.v === null || !isFinite(s.v)) continue;
      const change = percent(s.old, s.new);
      chart.append(svg('circle', { cx: x(s.t), cy: y(s.v), r: 4, fill: colour },
        svg('title', {}, `${day(s.time)} ${currency} ${s.old === null ? '' : s.old + ' → '}${s.new} ${change}`)));
      const nearEnd = x(s.t) > width - right - 60;
      if (change) {
        chart.append(svg('text', { x: x(s.t) + (nearEnd ? -6 : 6), y: y(s.v) - 6, class: 'change',
          'text-anchor': nearEnd ? 'end' : 'start' }, change));
      }
    }
  });
  // Under the bands: the date of each change (where there is room), and today.
  const axisY = top + band * PRICES.length + 16;
  if (!times.length) {
    chart.append(svg('text', { x: left, y: axisY }, '还没有价格变动记录'));
    return chart;
  }
  const todayX = x(now);
  chart.append(svg('text', { x: todayX, y: axisY, 'text-anchor': 'end' }, '今天'));
  let lastX = -100;
  for (const c of changes) {
    const t = Date.parse(c.time);
    if (!PRICES.includes(c.field) || !isFinite(t) || x(t) - lastX < 80 || todayX - x(t) < 110) continue;
    lastX = x(t);
    chart.append(svg('text', { x: lastX, y: axisY, 'text-anchor': 'middle' }, day(c.time)));
  }
  return chart;
}

// ---- edit or add a model -------------------------------------------------

async function editView(id, params, name) {
  const adding = name === 'new';
  let fields;
  // The revision the form was filled from; null for a model not yet in the catalogue.
  const opened = { revision: null };
  if (adding) {
    fields = [{ name: '型号', value: '' }, { name: '品牌', value: '' }, { name: '系列', value: '' },
      { name: '名称', value: '' }, ...PRICES.map((p) => ({ name: p, value: '' }))];
  } else {
    const model = await attempt(() => api('GET', '/api/models/' + encodeURIComponent(id)));
    if (!model) return;
    fields = model.fields;
    opened.revision = model.revision;
  }
  const list = el('div', { id: 'field-list' });
  const general = el('p', { class: 'error-text', id: 'edit-error', role: 'alert' });
  const conflict = el('div', { id: 'edit-conflict' });
  const addRow = (field) => list.append(fieldRow(field, list));
  fields.forEach(addRow);
  list.firstChild.querySelector('input.name').readOnly = true;
  list.firstChild.querySelector('.moves').replaceChildren();
  if (!adding) list.firstChild.querySelector('.value').readOnly = true;

  const picture = pictureChooser(fields.find((f) => f.name === '图片'));
  const save = el('button', { type: 'submit', class: 'primary', id: 'save-model' }, '保存');
  const form = el('form', { id: 'edit-form' },
    el('h2', {}, adding ? '添加型号' : `编辑 ${id}`),
    el('p', { class: 'muted' }, '字段按这里的顺序保存。型号之外的字段都可以改名、调整顺序或删除；价格只能是数字。'),
    el('div', { class: 'card' }, list,
      el('div', { class: 'row' }, el('button', { type: 'button', id: 'add-field', onclick: () => {
        addRow({ name: '', value: '' });
        list.lastChild.querySelector('input.name').focus();
      } }, '添加字段'))),
    el('div', { class: 'card' }, el('h3', {}, '图片'), picture.node),
    general,
    conflict,
    el('div', { class: 'row' }, save,
      el('a', { class: 'button', href: adding ? '#/list' : modelHash(id) }, '取消')));
  const edit = { adding, id, list, picture, general, conflict, opened };
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    save.disabled = true;
    try {
      await saveModel(edit);
    } finally {
      save.disabled = false;
    }
  });
  show(form);
}

function fieldRow(field, list) {
  const row = el('div', { class: 'field-row' });
  const long = field.value.length > 60 || field.value.includes('\n');
  const value = long ? el('textarea', { class: 'value', rows: 4, 'aria-label': '值', value: field.value })
    : el('input', { type: 'text', class: 'value', 'aria-label': '值', value: field.value });
  const move = (step) => {
    const target = step < 0 ? row.previousSibling : row.nextSibling;
    if (!target || target === list.firstChild) return;
    if (step < 0) list.insertBefore(row, target);
    else list.insertBefore(target, row);
  };
  row.append(el('input', { type: 'text', class: 'name', 'aria-label': '字段名', placeholder: '字段名', value: field.name }),
    value,
    el('div', { class: 'moves' },
      el('button', { type: 'button', title: '上移', 'aria-label': '上移', onclick: () => move(-1) }, '↑'),
      el('button', { type: 'button', title: '下移', 'aria-label': '下移', onclick: () => move(1) }, '↓'),
      el('button', { type: 'button', title: '删除这个字段', 'aria-label': '删除这个字段', class: 'remove', onclick: () => row.remove() }, '✕')),
    el('p', { class: 'field-error error-text', role: 'alert' }));
  return row;
}

// The file input for a new picture, with a preview and the checks of type
// (the file's first bytes, not its name) and size.
function pictureChooser(current) {
  const chosen = { file: null, extension: '' };
  const preview = el('div', { class: 'preview', id: 'picture-preview' },
    current ? el('img', { alt: '现在的图片', src: pictureAddress(current.value) }) : el('p', { class: 'muted' }, '还没有图片。'));
  const message = el('p', { class: 'error-text', id: 'picture-error', role: 'alert' });
  const input = el('input', { type: 'file', id: 'picture-file', accept: 'image/png,image/jpeg' });
  input.addEventListener('change', async () => {
    message.textContent = '';
    chosen.file = null;
    const file = input.files[0];
    if (!file) return;
    const head = new Uint8Array(await file.slice(0, 4).arrayBuffer());
    const png = head[0] === 0x89 && head[1] === 0x50 && head[2] === 0x4e && head[3] === 0x47;
    const jpeg = head[0] === 0xff && head[1] === 0xd8 && head[2] === 0xff;
    if (!png && !jpeg) {
      message.textContent = '只能上传 PNG 或 JPEG 图片。';
    } else if (file.size > MAX_PICTURE_BYTES) {
      message.textContent = `图片太大（${(file.size / 1048576).toFixed(1)} MB），最大 8 MB。`;
    } else {
      chosen.file = file;
      chosen.extension = png ? '.png' : '.jpg';
      preview.replaceChildren(el('p', { class: 'muted' }, '新图片预览（保存后生效）：'),
        el('img', { id: 'picture-new', alt: '新图片预览', src: URL.createObjectURL(file) }));
      return;
    }
    input.value = '';
  });
  return { node: el('div', {}, el('label', { for: 'picture-file' }, '上传或更换图片（PNG 或 JPEG，最大 8 MB）'),
    el('div', { class: 'row' }, input), message, preview), chosen, message };
}

async function saveModel(edit) {
  const { adding, list, picture, general, conflict, opened } = edit;
  general.textContent = '';
  conflict.replaceChildren();
  const rows = [...list.children];
  rows.forEach((row) => { row.querySelector('.field-error').textContent = ''; });
  const fields = [];
  const seen = new Set();
  let bad = false;
  for (const row of rows) {
    const name = row.querySelector('input.name').value.trim();
    const value = row.querySelector('.value').value;
    const error = row.querySelector('.field-error');
    if (!name && !value) continue;
    if (!name) error.textContent = '请填写字段名。';
    else if (seen.has(name)) error.textContent = `字段“${name}”重复了。`;
    else if (PRICES.includes(name) && value && !/^[0-9]+(\.[0-9]+)?$/.test(value)) error.textContent = `“${value}”不是纯数字。`;
    bad = bad || Boolean(error.textContent);
    seen.add(name);
    fields.push({ name, value });
  }
  const model = fields[0].value.trim();
  fields[0].value = model;
  if (!model) {
    rows[0].querySelector('.field-error').textContent = '请填写型号。';
    bad = true;
  }
  if (bad) {
    general.textContent = '有字段需要修改，见上面的红字。';
    return;
  }
  if (adding) {
    try {
      await api('GET', '/api/models/' + encodeURIComponent(model));
      rows[0].querySelector('.field-error').textContent = `型号 ${model} 已经在目录里了。`;
      return;
    } catch (e) {
      if (e.status !== 404) return;
    }
  }
  if (picture.chosen.file) {
    const file = model + picture.chosen.extension;
    const sent = await attempt(() => api('PUT', '/api/pictures/' + encodeURIComponent(file), picture.chosen.file,
      picture.chosen.extension === '.png' ? 'image/png' : 'image/jpeg'), picture.message);
    if (!sent) return;
    const existing = fields.find((f) => f.name === '图片');
    if (existing) existing.value = file;
    else fields.push({ name: '图片', value: file });
  }
  try {
    await api('PUT', '/api/models/' + encodeURIComponent(model), { fields }, undefined, onRevision(opened.revision));
  } catch (e) {
    if (e.status === 401) return;
    if (e.status === 412 && adding) {
      rows[0].querySelector('.field-error').textContent = `型号 ${model} 已经在目录里了。`;
      return;
    }
    if (e.status === 412) {
      showConflict(edit, fields, e.data ? e.data.current : null);
      return;
    }
    const field = e.data && e.data.field;
    const row = field ? rows.find((r) => r.querySelector('input.name').value.trim() === field) : undefined;
    if (row) row.querySelector('.field-error').textContent = e.message;
    general.textContent = '没有保存：' + e.message;
    return;
  }
  const brands = await attempt(() => api('GET', '/api/brands'));
  if (brands) state.brands = brands.brands;
  notify(adding ? `已添加型号 ${model}。` : `已保存型号 ${model}。`);
  go(modelHash(model));
}

// The fields whose values differ between the user's version and the current
// one, in the order they first appear; a field one of them lacks is null there.
function differingFields(mine, current) {
  const values = (fields) => new Map(fields.map((f) => [f.name, f.value]));
  const a = values(mine);
  const b = values(current);
  const names = [...new Set([...a.keys(), ...b.keys()])];
  return names.filter((n) => a.get(n) !== b.get(n))
    .map((n) => ({ name: n, mine: a.has(n) ? a.get(n) : null, current: b.has(n) ? b.get(n) : null }));
}

// A save refused because the model changed after the form was opened: both
// versions of the fields that differ, and the choice to load the current one
// or to save the user's version over it.
function showConflict(edit, mine, current) {
  const differing = differingFields(mine, current ? current.fields : []);
  const shown = (value) => (value === null ? '（无）' : value);
  const reload = () => go(current ? '#/edit/' + encodeURIComponent(edit.id) : modelHash(edit.id));
  const applyMine = () => {
    edit.opened.revision = current ? current.revision : null;
    edit.conflict.replaceChildren();
    edit.list.closest('form').requestSubmit();
  };
  edit.conflict.replaceChildren(el('div', { class: 'conflict', role: 'alert' },
    el('p', { id: 'conflict-message' }, el('b', {}, CHANGED_SINCE_OPENED),
      current ? '（另一位管理员保存过，或有一次导入改过它），你的修改还没有保存。'
        : '：它已被删除，你的修改还没有保存。'),
    differing.length ? el('div', { class: 'scroll' }, el('table', { id: 'conflict-fields' },
      el('thead', {}, el('tr', {}, ['字段', '你的版本', '现在的版本'].map((t) => el('th', {}, t)))),
      el('tbody', {}, differing.map((d) => el('tr', {},
        el('th', {}, d.name), el('td', { class: 'mine' }, shown(d.mine)), el('td', { class: 'current' }, shown(d.current)))))))
      : el('p', { class: 'muted' }, '两个版本的字段值相同，只是顺序不同。'),
    el('div', { class: 'row' },
      el('button', { type: 'button', class: 'primary', id: 'conflict-reload', onclick: reload }, '载入现在的版本（放弃我的修改）'),
      el('button', { type: 'button', id: 'conflict-apply', onclick: applyMine },
        current ? '仍然保存我的版本' : '按我的版本重新添加'))));
  edit.conflict.scrollIntoView({ block: 'nearest' });
}

// ---- import --------------------------------------------------------------

// The targets a column may be imported as: 型号, 品牌, a guide price, a
// field of its own title, or left out.
const IMPORT_TARGETS = ['型号', '品牌', ...PRICES];
const IGNORED_COLUMN = '忽略';

async function importView() {
  const file = el('input', { type: 'file', id: 'import-file', accept: '.xlsx,.csv' });
  const supplier = el('input', { type: 'text', id: 'import-supplier', placeholder: '例如 瑞士表行（记住这家的列对应）' });
  const brand = el('input', { type: 'text', id: 'import-brand', list: 'brand-list', placeholder: '例如 浪琴' });
  const brandRow = el('div', { id: 'import-brand-row', hidden: true },
    el('label', { for: 'import-brand' }, '文件里没有“品牌”列：这批型号的品牌是'),
    el('div', { class: 'row' }, brand),
    el('datalist', { id: 'brand-list' }, state.brands.map((b) => el('option', { value: b }))));
  const strict = el('input', { type: 'checkbox', id: 'import-strict' });
  const check = el('button', { type: 'button', class: 'primary', id: 'import-check' }, '检查文件');
  const message = el('p', { class: 'error-text', id: 'import-error', role: 'alert' });
  const preview = el('div', { id: 'import-preview' });
  const past = el('div', { id: 'import-list' });
  // What the dealer chose in the preview: the title row, the worksheet and
  // a target per column title; sent with every check and with the import.
  let choice = { headerRow: 0, sheet: '', allSheets: false, columns: {} };
  const reset = () => { preview.replaceChildren(); message.textContent = ''; };
  file.addEventListener('change', () => {
    reset();
    brandRow.hidden = true;
    brand.value = '';
    choice = { headerRow: 0, sheet: '', allSheets: false, columns: {} };
  });
  brand.addEventListener('input', reset);
  supplier.addEventListener('input', reset);
  strict.addEventListener('change', reset);

  const query = (name, hasBrand) => {
    const parts = ['file=' + name];
    if (choice.headerRow) parts.push('header_row=' + choice.headerRow);
    if (choice.allSheets) parts.push('all_sheets=1');
    else if (choice.sheet) parts.push('sheet=' + encodeURIComponent(choice.sheet));
    if (supplier.value.trim()) parts.push('supplier=' + encodeURIComponent(supplier.value.trim()));
    for (const [title, target] of Object.entries(choice.columns)) {
      parts.push('map=' + encodeURIComponent(title + '=' + target));
    }
    if (!hasBrand && brand.value.trim()) parts.push('brand=' + encodeURIComponent(brand.value.trim()));
    if (strict.checked) parts.push('all_or_nothing=1');
    return parts.join('&');
  };

  const run = async () => {
    reset();
    const chosen = file.files[0];
    if (!chosen) {
      message.textContent = '请先选择一个 .xlsx 或 .csv 文件。';
      return;
    }
    if (chosen.size > MAX_IMPORT_BYTES) {
      message.textContent = `文件太大（${(chosen.size / 1048576).toFixed(1)} MB），最大 32 MB。`;
      return;
    }
    check.disabled = true;
    try {
      const bytes = await chosen.arrayBuffer();
      const name = encodeURIComponent(chosen.name);
      const choose = (change) => { change(); run(); };
      let columns;
      try {
        columns = await api('POST', '/api/imports/columns?' + query(name, true), bytes);
      } catch (e) {
        if (e.status === 401) return;
        message.textContent = e.message;
        preview.append(layoutChoices(null, choice, choose));
        return;
      }
      const layout = columns.layout;
      const choices = layoutChoices(layout, choice, choose);
      if (!columns.has_model) {
        message.textContent = `第 ${layout.header_row} 行没有“型号”列：请选择标题行，或把一列选为“型号”。`;
        preview.append(choices);
        return;
      }
      brandRow.hidden = columns.has_brand;
      if (!columns.has_brand && !brand.value.trim()) {
        message.textContent = '文件里没有“品牌”列，请先填写这批型号的品牌，再点“检查文件”。';
        preview.append(choices);
        brand.focus();
        return;
      }
      const dry = await attempt(() => api('POST', '/api/imports?' + query(name, columns.has_brand) + '&dry_run=1', bytes), message);
      if (!dry) return;
      const apply = el('button', { type: 'button', class: 'primary', id: 'import-apply' }, '确认导入');
      apply.addEventListener('click', async () => {
        apply.disabled = true;
        const done = await attempt(() => api('POST', '/api/imports?' + query(name, columns.has_brand), bytes), message);
        if (!done) {
          apply.disabled = false;
          return;
        }
        preview.replaceChildren(el('p', { class: 'ok-text', id: 'import-done' }, done.written
          ? `导入 #${done.id} 完成：新增 ${done.new}，修改 ${done.changed}，未变 ${done.unchanged}，拒绝 ${done.refused}。`
          : `没有导入：文件中有 ${done.refused} 行有问题，而选择了“只要有一行有问题，就全部不导入”。`));
        file.value = '';
        await listImports(past);
      });
      preview.append(
        el('h3', {}, '试运行结果（还没有写入目录）'),
        el('div', { class: 'counts', id: 'import-counts' },
          el('span', {}, '新增 ', el('b', {}, dry.new)), el('span', {}, '修改 ', el('b', {}, dry.changed)),
          el('span', {}, '未变 ', el('b', {}, dry.unchanged)), el('span', {}, '拒绝 ', el('b', {}, dry.refused))),
        choices,
        importPriceChanges(dry),
        el('h3', {}, dry.problems.length ? `问题与提示（${dry.problems.length} 处${dry.problems.length >= 50 ? '，只列出前 50 处' : ''}）` : '没有发现问题'),
        dry.problems.length ? problemTable(dry.problems) : null,
        el('div', { class: 'row' }, apply,
          el('button', { type: 'button', onclick: reset }, '取消')));
    } finally {
      check.disabled = false;
    }
  };
  check.addEventListener('click', run);

  show(el('h2', {}, '导入价目表'),
    el('div', { class: 'card' },
      el('p', { class: 'muted' }, '前 20 行里写着“型号”（或型號、款号、货号、Ref、Reference、Model）的一行是列标题，之上的行跳过。“品牌”可选，欧元价、港币价等列自动对应指导价；每一列都可以在检查后改选，按供应商记住。先检查，确认无误后再导入；每次导入都可以撤销。'),
      el('label', { for: 'import-file' }, '选择 .xlsx 或 .csv 文件'), el('div', { class: 'row' }, file),
      el('label', { for: 'import-supplier' }, '供应商'), el('div', { class: 'row' }, supplier),
      brandRow,
      el('div', { class: 'row' }, el('label', {}, strict, ' 只要有一行有问题，就全部不导入')),
      el('div', { class: 'row' }, check), message, preview),
    el('h2', {}, '导入记录'), past);
  await listImports(past);
}

// The choices of how a file is read: its title row, its worksheet and the
// target of every column. `choose(change)` applies a change and checks again.
function layoutChoices(layout, choice, choose) {
  const headerRow = el('select', { id: 'import-header-row' },
    el('option', { value: '0' }, '自动（第一行含“型号”的）'),
    Array.from({ length: 20 }, (_, i) => el('option', { value: String(i + 1) }, `第 ${i + 1} 行`)));
  headerRow.value = String(choice.headerRow);
  headerRow.addEventListener('change', () => choose(() => { choice.headerRow = Number(headerRow.value); }));
  const parts = [el('h3', {}, '列与字段'),
    el('div', { class: 'row' }, el('label', { for: 'import-header-row' }, '标题行'), headerRow,
      layout ? el('span', { class: 'muted', id: 'import-header-found' }, `现在读的是第 ${layout.header_row} 行`) : null)];
  if (layout && layout.sheets.length > 1) {
    const sheet = el('select', { id: 'import-sheet' },
      el('option', { value: '' }, '第一个有标题的工作表'),
      layout.sheets.map((name) => el('option', { value: 'sheet:' + name }, name)),
      el('option', { value: 'all' }, '全部工作表'));
    sheet.value = choice.allSheets ? 'all' : choice.sheet ? 'sheet:' + choice.sheet : '';
    sheet.addEventListener('change', () => choose(() => {
      choice.allSheets = sheet.value === 'all';
      choice.sheet = sheet.value.startsWith('sheet:') ? sheet.value.slice(6) : '';
    }));
    const others = layout.sheets.filter((name) => !layout.sheets_read.includes(name));
    parts.push(el('div', { class: 'row' }, el('label', { for: 'import-sheet' }, '工作表'), sheet,
      el('span', { class: 'muted', id: 'import-sheets' }, `读取：${layout.sheets_read.join('、')}` +
        (others.length ? `；没有读取：${others.join('、')}` : ''))));
  }
  if (layout) parts.push(mappingTable(layout, choice, choose));
  return el('div', { id: 'import-layout' }, parts);
}

function mappingTable(layout, choice, choose) {
  return el('div', { class: 'scroll' }, el('table', { id: 'import-mapping' },
    el('thead', {}, el('tr', {}, ['列', '标题', '导入为'].map((t) => el('th', {}, t)))),
    el('tbody', {}, layout.columns.map((c) => {
      if (!c.title) return el('tr', {}, el('td', {}, columnLetter(c.index)), el('td', {}, ''), el('td', { class: 'muted' }, '空标题，忽略这一列'));
      const own = IMPORT_TARGETS.includes(c.target) || c.target === IGNORED_COLUMN ? c.title : c.target;
      const target = el('select', { id: `import-map-${c.index}`, 'aria-label': `“${c.title}”导入为` },
        IMPORT_TARGETS.map((t) => el('option', { value: t }, PRICES.includes(t) ? `指导价 ${t}` : t)),
        el('option', { value: own }, `字段“${own}”`),
        el('option', { value: IGNORED_COLUMN }, '忽略这一列'));
      target.value = c.target;
      target.addEventListener('change', () => choose(() => { choice.columns[c.title] = target.value; }));
      return el('tr', {}, el('td', {}, columnLetter(c.index)), el('td', {}, c.title), el('td', {}, target));
    }))));
}

// Every guide price the import changes, old → new, or a warning that none does.
function importPriceChanges(dry) {
  if (!dry.price_change_count) {
    return el('p', { class: 'error-text', id: 'import-no-price-change', role: 'alert' },
      '这个文件不会改变任何指导价：请检查各列是否对应到了正确的指导价。');
  }
  return el('div', {}, el('h3', {}, `指导价变化（${dry.price_change_count} 处${dry.price_change_count > dry.price_changes.length ? `，只列出前 ${dry.price_changes.length} 处` : ''}）`),
    el('div', { class: 'scroll' }, el('table', { id: 'import-price-changes' },
      el('thead', {}, el('tr', {}, ['型号', '指导价', '原来 → 新'].map((t) => el('th', {}, t)))),
      el('tbody', {}, dry.price_changes.map((c) => el('tr', {},
        el('td', {}, c.model), el('td', {}, c.price),
        el('td', { class: 'num' }, `${c.before || '（无）'} → ${c.after}`)))))));
}

function problemTable(problems) {
  return el('div', { class: 'scroll' }, el('table', { id: 'import-problems' },
    el('thead', {}, el('tr', {}, ['行', '列', '问题'].map((t) => el('th', {}, t)))),
    el('tbody', {}, problems.map((p) => el('tr', { 'data-code': p.code },
      el('td', { class: 'num' }, p.row || ''), el('td', {}, p.column), el('td', {}, p.message))))));
}

async function listImports(where) {
  const data = await attempt(() => api('GET', '/api/imports'), where);
  if (!data) return;
  if (!data.imports.length) {
    where.replaceChildren(el('p', { class: 'muted' }, '还没有导入过。'));
    return;
  }
  const undo = (entry, cell) => cell.replaceChildren(el('span', { class: 'confirm' }, `撤销导入 #${entry.id}？`,
    el('button', { type: 'button', class: 'danger', id: `undo-yes-${entry.id}`, onclick: async () => {
      const done = await attempt(() => api('POST', `/api/imports/${entry.id}/undo`, {}));
      if (done) {
        notify(`已撤销导入 #${entry.id}。`);
        await listImports(where);
      }
    } }, '确定撤销'),
    el('button', { type: 'button', onclick: () => listImports(where) }, '取消')));
  where.replaceChildren(el('div', { class: 'scroll' }, el('table', { id: 'imports' },
    el('thead', {}, el('tr', {}, ['编号', '时间', '文件', '新增', '修改', '未变', '拒绝', ''].map((t) => el('th', {}, t)))),
    el('tbody', {}, data.imports.slice().reverse().map((entry) => {
      const cell = el('td', { class: 'nowrap' });
      if (entry.undone) cell.append(`已于 ${minute(entry.undone)} 撤销`);
      else cell.append(el('button', { type: 'button', id: `undo-${entry.id}`, onclick: () => undo(entry, cell) }, '撤销'));
      return el('tr', {}, el('td', { class: 'num' }, '#' + entry.id), el('td', { class: 'nowrap' }, minute(entry.time)),
        el('td', {}, entry.file), [['新增', entry.new], ['修改', entry.changed], ['未变', entry.unchanged],
          ['拒绝', entry.refused]].map(([name, count]) => el('td', { class: 'num' }, el('span', { class: 'cell-name' }, name + ' '), count)),
        cell);
    })))));
}

// ---- information record and exchange rates -------------------------------

async function infoView() {
  const data = await attempt(() => api('GET', '/api/info'));
  if (!data) return;
  const labels = { 主页说明: '首页说明', 最新版本: '最新版本号', 加群地址: '更新链接', 更新日志: '更新日志' };
  show(el('h2', {}, '首页信息'),
    el('p', { class: 'muted' }, 'Vellora 启动时显示首页说明，并用最新版本号和更新链接提示升级。'),
    data.records.map((record) => {
      const inputs = record.fields.map((f) => {
        const id = 'info-' + f.name;
        const long = f.value.length > 40 || f.value.includes('\n');
        const input = long ? el('textarea', { id, rows: f.name === '更新日志' ? 10 : 6, value: f.value.replace(/\r\n/g, '\n') })
          : el('input', { type: 'text', id, value: f.value, readonly: f.name === '编号' });
        return { name: f.name, input, node: el('div', {}, el('label', { for: id }, labels[f.name] || f.name), el('div', { class: 'row' }, input)) };
      });
      const message = el('p', { class: 'error-text', role: 'alert' });
      const save = async () => {
        message.textContent = '';
        const fields = inputs.map((i) => ({ name: i.name, value: i.input.value.replace(/\r?\n/g, '\r\n') }));
        if (await attempt(() => api('PUT', '/api/info', { fields }), message)) notify('首页信息已保存。');
      };
      return el('div', { class: 'card' }, inputs.map((i) => i.node), message,
        el('div', { class: 'row' }, el('button', { type: 'button', class: 'primary', id: 'info-save', onclick: save }, '保存')));
    }));
}

async function ratesView() {
  const data = await attempt(() => api('GET', '/api/quotations'));
  if (!data) return;
  show(el('h2', {}, '汇率'),
    el('p', { class: 'muted' }, '每 100 外币的人民币价格，最新的一行在最上面；Vellora 用第一行的现汇卖出价。'),
    data.quotations.map((page) => ratePage(page)));
}

function ratePage(page) {
  const body = el('tbody');
  const addRow = (cells) => {
    const row = el('tr', {}, cells.map((c, i) => el('td', {}, el('label', {}, el('span', { class: 'cell-name' }, RATE_COLUMNS[i]),
        el('input', { type: 'text', inputmode: 'decimal', size: 7, value: c, 'aria-label': RATE_COLUMNS[i] })))),
      el('td', {}, el('button', { type: 'button', title: '删除这一行', 'aria-label': '删除这一行', onclick: () => row.remove() }, '✕')));
    body.append(row);
  };
  page.rows.forEach(addRow);
  const message = el('p', { class: 'error-text', role: 'alert' });
  const save = async () => {
    message.textContent = '';
    const rows = [...body.children].map((tr) => [...tr.querySelectorAll('input')].map((i) => i.value.trim()));
    if (rows.some((r) => r.some((v) => !/^[0-9]+(\.[0-9]+)?$/.test(v)))) {
      message.textContent = '每一格都要填数字，例如 782.91。';
      return;
    }
    if (await attempt(() => api('PUT', '/api/quotations/' + encodeURIComponent(page.pjname), { currency: page.currency, rows }), message)) {
      notify(`${page.currency}的汇率已保存。`);
    }
  };
  return el('div', { class: 'card', id: 'rates-' + page.pjname }, el('h3', {}, `${page.currency}（牌价编号 ${page.pjname}）`),
    el('div', { class: 'scroll' }, el('table', { class: 'rates' }, el('thead', {}, el('tr', {}, RATE_COLUMNS.map((t) => el('th', {}, t)), el('th'))), body)),
    message,
    el('div', { class: 'row' }, el('button', { type: 'button', onclick: () => addRow(['', '', '', '', '']) }, '添加一行'),
      el('button', { type: 'button', class: 'primary', id: 'rates-save-' + page.pjname, onclick: save }, '保存')));
}

// ---- downloads -----------------------------------------------------------

function filesView() {
  show(el('h2', {}, '导出与备份'),
    el('div', { class: 'card' }, el('h3', {}, '下载目录（.xlsx）'),
      el('p', {}, '整个目录，格式与导入相同：可以在 Excel 里修改后再导入。'),
      el('a', { class: 'button primary', href: '/api/catalogue.xlsx', download: '', id: 'download-xlsx' }, '下载 .xlsx')),
    el('div', { class: 'card' }, el('h3', {}, '下载备份（.db）'),
      el('p', {}, '数据库的完整副本，服务运行时也可以安全下载。恢复时停下服务，把它改名为 catalogue.db 放回数据目录。'),
      el('a', { class: 'button primary', href: '/api/catalogue.db', download: '', id: 'download-db' }, '下载备份')));
}

// ---- start ---------------------------------------------------------------

document.getElementById('logout').addEventListener('click', logout);
window.addEventListener('hashchange', () => {
  // A notice stays for the view that follows the action that caused it.
  noticeViews += 1;
  if (noticeViews > 1) notify('');
  render();
});

(async function start() {
  try {
    const session = await fetch('/api/session', { credentials: 'same-origin', cache: 'no-store' });
    if (session.ok) {
      await enter(await session.json());
      return;
    }
  } catch (e) {
    notify('无法连接目录服务，请检查网络后刷新页面。', 'error');
  }
  showLogin('请先登录。', 'error');
})();
