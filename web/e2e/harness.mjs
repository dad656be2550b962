// Starts `tarnwick --serve` on a temporary data folder and a headless Debian Chromium with a fresh
// profile, for the browser tests.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, isAbsolute, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before, test } from "node:test";
import { BROWSER_ARGS, SHARED_BROWSERS_ENV, chromium, chromiumPath, variantKey } from "./browsers.mjs";

export { chromiumPath };

const repo = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
const SERVING = /^tarnwick: serving at (http:\/\/127\.0\.0\.1:(\d+)\/\?token=([0-9A-Za-z_-]+))$/;
const START_TIMEOUT_MS = 30_000;

export function tarnwickBinary() {
  if (process.env.TARNWICK_BIN) return process.env.TARNWICK_BIN;
  const buildDir = process.env.TARNWICK_BUILD_DIR || "build";
  return join(isAbsolute(buildDir) ? buildDir : join(repo, buildDir), "programs", "tarnwick");
}

// Throws when the program is not built or chromium is missing: the browser tests never pass by
// testing nothing.
export function requireProgramAndBrowser() {
  const binary = tarnwickBinary();
  if (!existsSync(binary)) throw new Error(`${binary} is not built; run scripts/build first`);
  if (!existsSync(chromiumPath())) throw new Error(`${chromiumPath()} is missing; run scripts/deps first`);
}

// The running server: { url, origin, port, token, home, quorrel, stop() }, home and quorrel being
// its HOME and QUORREL_HOME. A missing program or browser, or a server that does not start, throws.
// Given `folders` ({ home, quorrel }), it runs on those and leaves them in place when it stops, so a
// test can start the program again on the same data.
// `npm run` puts the page's own tools (prettier among them) first on PATH; a program that must not
// find them is started with this PATH.
export const PATH_WITHOUT_NPM_TOOLS = (process.env.PATH ?? "")
  .split(":")
  .filter((dir) => !dir.includes("node_modules"))
  .join(":");

export async function startServer(folders = null) {
  requireProgramAndBrowser();
  const binary = tarnwickBinary();

  const home = folders?.home ?? (await mkdtemp(join(tmpdir(), "tarnwick-e2e-home-")));
  const quorrel = folders?.quorrel ?? (await mkdtemp(join(tmpdir(), "tarnwick-e2e-quorrel-")));
  const child = spawn(binary, ["--serve", "--port", "0", "--e2e-hooks"], {
    env: { ...process.env, HOME: home, QUORREL_HOME: quorrel, ...folders?.env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => {
    stderr += text;
    process.stderr.write(text);
  });
  // Only the folders made here: a caller that gave one keeps it (to start the program again on it). An
  // agent's home holds hundreds of megabytes of what the CLIs fetch and keep.
  const cleanUp = async () => {
    if (!folders?.home) await rm(home, { recursive: true, force: true });
    if (!folders?.quorrel) await rm(quorrel, { recursive: true, force: true });
  };

  const started = await new Promise((done) => {
    let stdout = "";
    const timer = setTimeout(() => done({ error: `no serving line within ${START_TIMEOUT_MS} ms` }), START_TIMEOUT_MS);
    child.stdout.setEncoding("utf8");
    child.stdout.on("data", (text) => {
      stdout += text;
      for (const line of stdout.split("\n")) {
        const m = SERVING.exec(line.trim());
        if (m) {
          clearTimeout(timer);
          done({ url: m[1], port: Number(m[2]), token: m[3] });
        }
      }
    });
    child.on("exit", (code, signal) => {
      clearTimeout(timer);
      done({ error: `tarnwick --serve exited (${signal ?? code}) without serving:\n${stderr}` });
    });
    child.on("error", (e) => {
      clearTimeout(timer);
      done({ error: `cannot start ${binary}: ${e.message}` });
    });
  });

  // A test process that ends in any way takes its server with it.
  const killNow = () => {
    if (child.exitCode === null && child.signalCode === null) child.kill("SIGKILL");
  };
  process.once("exit", killNow);

  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await exited;
      clearTimeout(timer);
    }
    await cleanUp();
  };

  if (started.error) {
    await stop();
    throw new Error(started.error);
  }
  // Once the process is gone, with every file it held: a killed program's lock on its data folder
  // outlives its listening socket by a moment.
  const exited = () =>
    child.exitCode !== null || child.signalCode !== null
      ? Promise.resolve()
      : new Promise((r) => child.once("exit", r));
  // What the program wrote to its standard error so far (its error log).
  const errors = () => stderr;
  return { ...started, origin: `http://127.0.0.1:${started.port}`, home, quorrel, stop, kill: killNow, exited, errors };
}

