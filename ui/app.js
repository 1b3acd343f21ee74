"use strict";

// ---- constants and the back end ---------------------------------------------

const PASS = "Deze sleutel is beveiligd met een wachtzin.";
const HIDE_AFTER_COPY_MS = 3000;
const T = window.__TAVRO__;
const invoke = T ? (cmd, args) => T.invoke(cmd, args) : demoInvoke;
const $ = (id) => document.getElementById(id);

// One collator for the page's life: creating one per comparison costs far more
// than the comparison itself.
const collator = new Intl.Collator("nl");

// ---- page state ---------------------------------------------------------------

let entries = [];
let shown = [];
let sel = 0;
let hideTimer = null;

// Work done once per fetched list so that a keystroke only scans and orders:
// the lower-cased fields and each entry's place under the collation.
let byRank = [];              // prepared entries in collation order, ties in list order;
                              // each knows its place in `entries` (at)
let listed = false;           // whether any list has arrived yet
let rows = new WeakMap();     // entry record -> its row, built on first render
let renderedShown = null;     // the `shown` whose rows are in the list now
let renderedSel = -1;

// The passphrase dialog decides a key's fate by whether it was open when the
// key went down, not after its own handler closed it.
let dialogOpenAtKey = false;
let focusBeforeDialog = null;
let saving = false;           // a create is on its way to the back end

// ---- small helpers ---------------------------------------------------------------

function text(v) {
  return typeof v === "string" ? v : "";
}

function failureText(e) {
  if (typeof e === "string") return e;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}

function isOpen(id) {
  return !$(id).hidden;
}

// ---- layers ---------------------------------------------------------------------------
// The panels and the dialog cover what lies before them in the page; whatever
// a layer covers is inert, so neither Tab nor a click nor a typed key can
// reach it.

const LAYERS = ["settings", "create", "modal"];

function topLayer() {
  for (let i = LAYERS.length - 1; i >= 0; i--) if (isOpen(LAYERS[i])) return $(LAYERS[i]);
  return null;
}

function syncLayers() {
  const top = topLayer();
  let covered = top !== null;
  for (const el of [document.querySelector("header"), document.querySelector("main"), $("status"),
                    ...LAYERS.map($)]) {
    if (el === top) covered = false;
    el.inert = covered;
  }
}

function setOpen(id, open) {
  $(id).hidden = !open;
  syncLayers();
}

function focusables(layer) {
  return [...layer.querySelectorAll("input, button")]
    .filter((el) => !el.disabled && el.getClientRects().length > 0);
}

// Where the keyboard goes when a layer closes: into the one still open, else
// to the search field, so that the user can type at once.
function focusTop() {
  const top = topLayer();
  if (top === null) $("q").focus();
  else if (!top.contains(document.activeElement)) {
    const first = focusables(top)[0];
    if (first) first.focus();
  }
}

// Tab and Shift+Tab go round inside the open layer.
function keepFocusInside(ev) {
  const top = topLayer();
  if (ev.key !== "Tab" || top === null) return;
  const all = focusables(top);
  if (all.length === 0) return;
  const at = all.indexOf(document.activeElement);
  if (ev.shiftKey && at <= 0) {
    ev.preventDefault();
    all[all.length - 1].focus();
  } else if (!ev.shiftKey && (at < 0 || at === all.length - 1)) {
    ev.preventDefault();
    all[0].focus();
  }
}

// Enter and Space on a button are that button's own activation.
function activatesItself(el) {
  return el instanceof HTMLButtonElement;
}

// ---- status line -------------------------------------------------------------------

function status(msg, kind) {
  const el = $("status");
  el.textContent = msg || "";
  el.className = kind ? "status " + kind : "status";
}

// ---- filtering and rows -----------------------------------------------------------

// A big list takes the engine seconds to order. The work is done as a job
// whose step(deadline) works until the deadline and tells whether it has
// finished; the page answers keys and paints between its slices, and a list
// that arrives meanwhile replaces the one being prepared.
const SLICE_MS = 30;
let listTicket = 0;
let latestShow = Promise.resolve();

