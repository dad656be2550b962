// The run sessions of each thread: starting a configuration (its before-launch tasks, the question
// when it may not run twice, the tab it reuses), its output by generation, stopping, input, and the
// exit the back end reports.
import { dropped } from "../floor/drops";
import { logFailure, notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { channelTextBytes, errorKind, errorText, onStreamReopened } from "../ipc";
import { CREDIT_WINDOW, nextFrame, OutputFeed } from "../floor/outputFeed";
import { Store } from "../state";
import { threadsState } from "../threads/store";
import { saveAllOfThread } from "../editor/area";
import {
  onRunConfigExited,
  runConfigCloseStdin,
  runConfigOutputCredit,
  runConfigResize,
  runConfigStart,
  runConfigStdin,
  runConfigStop,
  type RunExited,
} from "./api";
import { ConsoleModel, TerminalBuffer, terminalText, type OutputChunk } from "./console";
import type { RunConfig } from "./record";
import { runConfigs, runningIds } from "./store";
import { startOnceTrusted } from "./trust";

type SessionStatus = "starting" | "running" | "finished" | "failed";

export interface RunSession {
  id: string;
  threadId: string;
  config: RunConfig;
  runId: number | null;
  status: SessionStatus;
  exitCode: number | null;
  startedAt: number;
  endedAt: number | null;
  stdinClosed: boolean;
  stopped: boolean;
  terminal: boolean;
}

interface SessionsState {
  sessions: RunSession[];
  // The active session of each thread.
  active: Record<string, string>;
}

export const runSessions = new Store<SessionsState>({ sessions: [], active: {} });

// The Run tool window: shown, and bumped when a start asks it to take the focus.
export const runWindow = new Store<{ shown: boolean; focus: number }>({ shown: false, focus: 0 });

function showRunWindow(focus = false): void {
  runWindow.update((w) => ({ shown: true, focus: focus ? w.focus + 1 : w.focus }));
}

// The Build window's part in a start: its before-launch task, set by the build store.
interface BuildTask {
  run(threadId: string): Promise<string | null>;
}
let buildTask: BuildTask | null = null;
export function setBuildTask(task: BuildTask): void {
  buildTask = task;
}

// A question the window asks before going on; the dialog answers it.
interface RunQuestion {
  title: string;
  message: string;
  confirm: string;
  danger: boolean;
  answer(ok: boolean): void;
}
export const runQuestion = new Store<RunQuestion | null>(null);

function ask(q: Omit<RunQuestion, "answer">): Promise<boolean> {
  return new Promise((resolve) => {
    runQuestion.get()?.answer(false);
    runQuestion.set({
      ...q,
      answer: (ok) => {
        runQuestion.set(null);
        resolve(ok);
      },
    });
  });
}

interface Output {
  generation: number;
  console: ConsoleModel;
  queue: OutputChunk[];
  flush: { cancel(): void } | null;
  input: string;
  // A terminal session's output as it was written into its view, kept for a view mounted later.
  terminal: TerminalBuffer;
  // A terminal session's output on its way into its view: joined into large pieces, a piece at a
  // time, its credit granted to the back end as the view takes it in.
  feed: OutputFeed;
  // The xterm.js view of a terminal session while it is mounted.
  view: TerminalSink | null;
  // The run whose output the feed grants credit for, once it follows it.
  creditRun: number | null;
  size: { cols: number; rows: number } | null;
  stopRequested: boolean;
  onExit: ((session: RunSession) => void) | null;
  drainWaiters: Array<() => void>;
  // The characters in the queue.
  queued: number;
}

interface TerminalSink {
  write(data: string | Uint8Array, parsed: () => void): void;
}

const outputs = new Map<string, Output>();
// Exits that came before their start's answer, by run id.
const earlyExits = new Map<number, RunExited>();
let counter = 0;
let generations = 0;

// Bumped when a console's lines change.
export const consoleTick = new Store(0);

const EXIT_DELAY_MS = 30;
// The back end's window of a run's output (run_credit_window): four times a terminal's.
const RUN_CREDIT_WINDOW = 4 * CREDIT_WINDOW;
const HIDDEN_FLUSH_MS = 100;
const END_WAIT_MS = 10_000;

export function isRunning(s: RunSession): boolean {
  return s.status === "starting" || s.status === "running";
}

function sessionById(id: string): RunSession | undefined {
  return runSessions.get().sessions.find((s) => s.id === id);
}

export function outputOf(id: string): Output | undefined {
  return outputs.get(id);
}

export function threadSessions(threadId: string | null): RunSession[] {
  return threadId ? runSessions.get().sessions.filter((s) => s.threadId === threadId) : [];
}

export function activeSession(threadId: string | null): RunSession | null {
  if (!threadId) return null;
  const list = threadSessions(threadId);
  const id = runSessions.get().active[threadId];
  return list.find((s) => s.id === id) ?? list[list.length - 1] ?? null;
}

export function setActiveSession(threadId: string, id: string): void {
  runSessions.update((st) => ({ ...st, active: { ...st.active, [threadId]: id } }));
}

function patch(id: string, change: Partial<RunSession>): void {
  runSessions.update((st) => ({
    ...st,
    sessions: st.sessions.map((s) => (s.id === id ? { ...s, ...change } : s)),
  }));
}

// What the run widget shows: the configurations running in the active thread.
function publishRunning(): void {
  const thread = threadsState.get().active;
  const ids = new Set(
    threadSessions(thread)
      .filter(isRunning)
      .map((s) => s.config.id),
  );
  const before = runningIds.get();
  if (ids.size === before.size && [...ids].every((id) => before.has(id))) return;
  runningIds.set(ids);
}
runSessions.subscribe(publishRunning);
threadsState.subscribe(publishRunning);

function activeThreadId(): string | null {
  return threadsState.get().active;
}

function configById(id: string): RunConfig | undefined {
  return runConfigs.get().configs.find((c) => c.id === id);
}

// Output flushing: once per frame while shown, every 100 ms while the page is hidden.
function scheduleFlush(id: string, out: Output): void {
  if (out.flush) return;
  const run = () => {
    out.flush = null;
    flushNow(id);
  };
  if (typeof document !== "undefined" && document.visibilityState === "hidden") {
    const t = setTimeout(run, HIDDEN_FLUSH_MS);
    out.flush = { cancel: () => clearTimeout(t) };
  } else {
    const f = requestAnimationFrame(run);
    out.flush = { cancel: () => cancelAnimationFrame(f) };
  }
}

// A flush applies queued output for at most this long; the rest waits for the next frame, so a
// flood never holds the page's thread.
const FLUSH_BUDGET_MS = 8;
// The most output text waiting for the console.
const QUEUE_LIMIT = 2_000_000;

function flushNow(id: string): void {
  const out = outputs.get(id);
  if (!out) return;
  out.flush?.cancel();
  out.flush = null;
  if (out.queue.length === 0) return drained(out);
  const began = performance.now();
  let taken = 0;
  while (taken < out.queue.length) {
    out.queued -= out.queue[taken].text.length;
    out.console.append(out.queue[taken++]);
    if (performance.now() - began >= FLUSH_BUDGET_MS) break;
  }
  out.queue.splice(0, taken);
  consoleTick.set(consoleTick.get() + 1);
  if (out.queue.length > 0) scheduleFlush(id, out);
  else drained(out);
}

function drained(out: Output): void {
  const waiting = out.drainWaiters;
  out.drainWaiters = [];
  for (const w of waiting) w();
}

// Resolves once everything queued has reached the console.
function drain(id: string): Promise<void> {
  const out = outputs.get(id);
  if (!out || out.queue.length === 0) return Promise.resolve();
  return new Promise((resolve) => {
    out.drainWaiters.push(resolve);
    scheduleFlush(id, out);
  });
}

if (typeof document !== "undefined") {
  document.addEventListener("visibilitychange", () => {
    for (const [id, out] of outputs) {
      if (!out.flush) continue;
      out.flush.cancel();
      out.flush = null;
      scheduleFlush(id, out);
    }
  });
}

// Puts a chunk into a session's output, in its console or its terminal.
function appendOutput(id: string, chunk: OutputChunk, terminal = sessionById(id)?.terminal ?? false): void {
  const out = outputs.get(id);
  if (!out) return;
  if (terminal) {
    // A program's own output goes to xterm as the bytes it came in.
    const bytes = chunk.kind === "stdout" ? channelTextBytes(chunk) : null;
    if (bytes) out.feed.push(bytes.bytes, bytes.units);
    else out.feed.push(terminalText(chunk));
    return;
  }
  out.queue.push(chunk);
  out.queued += chunk.text.length;
  // A flood faster than the console takes it: the oldest waiting output goes, counted as discarded
  // lines, so the page's memory stays bounded.
  while (out.queued > QUEUE_LIMIT && out.queue.length > 1) {
    const old = out.queue.shift()!;
    out.queued -= old.text.length;
    out.console.discard(countLines(old.text));
  }
  scheduleFlush(id, out);
}

function countLines(s: string): number {
  let n = 0;
  for (let i = s.indexOf("\n"); i >= 0; i = s.indexOf("\n", i + 1)) n++;
  return n;
}

function newOutput(onExit: Output["onExit"]): Output {
  const out: Output = {
    generation: ++generations,
    console: new ConsoleModel(),
    queue: [],
    flush: null,
    input: "",
    terminal: new TerminalBuffer(),
    feed: new OutputFeed(
      {
        write: (data, parsed, units) => {
          if (typeof data === "string") out.terminal.push(data);
          else out.terminal.push(data, units);
          // Without a view it is taken in at once: a view mounted later draws it from the kept output.
          if (out.view) out.view.write(data, parsed);
          else parsed();
        },
        grant: (units, leave) => grantCredit(out, units, leave),
        schedule: nextFrame,
        // What it dropped is gone (the page keeps a run's output only as it writes it): a line says so
        // where it was, and the terminal follows again.
        behind: () => {
          out.feed.push(`\r\n\x1b[2m${text("term.outputLost")}\x1b[0m\r\n`);
          if (out.creditRun !== null) out.feed.follow();
        },
      },
      RUN_CREDIT_WINDOW,
    ),
    view: null,
    creditRun: null,
    size: null,
    stopRequested: false,
    onExit,
    drainWaiters: [],
    queued: 0,
  };
  return out;
}

// What came before the feed follows its run is not owed.
function grantCredit(out: Output, units: number, leave?: boolean): void {
  if (out.creditRun === null) return;
  runConfigOutputCredit(out.creditRun, units, leave).catch((e: unknown) => {
    // An ended run owes nothing.
    if (errorKind(e) !== "runNotFound") logFailure("a run's terminal could not grant credit", e);
  });
}

// The terminal follows its run's output: the back end sends no more than the view can draw.
function followRun(out: Output, runId: number): void {
  out.creditRun = runId;
  out.feed.follow();
}

// What a dropped event stream held never comes, nor its credit: the back end counts afresh.
onStreamReopened(() => {
  for (const out of outputs.values()) if (out.creditRun !== null) out.feed.follow();
});

function waitEnded(ids: readonly string[], ms = END_WAIT_MS): Promise<void> {
  const done = () => ids.every((id) => !sessionById(id) || !isRunning(sessionById(id)!));
  if (done()) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(finish, ms);
    const off = runSessions.subscribe(() => {
      if (done()) finish();
    });
    function finish() {
      clearTimeout(timer);
      off();
      resolve();
    }
  });
}