// Ends the test process after `ms` whatever is still pending (a page that never answers, a browser
// that hangs), killing the server first; the timer does not keep a finished run alive.
export function stopEverythingAfter(ms, server) {
  const timer = setTimeout(() => {
    process.stderr.write(`browser tests: still running after ${ms} ms; stopping them\n`);
    server?.kill?.();
    process.exit(1);
  }, ms);
  timer.unref();
}

// The contexts open now, so that a failed test can say what their pages showed.
const liveContexts = new Set();

// A headless Chromium context of the test file's own; stop() closes it. `args` adds switches of a test's
// own. Under scripts/run-e2e.mjs the context is a fresh one in the shared browser with those switches;
// a file run alone starts a browser with a profile of its own, removed when it stops.
// `own`: a browser of its own even where the run shares one (a test that pauses its page's process
// would pause the other files' pages that share it).
export async function startBrowser({ args = [], own = false } = {}) {
  const endpoint = own ? null : JSON.parse(process.env[SHARED_BROWSERS_ENV] || "{}")[variantKey(args)];
  let context;
  let stop;
  if (endpoint) {
    const browser = await chromium.connect(endpoint);
    context = await browser.newContext();
    stop = async () => {
      await context.close();
      await browser.close();
    };
  } else {
    const profile = await mkdtemp(join(tmpdir(), "tarnwick-e2e-chromium-"));
    context = await chromium.launchPersistentContext(profile, {
      executablePath: chromiumPath(),
      headless: true,
      args: [...BROWSER_ARGS, ...args],
    });
    stop = async () => {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    };
  }
  liveContexts.add(context);
  const close = stop;
  stop = async () => {
    liveContexts.delete(context);
    await close();
  };
  // Records every content-security violation of every page, before any page script runs.
  await context.addInitScript(() => {
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) =>
      window.__violations.push(`${e.violatedDirective} ${e.blockedURI}`),
    );
  });
  return { context, stop };
}

// Opens a window's page and waits for its root view; the page's command layer is then at window.__ipc.
export async function openWindow(context, url) {
  const page = await context.newPage();
  const response = await page.goto(url);
  await attachIpc(page);
  return { page, response };
}

// Waits for the page's root and puts the page's command layer at `window.__ipc`: its own module,
// preloaded by the boot page, so the same instance the views use. Again after every reload.
export async function attachIpc(page) {
  // A workbench window draws its first screen before its areas are loaded: the tests start on the
  // whole window.
  await page.waitForSelector('[data-tarnwick-root="settings"], [data-tarnwick-root="workbench"][data-areas]');
  await page.evaluate(async () => {
    const href = document.querySelector('link[rel="modulepreload"][href*="/assets/ipc-"]').getAttribute("href");
    window.__ipc = await import(href);
  });
}

// View › Settings… in `main` makes its settings window; under --serve `main` opens it as a tab of its
// own, on that window's label. Answers that tab's page.
export async function openSettingsWindow(context, main) {
  const opened = main.waitForResponse(
    (r) => r.url().includes("/__ipc/invoke") && r.request().postDataJSON()?.cmd === "window_open_settings",
  );
  const label = `settings-${await main.evaluate(() => document.querySelector("[data-label]")?.dataset.label ?? "main")}`;
  await main.locator(".tk-menubar [id^=menu-trigger-]", { hasText: /^View$/ }).click();
  await main.getByRole("menuitem", { name: "Settings…" }).click();
  const status = (await opened).status();
  if (status !== 200) throw new Error(`window_open_settings answered ${status}`);
  // The tab the click opened, or the one already open that it brought forward.
  const onLabel = () =>
    context.pages().find((p) => !p.isClosed() && new URL(p.url()).searchParams.get("label") === label);
  await until(async () => onLabel() !== undefined, `a tab on ${label}`);
  const page = onLabel();
  await attachIpc(page);
  return page;
}

