// What the editor's browser tests share: a project with one repository of `files`, a thread on it
// that the window shows, and Go to File as a person uses it.
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { mkdtemp, readFile, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { deflateSync } from "node:zlib";
import {
  answerFolderPicker,
  answersCommand,
  askUntilShown,
  createQuietThread,
  invokeValue,
  openWindow,
  pageCall,
  startBrowser,
  until,
} from "./harness.mjs";

export { until };
import { gitAt, installQuietAgent, makeProject } from "./fixtures.mjs";

// The tests' own language server (its script says what it answers), for the editor's browser tests.
export const STANDIN_LSP = fileURLToPath(new URL("../../tests/editor/lsp/standin_lsp.py", import.meta.url));

// An editorWindow's `onWindow` that sets the global `languageServers` setting to `servers`.
export const withLanguageServers = (servers) => async (page) => {
  await pageCall(page)("editor_settings_set", { scope: "global", key: "languageServers", value: servers });
};

// An editorWindow's `onWindow` that puts the tests' own server, answering by `script`, in gopls's place.
export const standinGopls = (script) =>
  withLanguageServers({ gopls: { command: "python3", args: [STANDIN_LSP, "--script", script] } });

// The folder of the tests' node servers' programs (npm's, not ones on PATH).
export const NODE_SERVERS = fileURLToPath(
  new URL("../../tests/editor/lsp/node-servers/node_modules/.bin/", import.meta.url),
);

// An editorWindow's `onWindow` that runs pyright from the tests' node servers.
export const pyrightFromTests = withLanguageServers({ pyright: { command: `${NODE_SERVERS}pyright-langserver` } });

// A hierarchy item of the file at `uri`: its whole line from 0 to 40, its name from `from` to `to`.
export const hierarchyItem = (uri, name, line, from, to) => ({
  name,
  kind: 23,
  uri,
  range: { start: { line, character: 0 }, end: { line, character: 40 } },
  selectionRange: { start: { line, character: from }, end: { line, character: to } },
});

// The script of a stand-in that answers its first three requests and holds every later one, logging
// to `log`, with what a window asks of a server among its capabilities (and `more`).
export const holdingScript = (log, more = {}) =>
  JSON.stringify({
    log,
    hold_after: 3,
    capabilities: {
      textDocumentSync: 1,
      hoverProvider: true,
      referencesProvider: true,
      codeLensProvider: {},
      documentLinkProvider: {},
      documentHighlightProvider: true,
      inlayHintProvider: true,
      semanticTokensProvider: { legend: { tokenTypes: ["function"], tokenModifiers: [] }, full: true },
      ...more,
    },
  });

// Every line the stand-in logged to `log` (none before it started).
export const standinLog = async (log) =>
  (await readFile(log, "utf8").catch(() => ""))
    .split("\n")
    .filter(Boolean)
    .map((l) => JSON.parse(l));

// The editor of the file `name` (a base name or a path's end).
export const editorNamed = (page, name) =>
  page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });

const git = gitAt("2024-03-01T12:00:00+00:00");

// Answers { browser, page, work, tree (the thread's worktree), threadId }. `onWindow(page)` runs
// once the window is open, before the project and its thread.
export async function editorWindow(server, { id, files, timeoutMs, onWindow, args }) {
  const browser = await startBrowser({ args });
  const work = await mkdtemp(join(tmpdir(), `tarnwick-${id}-`));
  return {
    browser,
    work,
    ...(await editorWindowIn(browser.context, server, work, { id, files, timeoutMs, onWindow })),
  };
}

// The same in a browser context of the caller's, the project made under `work`: answers { page, tree,
// threadId }. `agentPrompt`: what the thread's agent prints once started (none: nothing).
export async function editorWindowIn(context, server, work, { id, files, timeoutMs, onWindow, agentPrompt }) {
  await installQuietAgent(server, work, { prompt: agentPrompt });
  const project = join(work, "shop");
  const [app] = await makeProject(project, { id, name: "Shop", externals: ["app"], files, run: git });
  const { page } = await openWindow(context, server.url);
  await onWindow?.(page);
  await answerFolderPicker(page, () => project);
  await page.getByRole("button", { name: "Open", exact: true }).click();
  await page.getByRole("complementary", { name: "Threads" }).waitFor({ timeout: timeoutMs });
  const { created, row } = await createQuietThread(page, { name: "Edit Work", projectId: id, repo: app }, timeoutMs);
  await row.click();
  return { page, tree: created.roots[0].worktree, threadId: created.id };
}