function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => resolve();
    channel.port2.postMessage(null);
  });
}

// The job's result, or null when a newer list took over meanwhile.
async function runSliced(job, ticket) {
  for (;;) {
    if (job.step(performance.now() + SLICE_MS)) return job.result;
    await nextTask();
    if (ticket !== listTicket) return null;
  }
}

const PREPARE_BATCH = 1024;

// What the page reads of an entry: a list equal to the one shown in these
// (the same list fetched again, the window opened again) needs no new
// preparation, only its own records in the prepared places.
function sameEntry(a, b) {
  return a.id === b.id && a.name === b.name && a.username === b.username && a.url === b.url;
}

// A name's place under the collation, once the list it came in has been
// ordered: names the collator calls equal share one rank. A list fetched
// again holds mostly the names of the one before, and comparing their ranks
// costs far less than collating them anew; only a new name is collated.
function rankOrder(a, b) {
  if (a.key === b.key) return 0;
  return a.was !== undefined && b.was !== undefined ? a.was - b.was : collator.compare(a.key, b.key);
}

// The preparation of list; before and ranked are the list shown and its
// preparation, or null.
function prepareJob(list, before, ranked) {
  const n = list.length;
  let same = before !== null && before.length === n;
  let compared = 0;
  let reused = 0;
  let known = null;               // name -> its rank in `ranked`
  let mapped = 0;
  let prepared = null;
  let sort = null;
  let sorted = null;
  let i = 0;
  let r = 0;
  let rank = 0;
  const job = {
    result: null,
    step(deadline) {
      while (same && compared < n) {
        const end = Math.min(n, compared + PREPARE_BATCH);
        for (; compared < end; compared++) {
          if (!sameEntry(list[compared], before[compared])) {
            same = false;
            break;
          }
        }
        if (performance.now() >= deadline) return false;
      }
      if (same) {
        // In place: until the new records are all in, a place holds either
        // record, and the two read alike.
        while (reused < n) {
          const end = Math.min(n, reused + PREPARE_BATCH);
          for (; reused < end; reused++) {
            const p = ranked[reused];
            p.e = list[p.at];
          }
          if (performance.now() >= deadline) return false;
        }
        job.result = ranked;
        return true;
      }
      if (known === null) known = new Map();
      while (ranked !== null && mapped < ranked.length) {
        const end = Math.min(ranked.length, mapped + PREPARE_BATCH);
        for (; mapped < end; mapped++) known.set(ranked[mapped].key, ranked[mapped].rank);
        if (performance.now() >= deadline) return false;
      }
      if (prepared === null) {
        prepared = new Array(n);
        sort = sortJob(prepared, rankOrder);
      }
      while (i < n) {
        const end = Math.min(n, i + PREPARE_BATCH);
        for (; i < end; i++) {
          const e = list[i];
          const name = text(e.name);
          prepared[i] = {
            e,
            at: i,
            key: name,
            name: name.toLowerCase(),
            username: text(e.username).toLowerCase(),
            url: text(e.url).toLowerCase(),
            was: known.get(name),
            rank: 0,
          };
        }
        if (performance.now() >= deadline) return false;
      }
      if (sorted === null) {
        if (!sort.step(deadline)) return false;
        sorted = sort.result;
      }
      while (r < n) {
        const end = Math.min(n, r + PREPARE_BATCH);
        for (; r < end; r++) {
          if (r > 0 && rankOrder(sorted[r - 1], sorted[r]) !== 0) rank++;
          sorted[r].rank = rank;
        }
        if (performance.now() >= deadline) return false;
      }
      known = null;
      job.result = sorted;
      return true;
    },
  };
  return job;
}