interface StartOptions {
  threadId?: string;
  // The tab to start in (a rerun).
  reuse?: string;
  // Show the tool window (true), keep it as it is (false), or as the configuration says (absent).
  show?: boolean;
  // The configurations already starting in this chain of before-launch tasks.
  chain?: readonly string[];
  onExit?: (session: RunSession) => void;
}

function flattenCompound(config: RunConfig, seen: Set<string>): RunConfig[] {
  const out: RunConfig[] = [];
  for (const id of config.compound ?? []) {
    if (seen.has(id)) continue;
    seen.add(id);
    const member = configById(id);
    if (!member) continue;
    if (member.compound?.length) out.push(...flattenCompound(member, seen));
    else out.push(member);
  }
  return out;
}

// Starts a configuration; answers the session it runs in, or null when nothing started.
export async function startConfig(config: RunConfig, opts: StartOptions = {}): Promise<string | null> {
  const threadId = opts.threadId ?? activeThreadId();
  if (!threadId) {
    notifyWindow({ level: "error", group: "run", key: "run.noThread", title: text("run.notify.noThread") });
    return null;
  }
  const chain = [...(opts.chain ?? []), config.id];
  if (!(await beforeLaunch(config, threadId, chain))) return null;
  if (config.compound?.length) {
    for (const member of flattenCompound(config, new Set([config.id])))
      await startOne(member, { ...opts, threadId, chain, reuse: undefined, onExit: undefined });
    return null;
  }
  return startOne(config, { ...opts, threadId, chain });
}