// A run configuration of `root` that runs `script` with sh; `more` sets the other fields.
export const shellRunConfig = (id, root, script, more = {}) => ({
  id,
  name: id,
  kind: "program",
  command: "sh",
  args: ["-c", script],
  cwd: null,
  env: {},
  root,
  detected: false,
  isTest: false,
  allowParallel: false,
  ...more,
});

// Saves the thread's run configurations of `root` and has the Run widget read them again, as its More
// Actions menu does.
export async function saveRunConfigs(page, threadId, root, configs) {
  await pageCall(page)("runconfig_save", { threadId, root, configs, removedDetectedIds: [] });
  await page.getByRole("button", { name: "More Actions" }).click();
  await page.getByRole("menuitem", { name: "Reload Configurations" }).click();
}

// Presses `key` until `dialog` is there. A thread's agent terminal takes the focus when its session
// comes up, and a terminal keeps the keymap's chords for the program in it: the key is pressed again,
// out of the terminal.
export async function openByKey(page, key, dialog, timeoutMs = 30_000) {
  await until(
    async () => {
      if (await dialog.isVisible()) return true;
      await page.evaluate(() => {
        const at = document.activeElement;
        if (at instanceof HTMLElement && at.closest(".session-terminal, .terminal-pane")) at.blur();
      });
      await page.keyboard.press(key);
      return dialog.waitFor({ timeout: 2_000 }).then(
        () => true,
        () => false,
      );
    },
    `${key} to open its dialog`,
    timeoutMs,
  );
}

// Ctrl+Shift+N, the query typed, Enter on the first file that matches (`exact`: a click on the one so
// named).
export async function goToFile(page, query, { exact = false, timeoutMs } = {}) {
  const dialog = page.getByRole("dialog", { name: "Go to File" });
  await openByKey(page, "Control+Shift+N", dialog, timeoutMs);
  const field = dialog.getByLabel("File name or path");
  await field.fill(query);
  const option = exact ? dialog.getByRole("option", { name: query, exact: true }) : dialog.getByRole("option").first();
  await option.waitFor({ timeout: timeoutMs });
  // The list may still show an earlier query's files: Enter takes the first only once it is one of
  // this query's.
  const base = query.split("/").pop();
  if (!exact)
    await until(
      async () => ((await option.textContent().catch(() => "")) ?? "").includes(base),
      `Go to File to list ${query} first`,
      timeoutMs,
    );
  // Enter on the field itself: an editor still opening behind the dialog may have taken the focus.
  await (exact ? option.click() : field.press("Enter"));
  await dialog.waitFor({ state: "detached" });
}

// Waits until the project's UI state holds `threadId` as its active thread: a settings window
// works on that thread.
export async function activeThreadStored(server, projectId, threadId) {
  const state = join(server.quorrel, "ui-state", "projects", `${projectId}.json`);
  const active = async () => JSON.parse((await readFile(state, "utf8").catch(() => "")) || "{}").activeThread;
  await until(async () => (await active()) === threadId, "the active thread to be stored");
}

// Apply in a settings window, then waits until nothing is pending and nothing is being written (OK
// is disabled meanwhile) and no failure is shown.
export async function applySettings(settings) {
  const apply = settings.getByRole("button", { name: "Apply", exact: true });
  const ok = settings.getByRole("button", { name: "OK", exact: true });
  await apply.click();
  await until(async () => (await apply.isDisabled()) && !(await ok.isDisabled()), "the changes to be written");
  const status = await settings.locator(".tk-set-status").textContent();
  if (status !== "") throw new Error(`the settings were not all written: ${status}`);
}

export const exists = (p) =>
  stat(p).then(
    () => true,
    () => false,
  );

// The processes of program `name` (the base name they were started by) that `server` started: their
// environment carries its HOME.
export function processesOf(server, name) {
  let found = "";
  try {
    found = execFileSync("pgrep", ["-f", `^(\\S*/)?${name}( |$)`], { encoding: "utf8" });
  } catch {
    return [];
  }
  return found
    .split("\n")
    .map(Number)
    .filter((pid) => pid > 1)
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`HOME=${server.home}`);
      } catch {
        return false;
      }
    });
}

// A compilation database for clangd: each of `files` (relative to `tree`) compiled as C++17.
export async function writeCompileCommands(tree, files) {
  const entry = (file) => ({
    directory: tree,
    file: join(tree, file),
    arguments: ["c++", "-std=c++17", "-c", join(tree, file)],
  });
  await writeFile(join(tree, "compile_commands.json"), JSON.stringify(files.map(entry)));
}

// Waits until the servers' status widget says clangd is ready.
export async function clangdReady(page, timeoutMs = 120_000) {
  const status = page.locator(".lsp-status");
  await until(
    async () => /clangd: Ready/.test((await status.textContent()) ?? ""),
    "clangd ready",
    timeoutMs,
    async () => status.textContent(),
  );
}

