// A thread's agent terminal: an xterm.js terminal made once per thread and kept while the thread is
// listed, fed by the routed session events (written in slices with a budget a task, floor/writer.ts),
// typing back through the submit tracker and the input batcher, fitted to its host once per frame,
// and started through the window's start queue.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal, type ITheme } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { text } from "../i18n";
import { errorData, errorKind, errorText } from "../ipc";
import {
  sessionOutputCredit,
  sessionReplay,
  sessionResize,
  sessionStart,
  sessionWrite,
  type SessionOutput,
  type TermSize,
} from "./api";
import { InputBatcher, SubmitTracker } from "./input";
import { routeSession } from "./output";
import { nextFrame, OutputFeed } from "./outputFeed";
import type { StartQueue } from "./startQueue";
import {
  checkLines,
  countDelay,
  dropMeter,
  meterFor,
  nowMicros,
  outputArrived,
  rendererChanged,
  terminalDrew,
  type TerminalMeter,
} from "./telemetry";
import { logFailure } from "../floor/notifications";
import { typingElsewhere } from "./focus";
import { applyUnicodeWidths } from "../floor/unicode";
import { inputTurnBudget, SlicedWriter } from "../floor/writer";
import { WebglLayer } from "./webgl";

export const TERMINAL_THEMES: Record<"light" | "dark", ITheme> = {
  light: { background: "#ffffff", foreground: "#000000", cursor: "#3871e1", selectionBackground: "#ededed" },
  dark: { background: "#191a1c", foreground: "#d1d3d9", cursor: "#3871e1", selectionBackground: "#2e2f30" },
};

export interface TerminalReports {
  launching(threadId: string, on: boolean): void;
  launched(threadId: string, message: string | null): void;
  alive(threadId: string): void;
  exited(threadId: string, code: number | null): void;
  launchFailed(threadId: string, message: string): void;
  skipped(threadId: string): void;
  error(message: string): void;
  // Whether the session must not start (stopped when the program last closed); consumed.
  stoppedAtLoad(threadId: string): boolean;
  // Whether the session runs already (a reload, another window): it is followed, not started.
  running(threadId: string): boolean;
  // A start was refused because the profile's program is missing: the profile to offer to edit.
  launchRefused(threadId: string, profileId: string | null): void;
}

// How the session's program ended, as its view says it: the exit and the last lines it drew.
export interface SessionEnd {
  code: number | null;
  lines: string[];
}

// Enough of the end of the output to read why the program gave up.
const END_LINES = 8;

export interface TerminalLook {
  family: string;
  size: number;
  theme: "light" | "dark";
}

// Set while a divider is being dragged: fits wait for the drag to end.
let dragging = false;
const waitingFits = new Set<AgentTerminal>();

export function setDividerDragging(on: boolean): void {
  dragging = on;
  if (!on) {
    const all = [...waitingFits];
    waitingFits.clear();
    all.forEach((t) => t.scheduleFit());
  }
}

export class AgentTerminal {
  readonly term: Terminal;
  private readonly fit = new FitAddon();
  // Only a shown view holds a WebGL context: a hidden one gives its renderer up and keeps its buffer.
  private readonly webgl: WebglLayer;
  private readonly feed: OutputFeed;
  // Every write into the emulator goes through it, the replay as the output, so they keep their order.
  private readonly writer: SlicedWriter;
  private readonly meter: TerminalMeter;
  private readonly tracker = new SubmitTracker();
  private readonly batcher: InputBatcher;
  private readonly observer: ResizeObserver;
  // Whether xterm sees its screen, from an observer of the element its own observer watches: while it
  // does not, xterm holds its renderer back and sizes its scroll area from the old size at a resize.
  private seen = true;
  private readonly seenObserver: IntersectionObserver | null = null;
  private readonly unroute: () => void;
  private readonly eventsReady: Promise<void>;
  private fitFrame: number | null = null;
  private lastSize: TermSize | null = null;
  private awaitingAlive = false;
  private disposed = false;
  private releaseTurn: (() => void) | null = null;
  private starting = false;
  private replayAwaited = false;
  private exitWhileStarting: { code: number | null; failed?: boolean } | null = null;
  onAliveChange: ((waiting: boolean) => void) | null = null;
  onEndChange: ((end: SessionEnd | null) => void) | null = null;