// A stable sort in slices: the engine's own (stable) sort for runs of CHUNK
// entries, then rounds of merging neighbouring runs, the left run first on a
// tie. So entries the collator calls equal keep their list order, exactly as
// one Array.prototype.sort would leave them. Two runs already in order are
// joined without comparing, so a list that comes sorted costs little.
const CHUNK = 1024;
const MERGE_BATCH = 512;

function sortJob(a, cmp) {
  const n = a.length;
  let chunked = 0;                 // a[0, chunked) is sorted chunk by chunk
  let width = CHUNK;               // the runs of this round
  let src = a;
  let dst = n > CHUNK ? new Array(n) : null;
  let lo = 0;                      // the pair of runs being merged: [lo, mid) and [mid, hi)
  let mid = 0;
  let hi = 0;
  let i = 0;
  let j = 0;
  let k = 0;
  let merging = false;
  let ordered = false;             // the pair needs no comparing
  const job = {
    result: null,
    step(deadline) {
      while (chunked < n) {
        const end = Math.min(n, chunked + CHUNK);
        const part = a.slice(chunked, end).sort(cmp);
        for (let x = 0; x < part.length; x++) a[chunked + x] = part[x];
        chunked = end;
        if (performance.now() >= deadline) return false;
      }
      while (width < n) {
        if (!merging) {
          if (lo >= n) {
            [src, dst] = [dst, src];
            width *= 2;
            lo = 0;
            continue;
          }
          mid = Math.min(n, lo + width);
          hi = Math.min(n, lo + 2 * width);
          i = lo;
          j = mid;
          k = lo;
          ordered = mid >= hi || cmp(src[mid - 1], src[mid]) <= 0;
          merging = true;
        }
        if (!ordered) {
          let batch = 0;
          while (i < mid && j < hi) {
            dst[k++] = cmp(src[j], src[i]) < 0 ? src[j++] : src[i++];
            if (++batch === MERGE_BATCH) {
              batch = 0;
              if (performance.now() >= deadline) return false;
            }
          }
        }
        while (i < mid) dst[k++] = src[i++];
        while (j < hi) dst[k++] = src[j++];
        merging = false;
        lo = hi;
      }
      job.result = src;
      return true;
    },
  };
  return job;
}

function filter(q) {
  const needle = q.trim().toLowerCase();
  if (needle === "") return byRank.map((p) => p.e);
  const first = [];
  const rest = [];
  for (const p of byRank) {
    if (p.name.startsWith(needle)) first.push(p.e);
    else if (p.name.includes(needle) || p.username.includes(needle) || p.url.includes(needle)) rest.push(p.e);
  }
  return first.concat(rest);
}

function subLine(e) {
  return [text(e.username), text(e.url)].filter((s) => s !== "").join(" · ");
}

function hasSubLine(e) {
  return text(e.username) !== "" || text(e.url) !== "";
}

function buildRow(e) {
  const li = document.createElement("li");
  li.setAttribute("role", "option");
  const txt = document.createElement("div");
  txt.className = "txt";
  const name = document.createElement("div");
  name.className = "name";
  name.textContent = text(e.name);
  const sub = document.createElement("div");
  sub.className = "sub";
  sub.textContent = subLine(e);
  txt.append(name, sub);
  const btn = document.createElement("button");
  btn.className = "copy";
  btn.textContent = "Kopieer";
  btn.dataset.tip = "Wachtwoord naar het klembord (Enter)";
  li.append(txt, btn);
  return li;
}

function rowOf(e) {
  let li = rows.get(e);
  if (!li) {
    li = buildRow(e);
    rows.set(e, li);
  }
  return li;
}