async function startOne(config: RunConfig, opts: StartOptions & { threadId: string }): Promise<string | null> {
  const { threadId } = opts;
  if (opts.chain && opts.chain[opts.chain.length - 1] !== config.id) {
    if (!(await beforeLaunch(config, threadId, [...opts.chain, config.id]))) return null;
  }
  const restarting = opts.reuse ? sessionById(opts.reuse) : undefined;
  const others = threadSessions(threadId).filter(
    (s) => s.config.id === config.id && isRunning(s) && s.id !== restarting?.id,
  );
  const toStop = [...others];
  if (restarting && isRunning(restarting)) toStop.push(restarting);
  if (!config.allowParallel && toStop.length > 0) {
    const ok = await ask({
      title: text("run.confirm.runningTitle", { name: config.name }),
      message:
        toStop.length === 1
          ? text("run.confirm.notParallelOne", { name: config.name })
          : text("run.confirm.notParallelMany", { name: config.name, count: toStop.length }),
      confirm: text("run.confirm.stopAndRerun"),
      danger: false,
    });
    if (!ok) return null;
  }
  const stopping = config.allowParallel ? toStop.filter((s) => s.id === restarting?.id) : toStop;
  await Promise.all(stopping.map((s) => stopSession(s.id)));
  await waitEnded(stopping.map((s) => s.id));
  const reuse =
    restarting ??
    stopping.find((s) => sessionById(s.id)) ??
    threadSessions(threadId).find((s) => s.config.id === config.id && !isRunning(s));
  await saveAllOfThread(threadId).catch(dropped("the thread's files could not be saved before the run"));

  const terminal = !config.isTest && config.emulateTerminal === true;
  const now = Date.now();
  let id: string;
  const out = newOutput(opts.onExit ?? null);
  const fresh: Omit<RunSession, "id"> = {
    threadId,
    config,
    runId: null,
    status: "starting",
    exitCode: null,
    startedAt: now,
    endedAt: null,
    stdinClosed: false,
    stopped: false,
    terminal,
  };
  if (reuse && sessionById(reuse.id)) {
    id = reuse.id;
    const old = outputs.get(id);
    old?.flush?.cancel();
    old?.feed.stop();
    if (old) drained(old);
    out.size = old?.size ?? null;
    outputs.set(id, out);
    patch(id, fresh);
    setActiveSession(threadId, id);
  } else {
    id = `run${++counter}`;
    outputs.set(id, out);
    runSessions.update((st) => ({
      sessions: [...st.sessions, { id, ...fresh }],
      active: { ...st.active, [threadId]: id },
    }));
  }
  consoleTick.set(consoleTick.get() + 1);
  if (config.focusToolWindow) showRunWindow(true);
  else if (opts.show === true || (opts.show === undefined && config.openToolWindow !== false)) showRunWindow();

  const generation = out.generation;
  const current = () => outputs.get(id)?.generation === generation;
  try {
    const started = await startOnceTrusted(() =>
      runConfigStart(threadId, config, (chunk) => {
        // Output that came as bytes is taken as it is: reading its text would decode it.
        const output = chunk && (channelTextBytes(chunk) !== null || typeof chunk.text === "string");
        if (current() && output) appendOutput(id, chunk, terminal);
      }),
    );
    if (!current()) {
      void runConfigStop(started.id).catch(dropped("the stop of a run whose view is gone"));
      return id;
    }
    patch(id, { runId: started.id, status: "running", terminal: terminal && started.pty });
    if (terminal && started.pty) followRun(out, started.id);
    if (started.pty && out.size)
      void runConfigResize(started.id, out.size.cols, out.size.rows).catch(dropped("the size of a run's terminal"));
    const early = earlyExits.get(started.id);
    if (early) {
      earlyExits.delete(started.id);
      exited(early);
    } else if (out.stopRequested) {
      out.stopRequested = false;
      await stopSession(id);
    }
  } catch (e) {
    if (!current()) return id;
    const message = errorText(e);
    appendOutput(id, { kind: "stderr", text: `${text("run.error.running", { name: config.name, message })}\n` }, false);
    patch(id, { status: "failed", endedAt: Date.now() });
    notifyWindow({
      level: "error",
      group: "run",
      key: `run-error-${id}`,
      title: text("run.notify.errorRunning", { name: config.name }),
      body: message,
    });
    callExit(id);
  }
  return id;
}