// Opens the node `title` of the settings window's navigation `nav`: its toggle is read once the
// navigation has drawn it, so a node not drawn yet is never taken for one already open.
export async function expandSettingsNode(nav, title, timeoutMs = 60_000) {
  const expand = nav.getByRole("button", { name: `Expand ${title}`, exact: true });
  const collapse = nav.getByRole("button", { name: `Collapse ${title}`, exact: true });
  await expand.or(collapse).waitFor({ timeout: timeoutMs });
  if (await expand.count()) await expand.click();
}

// Answers the native folder picker with `folder()`: a headless page has no dialog of its own.
export async function answerFolderPicker(page, folder) {
  await page.route("**/__ipc/invoke", async (route) => {
    const body = route.request().postDataJSON();
    if (body?.cmd === "pick_folder") {
      await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify({ path: folder() }) });
    } else await route.continue();
  });
}

// Opens the picked folder from the welcome screen and creates a thread named `name` on its repository
// with the "standin" agent; the thread's row in the rail once it is there.
export async function openProjectWithThread(page, name, timeoutMs) {
  await page.getByRole("button", { name: "Open", exact: true }).click();
  return newStandinThread(page, name, timeoutMs);
}

// Creates the thread `name` (agent "standin") of the open project from the rail's New Thread
// dialog; answers its rail row once listed.
export async function newStandinThread(page, name, timeoutMs) {
  const rail = page.getByRole("complementary", { name: "Threads" });
  await rail.getByRole("button", { name: "New thread" }).click();
  const dialog = page.getByRole("dialog", { name: "New Thread" });
  await dialog.getByLabel("Name").fill(name);
  await dialog.getByLabel("Agent").selectOption("standin");
  await dialog.getByRole("radio").check();
  await dialog.getByRole("button", { name: "Create Thread" }).click();
  const row = rail.getByRole("row", { name });
  await row.waitFor({ timeout: timeoutMs });
  return row;
}

// Creates the thread `name` with the agent `agent` from the rail's New Thread dialog in a project
// that is its repository (the README's layout), on the project's own folder, which the dialog ticks
// by itself; answers the thread's rail row once listed and the dialog gone.
export async function newThreadOnProjectFolder(page, name, { agent = "quiet", timeoutMs = 20_000 } = {}) {
  const rail = page.getByRole("complementary", { name: "Threads" });
  await rail.getByRole("button", { name: "New thread" }).click();
  const dialog = page.getByRole("dialog", { name: "New Thread" });
  await dialog.getByLabel("Name").fill(name);
  await dialog.getByLabel("Agent").selectOption(agent);
  await until(() => dialog.getByRole("radio").first().isChecked(), "the project's folder ticked", timeoutMs);
  const create = dialog.getByRole("button", { name: "Create Thread" });
  await until(() => create.isEnabled(), "Create Thread enabled", timeoutMs);
  await create.click();
  const row = rail.getByRole("row", { name, exact: true });
  await row.waitFor({ timeout: timeoutMs });
  await dialog.waitFor({ state: "detached", timeout: timeoutMs });
  return row;
}

// Creates a thread of the opened project on one repository (agent "quiet"), then reloads the page
// so the rail and the views start with it; answers the created thread and its rail row once shown.
// Its session runs before the reload, so the page follows it: a session the page starts itself takes
// the focus into its terminal when it comes up, on a loaded machine after the test's next click, and
// the window's chords pressed then would go to the agent.
export async function createQuietThread(page, { name, projectId, repo }, timeoutMs) {
  const created = await page.evaluate((request) => window.__ipc.invoke("thread_create", request), {
    name,
    description: "",
    agentProfileId: "quiet",
    repos: [{ repo, role: "governed" }],
    projectId,
    branch: null,
  });
  // The page before the reload may have started it already.
  const refused = await page.evaluate(
    (threadId) =>
      window.__ipc.invoke("session_start", { threadId }).then(
        () => null,
        (e) => JSON.stringify(e),
      ),
    created.id,
  );
  if (refused !== null && !refused.includes("sessionExists")) throw new Error(`session_start: ${refused}`);
  await page.reload();
  await attachIpc(page);
  const row = page.getByRole("complementary", { name: "Threads" }).getByRole("row", { name });
  await row.waitFor({ timeout: timeoutMs });
  return { created, row };
}