// The active document's server `name` ready or busy, as the status bar's widget lists the servers of
// that document. A language request sent before then (right after its file opened, or its view was
// made again) finds no server ready for the document: the page only says so and asks nothing.
export async function documentServerReady(page, name, timeoutMs) {
  const status = page.locator(".lsp-status");
  const line = new RegExp(`^${name.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")} — (Ready|busy) \\(`, "m");
  const listed = async () => (await status.getAttribute("title", { timeout: 1_000 }).catch(() => null)) ?? "";
  await until(async () => line.test(await listed()), `${name} ready for the document`, timeoutMs, listed);
}

// The same, and the server `name` of the thread ready by its own record, not only busy.
export async function serverReadyFor(page, threadId, name, timeoutMs) {
  await documentServerReady(page, name, timeoutMs);
  const record = async () => (await pageCall(page)("lsp_servers", { threadId })).find((s) => s.name === name);
  await until(
    async () => (await record())?.status === "ready",
    `${name} ready`,
    timeoutMs,
    async () => JSON.stringify(await record()),
  );
}

// The language-server status item's tooltip, read anew on pointing at the item: the page then reads
// the servers again, and a busy one's message tells how long its progress has run by then.
export async function serverStatusTooltip(page) {
  const item = page.locator(".lsp-status");
  await page.mouse.move(0, 0);
  await item.hover();
  return (await item.getAttribute("title")) ?? "";
}

// Types `typed` at the caret of `editor` until the page shows what `shown` waits for. Its last
// letter is typed with the list closed, which asks the server (an open list may only filter what it
// has), and typed again while the answers to it show nothing; the answers taken are those asked at
// the end of `typed`, not for the letters before it.
export async function completeUntil(page, editor, { typed, shown, what, timeoutMs, detail }) {
  const before = (await editor.locator(".cm-activeLine").textContent()) ?? "";
  const end = before.length + typed.length;
  await page.keyboard.type(typed.slice(0, -1));
  await askUntilShown(page, {
    cmd: "lsp_completion",
    args: (args) => args.pos?.character === end,
    ask: async () => {
      await page.keyboard.press("Escape");
      await page.keyboard.type(typed.at(-1));
    },
    again: () => page.keyboard.press("Backspace"),
    shown,
    what,
    timeoutMs,
    detail,
  });
}

// Call it before the change: resolves once the page has read the editor settings again with `key`'s
// value taking `holds`, and every other read that the change set off is answered too (its readers
// ask at once, each on its own): what the page does next follows the change.
export async function settingRead(page, key, holds) {
  const reads = new Set();
  let seen = false;
  const started = (request) => {
    if (request.url().includes("/__ipc/invoke") && request.postDataJSON()?.cmd === "editor_settings_get")
      reads.add(request);
  };
  const ended = (request) => reads.delete(request);
  const answered = async (response) => {
    if (!answersCommand(response, "editor_settings_get")) return;
    // A slow answer comes kept apart from its request (202 {"parked": ID}).
    const { status, value } = await invokeValue(response);
    const settings = (status === 200 && value?.settings) || {};
    const nested = key.split(".").reduce((node, part) => node?.[part], settings);
    if (holds(settings[key] ?? nested)) seen = true;
  };
  page.on("request", started);
  page.on("requestfinished", ended);
  page.on("requestfailed", ended);
  page.on("response", answered);
  return async () => {
    try {
      await until(async () => seen && reads.size === 0, `the settings read with ${key}`);
    } finally {
      page.off("request", started);
      page.off("requestfinished", ended);
      page.off("requestfailed", ended);
      page.off("response", answered);
    }
  };
}