async function beforeLaunch(config: RunConfig, threadId: string, chain: readonly string[]): Promise<boolean> {
  for (const task of config.beforeLaunch ?? []) {
    let taskName = String(task.kind);
    let error: string | null;
    try {
      if (task.kind === "build") {
        taskName = text("run.beforeLaunch.buildProject");
        error = buildTask ? await buildTask.run(threadId) : text("run.beforeLaunch.buildUnavailable");
      } else if (task.kind === "run") {
        const target = task.target ? configById(task.target) : undefined;
        taskName = text("run.beforeLaunch.runNamed", { name: target?.name ?? task.target ?? "" });
        if (task.target && chain.includes(task.target)) error = text("run.beforeLaunch.cycle");
        else if (!target) error = text("run.beforeLaunch.missing", { target: task.target ?? "" });
        else error = await runTask(target, threadId, chain);
      } else {
        error = text("run.beforeLaunch.unknown", { kind: String(task.kind) });
      }
    } catch (e) {
      error = errorText(e);
    }
    if (error !== null) {
      notifyWindow({
        level: "error",
        group: "run",
        key: `run-before-launch-${config.id}`,
        title: text("run.beforeLaunch.notStarted", { name: config.name }),
        body: text("run.beforeLaunch.body", { task: taskName, error }),
      });
      return false;
    }
  }
  return true;
}