// The server of one test file: started once, stopped by the file's own `after`. `it` declares a test
// with a time-out of its own (`testTimeoutMs`, or the one it names); the whole file is ended after
// `fileTimeoutMs`. A server that cannot start fails the file.
export async function serverForFile({ testTimeoutMs = 60_000, fileTimeoutMs = 10 * 60_000, env } = {}) {
  const server = await startServer(env ? { env } : null);
  stopEverythingAfter(fileTimeoutMs, server);
  const it = (name, fn, { timeoutMs = testTimeoutMs } = {}) => test(name, { timeout: timeoutMs }, reportingPages(fn));
  return { server, it };
}

// What each open page showed when a test failed, as its accessibility tree (cut short): a failure
// that only a loaded machine meets then says which state the page was in.
const SNAPSHOT_CHARS = 6_000;
export const reportingPages = (fn) => async (t) => {
  try {
    await fn(t);
  } catch (e) {
    await describePages(t);
    throw e;
  }
};

async function describePages(t) {
  for (const context of liveContexts)
    for (const page of context.pages()) {
      const shown = await page
        .locator("body")
        .ariaSnapshot({ timeout: 5_000 })
        .catch((e) => `(not read: ${e.message.split("\n")[0]})`);
      const cut = shown.length > SNAPSHOT_CHARS ? `${shown.slice(0, SNAPSHOT_CHARS)}\n…` : shown;
      // A line each: the reporter writes a diagnostic's line breaks as "\n".
      for (const line of [`page ${page.url()} showed:`, ...cut.split("\n")]) t.diagnostic(line);
    }
}

// One browser for the tests of the calling suite (call it inside `describe`): started before them,
// stopped after them together with the file's server. Its `context` is there once it has started.
export function browserForSuite(server, { timeoutMs = 60_000 } = {}) {
  const browser = { context: null, stop: null };
  before(
    async () => {
      const started = await startBrowser();
      browser.context = started.context;
      browser.stop = started.stop;
    },
    { timeout: timeoutMs },
  );
  after(
    async () => {
      await browser.stop?.();
      await server.stop?.();
    },
    { timeout: timeoutMs },
  );
  return browser;
}

// A command sent from outside any page, as the window "main", that fails the test when it is
// refused; answers the command's value.
export function serverCall(server) {
  return async (cmd, args = {}) => {
    const response = await fetch(`${server.origin}/__ipc/invoke`, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tarnwick-Token": server.token },
      body: JSON.stringify({ cmd, label: "main", args }),
    });
    const body = await response.json();
    if (!response.ok) throw new Error(`${cmd}: ${JSON.stringify(body)}`);
    return body;
  };
}

// A command through the page's own command layer that fails the test when it is refused; answers
// the command's value.
export function pageCall(page) {
  return async (cmd, args = {}) => {
    const answer = await page.evaluate(
      ([cmd, args]) =>
        window.__ipc.invoke(cmd, args).then(
          (value) => ({ value }),
          (error) => ({ error: JSON.stringify(error) }),
        ),
      [cmd, args],
    );
    if ("error" in answer) throw new Error(`${cmd}: ${answer.error}`);
    return answer.value;
  };
}

// Trusts `folder` through the page's command layer, as "Trust Folder" does: the repositories' own
// programs and the automatic fetch then run there.
export async function trustFolder(page, folder) {
  await page.evaluate((path) => window.__ipc.invoke("project_trust_set", { path, trusted: true }), folder);
}

// Whether a click at the element's centre reaches the element itself (or something inside it).
export const reachable = (locator) =>
  locator.evaluate((el) => {
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) return false;
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !!hit && (hit === el || el.contains(hit));
  });