// A 3×2 PNG of one colour.
export function png() {
  const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
  const crc = (buf) => {
    let c = 0xffffffff;
    for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
  };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
    const sum = Buffer.alloc(4);
    sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(3, 0);
  header.writeUInt32BE(2, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.from([0, 200, 40, 40, 200, 40, 40, 200, 40, 40]);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(Buffer.concat([row, row]))),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Clicks `line` (an editor line) until the caret stands in it: a click that lands while the lines
// are drawn again (an unfold, highlighting arriving) can put the caret in another one.
export async function clickIntoLine(line, timeoutMs) {
  await until(
    async () => {
      await line.click();
      return line.evaluate((el) => {
        const at = document.getSelection()?.focusNode;
        return !!at && el.contains(at);
      });
    },
    "the caret in the clicked line",
    timeoutMs,
  );
}

// The middle of `word`'s own text in `line`, where a pointer lands on it (the line brought into view
// first: a tool window opened below may cover it), or null while it is not there or is covered. A text
// locator is no help before the highlighting reaches the line: the word is then no element of its
// own, and the locator's box is the whole line, whose middle may lie past the text's end.
async function wordPoint(line, whole) {
  await line.scrollIntoViewIfNeeded();
  return line.evaluate((el, whole) => {
    const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const found = new RegExp(whole).exec(node.data);
      if (!found) continue;
      const range = document.createRange();
      range.setStart(node, found.index);
      range.setEnd(node, found.index + found[0].length);
      const box = range.getBoundingClientRect();
      const x = box.left + box.width / 2;
      const y = box.top + box.height / 2;
      if (el.contains(document.elementFromPoint(x, y))) return { x, y };
      // Covered, by the sticky lines over a short editor scrolled to its end say, which no scroll into
      // view moves: the line goes to the middle of its scroller for the next try.
      const scroller = el.closest(".cm-scroller");
      if (scroller) {
        const frame = scroller.getBoundingClientRect();
        const line = el.getBoundingClientRect();
        scroller.scrollTop += line.top + line.height / 2 - (frame.top + frame.height / 2);
      }
      return null;
    }
    return null;
  }, whole);
}

// The word alone, not a part of a longer one.
const wholeWord = (word) => `(?<![\\w$])${word.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}(?![\\w$])`;

// Moves the pointer onto `word` in `line`; false when the word is not where a pointer reaches it.
export async function hoverWordIn(line, word) {
  const at = await wordPoint(line, wholeWord(word));
  if (at) await line.page().mouse.move(at.x, at.y);
  return at !== null;
}

// Hovers over `word` in `line` until `tip` (a locator of the tooltip meant) shows, the pointer taken
// out of the editor before each try: an answer later than the request may wait is never shown, so
// the hover is asked again.
export async function hoverWordUntil(line, word, tip, what, timeoutMs, report) {
  const page = line.page();
  await until(
    async () => {
      await page.mouse.move(0, 0);
      if (!(await hoverWordIn(line, word))) return false;
      return tip
        .first()
        .waitFor({ timeout: 5_000 })
        .then(
          () => true,
          () => false,
        );
    },
    what,
    timeoutMs,
    report,
  );
}

// Clicks the word `word` in the editor line `line` (a locator) at its own place until the caret
// stands within it.
export async function clickWordIn(line, word, timeoutMs) {
  const page = line.page();
  const whole = wholeWord(word);
  const caret = () =>
    line.evaluate((el, whole) => {
      const view = el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view;
      const head = view.state.selection.main.head;
      const text = view.state.doc.lineAt(head);
      const offset = head - text.from;
      // In this line, not in the same word on another one.
      const here = view.state.doc.lineAt(view.posAtDOM(el)).from === text.from;
      const within = [...text.text.matchAll(new RegExp(whole, "g"))].some(
        (m) => here && offset >= m.index && offset <= m.index + m[0].length,
      );
      return { within, line: text.number, offset, text: text.text, focused: view.hasFocus };
    }, whole);
  await until(
    async () => {
      const at = await wordPoint(line, whole);
      if (!at) return false;
      await page.mouse.click(at.x, at.y);
      return (await caret()).within;
    },
    `the caret in ${word}`,
    timeoutMs,
    async () => JSON.stringify(await caret()),
  );
}

// Types " saved" at the end of `editor`'s first line, saves by Ctrl+S and waits until `file` (a path
// in `tree`) holds `saved` on disk.
export async function typeSavedAndSave(page, editor, tree, file, saved, timeoutMs) {
  await editor.locator(".cm-line").first().click();
  await page.keyboard.press("End");
  await page.keyboard.type(" saved");
  await page.keyboard.press("Control+s");
  const onDisk = () => readFile(join(tree, file), "utf8");
  await until(async () => (await onDisk()) === saved, "the save to land", timeoutMs, onDisk);
}

// The document's text as the view of `editor` (its textbox) holds it, tabs as tabs.
export const editorText = (editor) =>
  editor.evaluate((el) => el.closest(".cm-editor").querySelector(".cm-content").cmTile.root.view.state.doc.toString());

// Holds the page's calls of the command `cmd` until `release`; `asked` settles with the first one.
export async function holdCalls(page, cmd) {
  let release;
  const held = new Promise((resolve) => (release = resolve));
  let asked;
  const first = new Promise((resolve) => (asked = resolve));
  const handler = async (route) => {
    if (route.request().postDataJSON()?.cmd !== cmd) return route.fallback();
    asked();
    await held;
    await route.fallback();
  };
  await page.route("**/__ipc/invoke", handler);
  return {
    asked: first,
    release: async () => {
      release();
      await page.unroute("**/__ipc/invoke", handler);
    },
  };
}