// A "run" task: the target started as part of the chain, its end awaited.
function runTask(target: RunConfig, threadId: string, chain: readonly string[]): Promise<string | null> {
  const failed = text("run.beforeLaunch.failed", { name: target.name });
  return new Promise((resolve) => {
    startConfig(target, {
      threadId,
      chain,
      onExit: (s) => resolve(s.status === "finished" && s.exitCode === 0 && !s.stopped ? null : failed),
    }).then(
      (id) => {
        if (id === null) resolve(failed);
      },
      () => resolve(failed),
    );
  });
}

function callExit(id: string): void {
  const out = outputs.get(id);
  const s = sessionById(id);
  const listener = out?.onExit;
  if (!out || !s || !listener) return;
  out.onExit = null;
  try {
    listener(s);
  } catch (e) {
    logFailure("a run's exit listener failed", e);
  }
}

function exited(exit: RunExited): void {
  const s = runSessions.get().sessions.find((x) => x.runId === exit.runId);
  if (!s) {
    earlyExits.set(exit.runId, exit);
    // Exits of runs no session waits for are not kept for ever.
    if (earlyExits.size > 200) earlyExits.delete(earlyExits.keys().next().value!);
    return;
  }
  const generation = outputs.get(s.id)?.generation;
  setTimeout(async () => {
    if (outputs.get(s.id)?.generation !== generation) return;
    await drain(s.id);
    if (outputs.get(s.id)?.generation !== generation) return;
    const stopped = exit.stopped || (sessionById(s.id)?.stopped ?? false);
    patch(s.id, { status: "finished", exitCode: exit.code, endedAt: Date.now(), stopped });
    if (!stopped && exit.code !== 0 && exit.code !== null && !runWindow.get().shown) {
      notifyWindow({
        level: "error",
        group: "run",
        key: `run-exit-${s.id}`,
        title: text("run.notify.exited", { name: s.config.name, code: exit.code }),
        actions: [
          {
            label: text("run.notify.show"),
            run: () => {
              setActiveSession(s.threadId, s.id);
              showRunWindow();
            },
          },
          { label: text("run.action.rerun"), run: () => void rerunSession(s.id) },
        ],
      });
    }
    callExit(s.id);
  }, EXIT_DELAY_MS);
}

export async function stopSession(id: string): Promise<void> {
  const s = sessionById(id);
  const out = outputs.get(id);
  if (!s || !out) return;
  if (s.status === "starting" && s.runId === null) {
    out.stopRequested = true;
    return;
  }
  if (s.status !== "running" || s.runId === null) return;
  patch(id, { stopped: true });
  try {
    await runConfigStop(s.runId);
  } catch (e) {
    notifyWindow({
      level: "error",
      group: "run",
      key: `run-stop-${id}`,
      title: text("run.notify.cannotStop"),
      body: errorText(e),
    });
  }
}

export function rerunSession(id: string): Promise<string | null> {
  const s = sessionById(id);
  if (!s) return Promise.resolve(null);
  return startConfig(configById(s.config.id) ?? s.config, { threadId: s.threadId, reuse: id, show: true });
}