// Waits until the keymap in force in `page` binds each of `chords` (written as the keymap writes them,
// "Ctrl+Alt+Shift+K"): a change of the keymap settings reaches the window's keys once resolved.
export async function chordsInForce(page, chords, timeoutMs = 20_000) {
  await page.waitForFunction(
    (chords) => chords.every((k) => window.__tarnwickKeys.keymap().chords.some(([c]) => c === k)),
    chords,
    { timeout: timeoutMs },
  );
}

// Waits until `check` answers true, asking every 100 ms; past the time it fails naming `what` and what
// `found` tells of the state it saw.
export async function until(check, what, timeoutMs = 20_000, found = async () => "") {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what} ${await found()}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The status and body a response of /__ipc/invoke stands for: an answer the program kept apart from
// its request (202 {"parked": ID}) is read from /__ipc/answer, as the page reads it. A body the browser
// no longer holds (its page was reloaded or closed before it was read), and a kept answer of a program
// stopped since, are `unread`: what they said is unknown.
export async function invokeAnswer(response) {
  let text;
  try {
    text = await response.text();
  } catch {
    return { status: response.status(), text: "", unread: true };
  }
  let parked = null;
  if (response.status() === 202) {
    try {
      parked = JSON.parse(text)?.parked ?? null;
    } catch {
      parked = null;
    }
  }
  if (typeof parked !== "number") return { status: response.status(), text };
  const url = new URL(`/__ipc/answer?id=${parked}`, response.url());
  const headers = { "X-Tarnwick-Token": response.request().headers()["x-tarnwick-token"] ?? "" };
  for (;;) {
    // A program stopped or killed since keeps nothing to read.
    const kept = await fetch(url, { headers }).catch(() => null);
    if (!kept) return { status: response.status(), text, unread: true };
    if (kept.status !== 204) return { status: kept.status, text: await kept.text() };
    await new Promise((r) => setTimeout(r, 20));
  }
}

// The same with the body read as JSON: `value` is null where it is not JSON (or was not read).
export async function invokeValue(response) {
  const { status, text, unread = false } = await invokeAnswer(response);
  let value = null;
  try {
    value = JSON.parse(text);
  } catch {
    // Not JSON: no value.
  }
  return { status, value, unread };
}

// Each command a response of /__ipc/invoke answered, with the status it would have had alone and its
// body: the calls the page sent together (`__calls`) one by one, a refused one as a 400.
export async function commandAnswers(response) {
  const body = response.request().postDataJSON();
  const { status, text, unread = false } = await invokeAnswer(response);
  if (body?.cmd !== "__calls" || status !== 200) return [{ cmd: body?.cmd, status, text, unread }];
  const answers = JSON.parse(text);
  return body.args.calls.map(({ cmd }, i) =>
    answers[i] && "ok" in answers[i]
      ? { cmd, status: 200, text: JSON.stringify(answers[i].ok) }
      : { cmd, status: 400, text: JSON.stringify({ error: answers[i]?.error }) },
  );
}

// Whether `response` answers the page's command `cmd` (with arguments that `args` takes, if given).
export function answersCommand(response, cmd, args = () => true) {
  return callsCommand(response.request(), cmd, args);
}

// Whether a request of the page is its call of `cmd` with arguments that `args` takes.
function callsCommand(request, cmd, args = () => true) {
  if (!request.url().includes("/__ipc/invoke")) return false;
  try {
    const body = request.postDataJSON();
    return body?.cmd === cmd && args(body.args ?? {});
  } catch {
    return false;
  }
}

// What the program answered to the page's next call of `cmd` (with arguments that `args` takes),
// which `act` makes: { ok, value }, the value null when the call was refused.
export async function answerTo(page, cmd, act, { args, timeoutMs = 20_000 } = {}) {
  const answered = page.waitForResponse((r) => answersCommand(r, cmd, args), { timeout: timeoutMs });
  await act();
  const { status, value } = await invokeValue(await answered);
  return status === 200 ? { ok: true, value } : { ok: false, value: null };
}