function sameList(a, b) {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

// Laying out a row costs WebKitGTK tens of microseconds, so thousands of rows
// cost seconds a keystroke. Up to FULL_LIST_MAX rows every row is in the list;
// beyond that only the rows in and near the visible part are, and the list's
// padding stands in for the rest, so the scroll bar and positions stay true.
const FULL_LIST_MAX = 200;
const LIST_PADDING = 6;     // .results padding in style.css

let rowHeights = null;      // [with a sub-line, without], measured once

function measureRowHeights() {
  const list = $("results");
  const probes = [buildRow({ name: "x", username: "x" }), buildRow({ name: "x" })];
  list.append(...probes);
  rowHeights = probes.map((li) => li.getBoundingClientRect().height);
  for (const li of probes) li.remove();
}

function rowHeight(e) {
  return hasSubLine(e) ? rowHeights[0] : rowHeights[1];
}

// Where each row of `shown` starts, made once per list: scrolling asks for it
// on every event.
let topsOf = null;
let tops = null;
function rowTops() {
  if (topsOf !== shown) {
    const n = shown.length;
    tops = new Float64Array(n + 1);
    for (let i = 0; i < n; i++) tops[i + 1] = tops[i] + rowHeight(shown[i]);
    topsOf = shown;
  }
  return tops;
}

// The rows [first, last) of `shown` to put in the list. With follow set the
// part of the list is chosen as it will be once the selected row has been
// scrolled into view with the least movement.
function rowWindow(follow) {
  const n = shown.length;
  if (n <= FULL_LIST_MAX) return { first: 0, last: n, above: 0, below: 0 };
  if (!rowHeights) measureRowHeights();
  const main = $("results").parentElement;
  const view = main.clientHeight;
  const tops = rowTops();
  let top = main.scrollTop;
  if (follow) {
    const rowTop = LIST_PADDING + tops[sel];
    const rowBottom = LIST_PADDING + tops[sel + 1];
    if (rowTop < top) top = rowTop;
    else if (rowBottom > top + view) top = rowBottom - view;
  }
  top = Math.max(0, Math.min(top, tops[n] + 2 * LIST_PADDING - view));
  const margin = Math.max(view, 300);
  let first = 0;
  while (first < n && LIST_PADDING + tops[first + 1] < top - margin) first++;
  let last = first;
  while (last < n && LIST_PADDING + tops[last] < top + view + margin) last++;
  return { first, last, above: tops[first], below: tops[n] - tops[last] };
}

let renderedWindow = { first: 0, last: 0 };

function putRows(win) {
  const frag = document.createDocumentFragment();
  for (let i = win.first; i < win.last; i++) {
    const li = rowOf(shown[i]);
    if (i === sel) li.className = "sel";
    else if (li.className) li.removeAttribute("class");
    frag.appendChild(li);
  }
  const list = $("results");
  list.replaceChildren(frag);
  list.style.paddingTop = win.above ? LIST_PADDING + win.above + "px" : "";
  list.style.paddingBottom = win.below ? LIST_PADDING + win.below + "px" : "";
  renderedShown = shown;
  renderedWindow = win;
}

function markSelected(index, on) {
  if (index < renderedWindow.first || index >= renderedWindow.last) return;
  const li = rowOf(shown[index]);
  if (on) li.className = "sel";
  else li.removeAttribute("class");
}

function render() {
  shown = filter($("q").value);
  if (sel >= shown.length) sel = Math.max(0, shown.length - 1);

  const win = rowWindow(true);
  if (sameList(renderedShown, shown) && win.first === renderedWindow.first && win.last === renderedWindow.last) {
    // Same rows in the same order (arrow keys, a click): only the mark moves.
    if (renderedSel !== sel) {
      markSelected(renderedSel, false);
      markSelected(sel, true);
    }
  } else {
    putRows(win);
  }
  renderedSel = sel;

  const empty = $("empty");
  // Before any list has arrived nothing is known about the key's entries.
  if (shown.length > 0 || !listed) {
    empty.hidden = true;
  } else {
    empty.textContent = entries.length > 0 ? "Niets gevonden." : "Nog geen wachtwoorden zichtbaar voor deze sleutel.";
    empty.hidden = false;
  }

  if (shown.length > 0) rowOf(shown[sel]).scrollIntoView({ block: "nearest", inline: "nearest" });
}

// Scrolling or resizing a long list brings other rows near the visible part.
function followScroll() {
  if (shown.length <= FULL_LIST_MAX) return;
  const win = rowWindow(false);
  if (win.first !== renderedWindow.first || win.last !== renderedWindow.last) putRows(win);
}

function rowIndex(li) {
  const index = Array.prototype.indexOf.call($("results").children, li);
  return index < 0 ? -1 : renderedWindow.first + index;
}

// ---- commands of the list view ------------------------------------------------------

async function withPassphrase(fn) {
  try {
    return await fn();
  } catch (e) {
    if (e !== PASS) throw e;
  }
  if (!(await askPassphrase())) throw "Geen wachtzin ingevuld.";
  return fn();
}

async function load(force) {
  status("Ophalen…");
  let list;
  try {
    list = await withPassphrase(() => invoke("list", { force: !!force }));
  } catch (e) {
    status(failureText(e), "err");
    return;
  }
  await showList(list);
}

// Makes a list reply the page's list, once it is prepared; settles when the
// rows of the newest list are in place.
function showList(list) {
  const ticket = ++listTicket;
  const all = Array.isArray(list) ? list : [];
  const job = listed ? prepareJob(all, entries, byRank) : prepareJob(all, null, null);
  latestShow = runSliced(job, ticket).then((ranked) => {
    if (ranked === null) return latestShow;
    entries = all;
    byRank = ranked;
    listed = true;
    rows = new WeakMap();
    renderedShown = null;
    status(entries.length + " wachtwoorden beschikbaar");
    render();
    return undefined;
  });
  return latestShow;
}

async function copy(e) {
  const name = text(e.name);
  status("Ophalen van " + name + "…");
  let seconds;
  try {
    seconds = await withPassphrase(() => invoke("copy", { id: e.id }));
  } catch (err) {
    status(failureText(err), "err");
    return;
  }
  status("Gekopieerd: " + name + ". Klembord wordt over " + seconds + " s gewist als het er dan nog in staat.", "ok");
  scheduleAutoHide();
}

function hideWindow() {
  // The back end ignores its own failures here; nothing waits for the answer.
  Promise.resolve(invoke("hide")).catch(() => {});
}

function scheduleAutoHide() {
  cancelAutoHide();
  hideTimer = setTimeout(() => {
    hideTimer = null;
    hideWindow();
  }, HIDE_AFTER_COPY_MS);
}

function cancelAutoHide() {
  if (hideTimer !== null) {
    clearTimeout(hideTimer);
    hideTimer = null;
  }
}

// ---- keys ------------------------------------------------------------------------------

function onKeyDown(ev) {
  cancelAutoHide();
  if (dialogOpenAtKey) return;
  if ((ev.key === "Enter" || ev.key === " ") && activatesItself(ev.target)) return;

  if (isOpen("create")) {
    if (ev.key === "Escape") {
      ev.preventDefault();
      closeCreate();
    } else if (ev.key === "Enter" && ev.target instanceof HTMLInputElement) {
      ev.preventDefault();
      saveCreate();
    }
    return;
  }

  // Some synthetic key events (autofill) carry no key at all.
  if ((ev.ctrlKey || ev.metaKey) && typeof ev.key === "string" && ev.key.toLowerCase() === "n") {
    ev.preventDefault();
    openCreate();
    return;
  }

  if (isOpen("settings")) {
    if (ev.key === "Escape") {
      ev.preventDefault();
      closeSettings();
    }
    return;
  }

  switch (ev.key) {
    case "ArrowDown":
      sel = Math.max(0, Math.min(sel + 1, shown.length - 1));
      render();
      ev.preventDefault();
      break;
    case "ArrowUp":
      sel = Math.max(0, sel - 1);
      render();
      ev.preventDefault();
      break;
    case "Enter":
      if (shown.length > 0) copy(shown[sel]);
      break;
    case "Escape":
      ev.preventDefault();
      if ($("q").value !== "") {
        $("q").value = "";
        render();
      } else {
        hideWindow();
      }
      break;
  }
}

// ---- passphrase dialog -----------------------------------------------------------------

function askPassphrase() {
  const modal = $("modal");
  const input = $("modal-input");
  const error = $("modal-error");
  const ok = $("modal-ok");
  const cancel = $("modal-cancel");

  // A second request while the dialog is open must not make the dialog its
  // own focus to return to.
  if (modal.hidden) focusBeforeDialog = document.activeElement;
  input.value = "";
  error.hidden = true;
  setOpen("modal", true);
  input.focus();

  return new Promise((resolve) => {
    let unlocking = false;
    function close(answer) {
      setOpen("modal", false);
      // The passphrase has been handed to the back end; the page keeps no copy.
      input.value = "";
      ok.removeEventListener("click", confirm);
      cancel.removeEventListener("click", refuse);
      input.removeEventListener("keydown", onKey);
      // Back where the user was, unless that is gone or covered now.
      if (focusBeforeDialog && focusBeforeDialog.isConnected) focusBeforeDialog.focus();
      if (document.activeElement !== focusBeforeDialog) focusTop();
      resolve(answer);
    }
    async function confirm() {
      // One passphrase on its way is enough; a second Enter waits for it.
      if (unlocking) return;
      unlocking = true;
      try {
        await invoke("unlock", { passphrase: input.value });
      } catch (e) {
        unlocking = false;
        error.textContent = failureText(e);
        error.hidden = false;
        // The next try replaces the refused text rather than adding to it.
        input.focus();
        input.select();
        return;
      }
      close(true);
    }
    function refuse() {
      close(false);
    }
    function onKey(ev) {
      if (ev.key === "Enter") {
        confirm();
      } else if (ev.key === "Escape") {
        ev.preventDefault();
        refuse();
      }
    }
    ok.addEventListener("click", confirm);
    cancel.addEventListener("click", refuse);
    input.addEventListener("keydown", onKey);
  });
}

// ---- create panel -----------------------------------------------------------------------

function openCreate() {
  cancelAutoHide();
  setOpen("settings", false);
  $("c-name").value = $("q").value.trim();
  $("c-username").value = "";
  $("c-url").value = "";
  $("c-password").value = "";
  $("c-password").type = "password";
  createError();
  setOpen("create", true);
  ($("c-name").value !== "" ? $("c-username") : $("c-name")).focus();
}

// Hides the panel without moving the focus; the password never outlives it.
function hideCreate() {
  setOpen("create", false);
  $("c-password").value = "";
}

function closeCreate() {
  hideCreate();
  focusTop();
}

function createError(msg) {
  const el = $("c-error");
  el.textContent = msg || "";
  el.hidden = !msg;
}

async function generatePassword() {
  let password;
  try {
    password = await invoke("generate", { length: 24 });
  } catch (e) {
    createError(failureText(e));
    return;
  }
  $("c-password").value = password;
  $("c-password").type = "text";
}

function toggleReveal() {
  const field = $("c-password");
  field.type = field.type === "password" ? "text" : "password";
}

async function saveCreate() {
  // Enter in a field comes here too; one entry per save.
  if (saving) return;
  const entry = {
    name: $("c-name").value.trim(),
    username: $("c-username").value.trim(),
    url: $("c-url").value.trim(),
    password: $("c-password").value,
  };
  if (entry.name === "") {
    createError("Geef een naam op.");
    $("c-name").focus();
    return;
  }
  if (entry.password === "") {
    createError("Vul een wachtwoord in of klik op Genereer.");
    $("c-password").focus();
    return;
  }
  createError();
  const save = $("c-save");
  save.disabled = true;
  saving = true;
  try {
    let created;
    try {
      created = await withPassphrase(() => invoke("create", { entry }));
    } catch (e) {
      createError(failureText(e));
      return;
    }
    closeCreate();
    const name = text(created.name);
    $("q").value = name;
    await load(true);
    const index = shown.findIndex((e) => e.id === created.id);
    if (index >= 0) {
      sel = index;
      render();
    }
    status("Aangemaakt: " + name, "ok");
  } finally {
    saving = false;
    save.disabled = false;
  }
}

// ---- settings panel ----------------------------------------------------------------------

function selectedSource() {
  const checked = document.querySelector('input[name="s-source"]:checked');
  return checked ? checked.value : "agent";
}

function syncSourceRows() {
  const source = selectedSource();
  $("row-path").hidden = source !== "file";
  $("row-agent").hidden = source !== "agent";
}

async function openSettings() {
  let info;
  try {
    info = await invoke("get_settings");
  } catch (e) {
    return;
  }
  const s = info.settings;
  $("s-server").value = s.server_url;
  $("s-path").value = s.key_path;
  $("s-agent").value = s.agent_key;
  $("s-clear").value = s.clear_seconds;
  for (const radio of document.querySelectorAll('input[name="s-source"]')) {
    radio.checked = radio.value === s.key_source;
  }
  $("cfg-file").textContent = "Instellingen staan in " + info.config_file + " · Tavro " + info.version;
  $("key-text").hidden = true;
  syncSourceRows();
  setOpen("settings", true);
  $("s-server").focus();
}

function closeSettings() {
  setOpen("settings", false);
  focusTop();
}

function clearSeconds(value) {
  const n = parseInt(value, 10);
  return Number.isNaN(n) || n === 0 ? 30 : n;
}

async function saveSettings() {
  const settings = {
    server_url: $("s-server").value,
    key_source: selectedSource(),
    key_path: $("s-path").value,
    agent_key: $("s-agent").value,
    clear_seconds: clearSeconds($("s-clear").value),
  };
  try {
    await invoke("save_settings", { settings });
  } catch (e) {
    status(failureText(e), "err");
    return;
  }
  closeSettings();
  status("Instellingen opgeslagen.", "ok");
  load(true);
}

async function showKey() {
  const box = $("key-text");
  try {
    const info = await withPassphrase(() => invoke("key_info"));
    box.textContent = info.public_key + "\n" + info.fingerprint;
  } catch (e) {
    box.textContent = failureText(e);
  }
  box.hidden = false;
}

// ---- tooltip ------------------------------------------------------------------------------

function onMouseOver(ev) {
  const tip = $("tooltip");
  const target = ev.target instanceof Element ? ev.target.closest("[data-tip]") : null;
  if (!target) {
    tip.hidden = true;
    return;
  }
  tip.textContent = target.getAttribute("data-tip");
  tip.hidden = false;
  const r = target.getBoundingClientRect();
  const W = window.innerWidth;
  const H = window.innerHeight;
  const w = Math.min(260, W - 16);
  tip.style.left = Math.max(8, Math.min(r.left, W - w - 8)) + "px";
  const below = r.bottom + 6;
  tip.style.top = (below + 60 > H ? r.top - 6 - tip.getBoundingClientRect().height : below) + "px";
}

// ---- demonstration back end ------------------------------------------------------------

function demoInvoke(cmd, args) {
  const settings = () => ({
    server_url: "https://vault.example.nl/tavro",
    key_source: "agent",
    key_path: "/home/demo/.ssh/id_ed25519",
    agent_key: "",
    clear_seconds: 30,
  });
  const answers = {
    list: () => [
      { id: 1, name: "GitHub", username: "jvdberg", url: "https://github.com", updated_at: "2024-05-02T09:14:00Z" },
      { id: 2, name: "Bank", username: "j.vandenberg@example.nl", url: "https://mijn.bank.example.nl", updated_at: "2024-04-18T16:40:00Z" },
      { id: 3, name: "Webmail", username: "jan@example.nl", url: "https://mail.example.nl", updated_at: "2024-03-30T11:05:00Z" },
      { id: 4, name: "Wifi thuis", username: "admin", url: "", updated_at: "2024-02-11T20:22:00Z" },
      { id: 5, name: "Energieleverancier", username: "klant-48213", url: "https://energie.example.nl", updated_at: "2024-01-07T08:00:00Z" },
    ],
    copy: () => 30,
    create: () => {
      const name = args && args.entry && typeof args.entry.name === "string" && args.entry.name !== "" ? args.entry.name : "Nieuw";
      return { id: 6, name, username: "", url: "", updated_at: "" };
    },
    generate: () => "Vb7#qL2!xR9$mT4wKz8@pN3e",
    // The program's version, which the build writes into the page.
    get_settings: () => ({
      settings: settings(),
      config_file: "/home/demo/.config/tavro/config.json",
      version: document.documentElement.dataset.version,
    }),
    save_settings: settings,
    key_info: () => ({
      public_key: "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIH… demo@tavro",
      fingerprint: "SHA256:demo",
    }),
    hide: () => null,
    unlock: () => null,
  };
  const answer = answers[cmd];
  return new Promise((resolve) => setTimeout(() => resolve(answer ? answer() : undefined), 120));
}

// ---- wiring ---------------------------------------------------------------------------------

function onResultsClick(ev) {
  const li = ev.target.closest("li");
  if (!li) return;
  const index = rowIndex(li);
  if (index < 0) return;
  if (ev.target.closest(".copy")) {
    copy(shown[index]);
    return;
  }
  sel = index;
  render();
}

function onResultsDoubleClick(ev) {
  // The button's own two clicks have copied already.
  if (ev.target.closest(".copy")) return;
  const li = ev.target.closest("li");
  if (!li) return;
  const index = rowIndex(li);
  if (index >= 0) copy(shown[index]);
}

window.addEventListener("keydown", () => { dialogOpenAtKey = isOpen("modal"); }, true);
document.addEventListener("keydown", keepFocusInside);
document.addEventListener("keydown", onKeyDown);
document.addEventListener("mousedown", cancelAutoHide);
document.addEventListener("mouseover", onMouseOver);

$("q").addEventListener("input", () => {
  sel = 0;
  render();
});
$("results").addEventListener("click", onResultsClick);
$("results").parentElement.addEventListener("scroll", followScroll, { passive: true });
window.addEventListener("resize", followScroll);
$("results").addEventListener("dblclick", onResultsDoubleClick);
$("refresh").addEventListener("click", () => load(true));
$("open-settings").addEventListener("click", openSettings);
$("open-create").addEventListener("click", openCreate);

$("c-cancel").addEventListener("click", closeCreate);
$("c-save").addEventListener("click", saveCreate);
$("c-generate").addEventListener("click", generatePassword);
$("c-reveal").addEventListener("click", toggleReveal);

$("cancel-settings").addEventListener("click", closeSettings);
$("save-settings").addEventListener("click", saveSettings);
for (const radio of document.querySelectorAll('input[name="s-source"]')) {
  radio.addEventListener("change", syncSourceRows);
}
$("show-key").addEventListener("click", showKey);

// Without its subscription the page would no longer follow the tray menu.
function listenFailed(e) {
  status(failureText(e), "err");
}

if (T) {
  T.listen("tavro-open", () => {
    cancelAutoHide();
    setOpen("settings", false);
    hideCreate();
    focusTop();
    $("q").select();
    load(false);
  }).catch(listenFailed);
  T.listen("tavro-settings", () => {
    cancelAutoHide();
    hideCreate();
    focusTop();
    openSettings();
  }).catch(listenFailed);
  T.listen("tavro-new", () => {
    load(false);
    openCreate();
  }).catch(listenFailed);
}

$("q").focus();
load(false);

if (!T) {
  if (location.hash === "#settings") openSettings();
  else if (location.hash === "#new") openCreate();
}