export async function closeSession(id: string): Promise<void> {
  const s = sessionById(id);
  if (!s) return;
  if (isRunning(s)) {
    const ok = await ask({
      title: text("run.confirm.runningTitle", { name: s.config.name }),
      message: text("run.confirm.terminate", { name: s.config.name }),
      confirm: text("run.confirm.terminateOk"),
      danger: true,
    });
    if (!ok) return;
    await stopSession(id);
  }
  const list = threadSessions(s.threadId);
  const at = list.findIndex((x) => x.id === id);
  const wasActive = activeSession(s.threadId)?.id === id;
  const out = outputs.get(id);
  out?.flush?.cancel();
  out?.feed.stop();
  if (out) drained(out);
  outputs.delete(id);
  runSessions.update((st) => {
    const sessions = st.sessions.filter((x) => x.id !== id);
    const active = { ...st.active };
    if (wasActive) {
      const rest = sessions.filter((x) => x.threadId === s.threadId);
      const next = rest[at] ?? rest[rest.length - 1];
      if (next) active[s.threadId] = next.id;
      else delete active[s.threadId];
    }
    return { sessions, active };
  });
}

// Whether typed input goes to the program now.
export function acceptsInput(s: RunSession | null | undefined): boolean {
  return !!s && s.status === "running" && s.runId !== null && !s.stdinClosed;
}

export function setInput(id: string, input: string): void {
  const out = outputs.get(id);
  if (!out) return;
  out.input = input;
  consoleTick.set(consoleTick.get() + 1);
}

// Enter: the line echoed in green and sent with its line feed.
export async function sendLine(id: string, line: string): Promise<void> {
  const s = sessionById(id);
  if (!acceptsInput(s)) return;
  setInput(id, "");
  appendOutput(id, { kind: "stdout", text: `\x1b[32m${line}\x1b[39m\n` });
  await writeStdin(id, `${line}\n`);
}

export async function writeStdin(id: string, data: string): Promise<void> {
  const s = sessionById(id);
  if (!s || s.runId === null) return;
  try {
    await runConfigStdin(s.runId, data);
  } catch (e) {
    if (!s.terminal) appendOutput(id, { kind: "system", text: text("run.error.stdin", { message: errorText(e) }) });
  }
}

export async function closeStdin(id: string): Promise<void> {
  const s = sessionById(id);
  if (!acceptsInput(s)) return;
  patch(id, { stdinClosed: true });
  try {
    await runConfigCloseStdin(s!.runId!);
  } catch (e) {
    appendOutput(id, { kind: "system", text: text("run.error.stdin", { message: errorText(e) }) });
  }
}

// A terminal session's new size: kept for its start, sent while it runs.
export function resizeTerminal(id: string, cols: number, rows: number): void {
  const out = outputs.get(id);
  const s = sessionById(id);
  if (!out || !s || cols < 1 || rows < 1) return;
  out.size = { cols, rows };
  if (s.status === "running" && s.runId !== null)
    void runConfigResize(s.runId, cols, rows).catch((e: unknown) =>
      logFailure("a run terminal could not be resized", e),
    );
}

// The view a terminal session's output goes into (null: none now); answers what it had written
// before, for the new view to draw first.
export function attachTerminal(id: string, view: TerminalSink | null): (string | Uint8Array)[] {
  const out = outputs.get(id);
  if (!out) return [];
  out.view = view;
  return view ? [...out.terminal.chunks] : [];
}

export function clearOutput(id: string): void {
  const out = outputs.get(id);
  if (!out) return;
  out.queue = [];
  out.queued = 0;
  drained(out);
  out.console.clear();
  out.terminal.clear();
  consoleTick.set(consoleTick.get() + 1);
}

// The Run action: the selected configuration.
export function runSelected(): void {
  const s = runConfigs.get();
  const config = s.configs.find((c) => c.id === s.selectedId);
  if (config) void startConfig(config);
}

// The Stop action: the active session when it runs; else those of the selected configuration; else
// the only running session of the thread.
export function stopSelected(): void {
  const thread = activeThreadId();
  const active = activeSession(thread);
  if (active && isRunning(active)) {
    void stopSession(active.id);
    return;
  }
  const running = threadSessions(thread).filter(isRunning);
  const selected = running.filter((s) => s.config.id === runConfigs.get().selectedId);
  const targets = selected.length > 0 ? selected : running.length === 1 ? running : [];
  for (const s of targets) void stopSession(s.id);
}

export function rerunActive(): void {
  const active = activeSession(activeThreadId());
  if (active) void rerunSession(active.id);
  else runSelected();
}

export function startSessions(): () => void {
  const off = onRunConfigExited((exit) => {
    if (exit && typeof exit.runId === "number") exited(exit);
  });
  const onUnload = () => {
    for (const s of runSessions.get().sessions)
      if (s.status === "running" && s.runId !== null) void runConfigStop(s.runId);
  };
  window.addEventListener("pagehide", onUnload);
  return () => {
    off();
    window.removeEventListener("pagehide", onUnload);
  };
}