// Asks with `ask` until the page shows what `shown` waits for: a server still loading answers
// nothing at first, and the page may have put a late answer aside. Once the program has answered the
// page's call of `cmd` (with arguments that `args` takes) for the last asking and the page still
// shows nothing of it at the helper's next look, `again` undoes what that asking left and it is asked
// once more. `shown` reads what the page shows now rather than waiting for it: a look that waits on a
// missing element takes the locator's whole timeout, and the asking again would come looks later.
// A call the program parked (202 {"parked": ID}, an answer slower than the program holds a request)
// is answered only once the page has taken the kept answer: asked again before, the page would drop
// the answer on its way for the newer asking, every time the server takes as long. An asking after
// which the page sent no call at all (a hover the editor did not start) is asked again after
// `unsentLooks` looks times the askings so far.
export async function askUntilShown(
  page,
  { cmd, args, ask, again, shown, what, timeoutMs = 120_000, detail, unsentLooks = 20 },
) {
  let asked = 0;
  let answered = 0;
  let sent = 0;
  let looks = 0;
  let answeredAt = 0;
  let askedAt = 0;
  // The parked calls' ids, each with the asking it was made for; the kept answers taken (the page may
  // take one before its park is read here).
  const parked = new Map();
  const taken = new Set();
  const answer = (asking) => {
    answered = Math.max(answered, asking);
    answeredAt = looks;
  };
  const onResponse = async (response) => {
    const kept = /\/__ipc\/answer\?id=(\d+)/.exec(response.url());
    if (kept) {
      if (response.status() === 204) return;
      const id = Number(kept[1]);
      if (!parked.has(id)) return void taken.add(id);
      answer(parked.get(id));
      parked.delete(id);
      return;
    }
    if (!answersCommand(response, cmd, args)) return;
    const asking = asked;
    if (response.status() !== 202) return answer(asking);
    const id = await response
      .json()
      .then((body) => body?.parked)
      .catch(() => null);
    if (typeof id !== "number" || taken.delete(id)) return answer(asking);
    parked.set(id, asking);
  };
  const onRequest = (request) => {
    if (callsCommand(request, cmd, args)) sent = asked;
  };
  page.on("response", onResponse);
  page.on("request", onRequest);
  const askOnce = async () => {
    asked++;
    askedAt = looks;
    await ask();
  };
  try {
    await askOnce();
    await until(
      async () => {
        looks++;
        if (await shown()) return true;
        const unanswered = answered === asked && looks > answeredAt + 1;
        // Each asking that went unsent waits longer: a page too busy to send within the looks is not
        // cut off again and again.
        const unsent = sent < asked && looks > askedAt + unsentLooks * asked;
        if (unanswered || unsent) {
          await again?.();
          await askOnce();
        }
        return false;
      },
      what,
      timeoutMs,
      // How far the asking came, beside what the caller reads of the state: an asking with no answer
      // is one the page never sent or the program never answered.
      async () => `${(await detail?.()) ?? ""} (asked ${asked} times, the last sent ${sent}, ${answered} answered)`,
    );
  } finally {
    page.off("response", onResponse);
    page.off("request", onRequest);
  }
}

// Emits each [event, payload] of `events` through the program, then an event of the test's own, and
// resolves once the page has handled that one: its events come in order, so it has handled all of
// them by then.
export async function emitAndSettle(page, events) {
  await page.evaluate(async (events) => {
    const marker = `${Date.now()}-${Math.random()}`;
    let seen;
    const handled = new Promise((done) => (seen = done));
    const stop = await window.__ipc.listen("e2e_settled", (record) => record.payload === marker && seen());
    try {
      await Promise.all(events.map(([event, payload]) => window.__ipc.emit(event, payload)));
      await window.__ipc.emit("e2e_settled", marker);
      await handled;
    } finally {
      stop();
    }
  }, events);
}

// Moves the page's installed clock on by `stepMs` at each of the helper's polls until `done()`
// holds: a timer the page arms only once its state has come is met however late that state comes.
// `started()` stops the moving as soon as what the timer runs has begun.
export async function fastForwardUntil(page, { done, started = done, what, stepMs, timeoutMs = 20_000 }) {
  await until(
    async () => {
      if (await done()) return true;
      if (!(await started())) await page.clock.fastForward(stepMs);
      return false;
    },
    what,
    timeoutMs,
  );
}