  constructor(
    readonly threadId: string,
    private readonly host: HTMLElement,
    look: TerminalLook,
    private readonly reports: TerminalReports,
  ) {
    this.term = new Terminal({
      scrollback: 5000,
      convertEol: false,
      cursorBlink: true,
      fontFamily: look.family,
      fontSize: look.size,
      theme: TERMINAL_THEMES[look.theme],
      // The Unicode width table is a proposed interface.
      allowProposedApi: true,
    });
    applyUnicodeWidths(this.term);
    this.term.loadAddon(this.fit);
    this.term.open(host);
    this.meter = meterFor(threadId, "dom");
    this.webgl = new WebglLayer(
      this.term,
      (renderer) => rendererChanged(this.meter, renderer),
      (e) =>
        this.reports.error(
          `the terminal of ${threadId} lost its WebGL context and could not fall back to DOM rendering: ${String(e)}`,
        ),
    );
    // Sliced only while shown and the user acts: each slice lets a frame of the whole main view in,
    // and a hidden view takes small pieces anyway.
    this.writer = new SlicedWriter(
      { write: (data, parsed) => this.term.write(data, parsed) },
      undefined,
      undefined,
      (now) => (this.feed.shown ? inputTurnBudget(now) : null),
    );
    this.feed = new OutputFeed({
      write: (data, parsed, units) => {
        const began = performance.now();
        this.writer.write(data, () => {
          this.meter.drawnBytes += units;
          checkLines(this.meter, data);
          parsed();
        });
        this.meter.figures.writeMicros += (performance.now() - began) * 1000;
      },
      grant: (units) =>
        sessionOutputCredit(threadId, units).catch((e: unknown) => {
          // A session that has ended owes nothing.
          if (errorKind(e) !== "sessionNotFound") logFailure(`the terminal of ${threadId} could not grant credit`, e);
        }),
      schedule: nextFrame,
    });
    this.batcher = new InputBatcher({
      send: (data, prompt) =>
        sessionWrite(threadId, data, prompt).catch((e: unknown) => this.reports.error(errorText(e))),
      schedule: (run) =>
        typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => run()) : setTimeout(run, 16),
    });
    this.term.onRender(() => terminalDrew());
    this.term.onData((chunk) => this.tracker.feed(chunk).forEach((piece) => this.batcher.push(piece)));
    const routed = routeSession(threadId, {
      // Output before the replay asked for is in the replay.
      output: (o) => {
        if (!this.replayAwaited) this.write(o, o.sentAt);
      },
      replay: (data) => {
        if (!this.replayAwaited || this.disposed) return;
        this.replayAwaited = false;
        this.writer.write(data);
        this.follow();
        this.redraw();
      },
      exit: (code) => {
        this.setAwaitingAlive(false);
        this.ended(code);
        // An exit before the start answered is told after it, or the start's answer would undo it.
        if (this.starting) this.exitWhileStarting = { code };
        else this.reports.exited(threadId, code);
      },
      launchFailed: (code) => {
        this.setAwaitingAlive(false);
        this.ended(code);
        if (this.starting) this.exitWhileStarting = { code, failed: true };
        else this.reportLaunchFailed(code);
      },
    });
    this.unroute = routed.stop;
    this.eventsReady = routed.ready;
    this.observer = new ResizeObserver(() => this.scheduleFit());
    this.observer.observe(host);
    const screen = host.querySelector(".xterm-screen");
    if (screen && typeof IntersectionObserver === "function") {
      // Made after xterm's, so told after it; the fit waits for the next frame either way.
      this.seenObserver = new IntersectionObserver(
        (entries) => {
          const seen = entries[entries.length - 1].isIntersecting;
          if (seen === this.seen) return;
          this.seen = seen;
          if (seen) this.scheduleFit();
        },
        { threshold: 0 },
      );
      this.seenObserver.observe(screen);
    }
  }

  // Shown views draw with WebGL; hidden ones give their context up and take their output in slices.
  setShown(shown: boolean): void {
    if (this.disposed) return;
    this.feed.shown = shown;
    this.webgl.setShown(shown);
  }

  private write(o: SessionOutput, sentAt: number | undefined): void {
    const units = o.bytes && o.units !== undefined ? o.units : o.data.length;
    const f = this.meter.figures;
    f.chunks++;
    f.bytes += units;
    this.meter.totalBytes += units;
    countDelay(f, sentAt, nowMicros());
    outputArrived();
    if (o.bytes && o.units !== undefined) this.feed.push(o.bytes, o.units);
    else this.feed.push(o.data);
    if (this.awaitingAlive) {
      this.setAwaitingAlive(false);
      this.reports.alive(this.threadId);
    }
  }

  // Read once the output written so far is on the screen, so the last lines are the program's last.
  private ended(code: number | null): void {
    this.feed.whenDrained(() => {
      if (this.disposed) return;
      const buffer = this.term.buffer.active;
      const lines: string[] = [];
      for (let y = buffer.length - 1; y >= 0 && lines.length < END_LINES; y--) {
        const line = buffer.getLine(y)?.translateToString(true) ?? "";
        if (lines.length === 0 && line.trim() === "") continue;
        lines.unshift(line);
      }
      this.onEndChange?.({ code, lines });
    });
  }

  // A new start draws on an empty screen, not over what the last program left.
  private clearScreen(): void {
    this.term.reset();
    this.onEndChange?.(null);
  }

  private setAwaitingAlive(on: boolean): void {
    if (this.awaitingAlive === on) return;
    this.awaitingAlive = on;
    this.onAliveChange?.(on);
  }

  get startingShown(): boolean {
    return this.awaitingAlive;
  }

  size(): TermSize {
    return { cols: this.term.cols, rows: this.term.rows };
  }

  focus(): void {
    this.term.focus();
  }

  // A session that comes up after the user went on to type elsewhere (a dialog, an editor, a field,
  // another terminal) leaves the focus there; otherwise its terminal takes it.
  focusUnlessTyping(): void {
    if (!typingElsewhere(document.activeElement, this.host)) this.focus();
  }

  setLook(look: TerminalLook): void {
    this.term.options.fontFamily = look.family;
    this.term.options.fontSize = look.size;
    this.term.options.theme = TERMINAL_THEMES[look.theme];
    this.scheduleFit();
  }

  scheduleFit(): void {
    if (this.disposed) return;
    if (dragging) {
      waitingFits.add(this);
      return;
    }
    if (this.fitFrame !== null) return;
    this.fitFrame = requestAnimationFrame(() => {
      this.fitFrame = null;
      this.fitNow();
    });
  }

  // Only a view xterm sees is fitted: one shown again is fitted once xterm has taken its renderer up.
  fitNow(): void {
    if (
      this.disposed ||
      !this.seen ||
      !this.host.isConnected ||
      this.host.offsetWidth === 0 ||
      this.host.offsetHeight === 0
    )
      return;
    // A resize has xterm measure its cell again, which differs when the terminal's face arrived after
    // it opened (measured with the fallback's): then the fit is made again with the new cell.
    for (let i = 0; i < 3; i++) {
      const before = this.size();
      try {
        this.fit.fit();
      } catch {
        return;
      }
      const after = this.size();
      if (after.cols === before.cols && after.rows === before.rows) break;
    }
    const size = this.size();
    if (this.lastSize && this.lastSize.cols === size.cols && this.lastSize.rows === size.rows) return;
    const first = this.lastSize === null;
    this.lastSize = size;
    if (!first)
      sessionResize(this.threadId, size).catch((e: unknown) =>
        logFailure(`the terminal of ${this.threadId} could not be resized`, e),
      );
  }

  // Starts the thread's session through the window's queue, unless it was stopped when the program
  // last closed.
  async start(queue: StartQueue): Promise<void> {
    if (this.reports.stoppedAtLoad(this.threadId)) {
      this.reports.skipped(this.threadId);
      return;
    }
    this.fitNow();
    this.lastSize = this.size();
    await this.eventsReady.catch((e: unknown) => logFailure(`the output of ${this.threadId} is not followed`, e));
    if (this.disposed) return;
    if (this.reports.running(this.threadId)) {
      this.reports.launched(this.threadId, null);
      await this.takeOver();
      return;
    }
    const turn = queue.take();
    this.releaseTurn = turn.release;
    await turn.ready;
    if (this.disposed) return;
    this.reports.launching(this.threadId, true);
    this.expectOutput();
    try {
      await sessionStart(this.threadId, this.size());
      this.follow();
      this.reports.launched(this.threadId, null);
      this.startSettled();
      this.focusUnlessTyping();
    } catch (e) {
      this.startSettled();
      if (errorKind(e) === "sessionExists") {
        this.setAwaitingAlive(false);
        this.reports.launched(this.threadId, null);
      } else {
        this.setAwaitingAlive(false);
        this.reports.launched(this.threadId, errorText(e));
        if (errorKind(e) === "profileInvalid") {
          const profileId = errorData(e)["0"];
          this.reports.launchRefused(this.threadId, typeof profileId === "string" ? profileId : null);
        }
      }
    } finally {
      this.releaseTurn = null;
      turn.release();
      if (!this.disposed) this.reports.launching(this.threadId, false);
    }
  }

  // A session that runs already: the back end gives its kept screen, scroll-back and modes, and the
  // output follows them.
  private async takeOver(): Promise<void> {
    this.replayAwaited = true;
    try {
      await sessionReplay(this.threadId);
    } catch (e) {
      if (!this.replayAwaited) return;
      this.replayAwaited = false;
      logFailure(`the output of ${this.threadId} could not be given again`, e);
      this.follow();
      this.redraw();
    }
  }

  // A size that differs, then the real one, has a full-screen agent draw its screen again.
  private redraw(): void {
    const size = this.size();
    const other = { cols: size.cols, rows: Math.max(1, size.rows - 1) };
    sessionResize(this.threadId, other)
      .then(() => sessionResize(this.threadId, size))
      .catch((e: unknown) => logFailure(`the terminal of ${this.threadId} could not be redrawn`, e));
  }

  // A start or restart began: the screen is cleared and the next output shows the session is alive.
  expectOutput(): void {
    this.clearScreen();
    this.starting = true;
    this.exitWhileStarting = null;
    this.setAwaitingAlive(true);
  }

  // The start answered and its marks are set: an exit that came meanwhile is told now.
  startSettled(): void {
    this.starting = false;
    const exit = this.exitWhileStarting;
    this.exitWhileStarting = null;
    if (!exit || this.disposed) return;
    if (exit.failed) this.reportLaunchFailed(exit.code);
    else this.reports.exited(this.threadId, exit.code);
  }

  private reportLaunchFailed(code: number | null): void {
    this.reports.launchFailed(
      this.threadId,
      code === null ? text("session.agentNeverStarted") : text("session.agentNeverStartedWithCode", { code }),
    );
  }

  // Its session runs now (started, restarted, or running already): the back end holds its output
  // back by this view's credit from here on.
  follow(): void {
    if (!this.disposed) this.feed.follow();
  }

  dispose(): void {
    if (this.disposed) return;
    this.batcher.flush();
    this.disposed = true;
    this.releaseTurn?.();
    this.observer.disconnect();
    this.seenObserver?.disconnect();
    if (this.fitFrame !== null) cancelAnimationFrame(this.fitFrame);
    waitingFits.delete(this);
    this.unroute();
    this.feed.stop();
    this.writer.stop();
    dropMeter(this.threadId);
    try {
      this.term.dispose();
    } catch (e) {
      this.reports.error(`el terminal de ${this.threadId} no se pudo cerrar del todo: ${String(e)}`);
    }
    this.reports.launching(this.threadId, false);
  }
}
