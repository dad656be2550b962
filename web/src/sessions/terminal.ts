// A thread's agent terminal: made once per thread and kept while the thread is listed, fed by the
// routed session events (written in slices with a budget a task, floor/writer.ts), typing back through
// the submit tracker and the input batcher, fitted to its host once per frame, and started through the
// window's start queue. Its xterm.js view lives while the thread is shown: a hidden thread's running
// session keeps no view, and is drawn again from the back end's kept screen when shown, where the user
// left it.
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
import { CREDIT_WINDOW, nextFrame, OutputFeed } from "../floor/outputFeed";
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
import { paceFrames } from "../floor/framePace";
import { ECHO_TURN_MS, inputTurnBudget, SlicedWriter } from "../floor/writer";
import { quietAnswersWhile } from "./replayQuiet";
import { keepScrollbarMouseFromProgram } from "./scrollbarMouse";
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

const unitsOf = (o: SessionOutput) => (o.bytes && o.units !== undefined ? o.units : o.data.length);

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

// The xterm view and what draws it. Only a shown view holds a WebGL context: a hidden one gives its
// renderer up and keeps its buffer (while it has to keep a view at all).
interface TerminalView {
  readonly term: Terminal;
  readonly fit: FitAddon;
  readonly webgl: WebglLayer;
  // Every write into the emulator goes through it, the replay as the output, so they keep their order.
  readonly writer: SlicedWriter;
  readonly seenObserver: IntersectionObserver | null;
}

// Where the user left a view given up: the top line's text and its row from the buffer's end (the
// replay holds the same last lines, and more once output came meanwhile), the selection from there.
interface LeftAt {
  top: string;
  fromEnd: number;
  atBottom: boolean;
  selection: { below: number; col: number; length: number } | null;
}

function leftAtOf(term: Terminal): LeftAt {
  const buffer = term.buffer.active;
  const at = term.getSelectionPosition();
  return {
    top: buffer.getLine(buffer.viewportY)?.translateToString(true) ?? "",
    fromEnd: buffer.length - buffer.viewportY,
    atBottom: buffer.viewportY >= buffer.baseY,
    selection: at
      ? {
          below: at.start.y - buffer.viewportY,
          col: at.start.x,
          length: (at.end.y - at.start.y) * term.cols + (at.end.x - at.start.x),
        }
      : null,
  };
}

export class AgentTerminal {
  private view: TerminalView | null = null;
  private look: TerminalLook;
  private shown = true;
  // The session runs and this view follows it (started, restarted, or taken over).
  private followed = false;
  private ending = false;
  // Its end was read after a dropped stream, with no code: the exit event, should it still come, is not told twice.
  private goneAfterGap = false;
  private leftAt: LeftAt | null = null;
  private afterReplay: (() => void) | null = null;
  // A view made while its session was starting draws the kept screen once the start answers, since
  // what came before it was not drawn.
  private replayWhenFollowed = false;
  private readonly feed: OutputFeed;
  private readonly meter: TerminalMeter;
  private readonly tracker = new SubmitTracker();
  private readonly batcher: InputBatcher;
  private readonly observer: ResizeObserver;
  private readonly releaseScrollbar: () => void;
  // Whether xterm sees its screen, from an observer of the element its own observer watches: while it
  // does not, xterm holds its renderer back and sizes its scroll area from the old size at a resize.
  private seen = true;
  private readonly unroute: () => void;
  private readonly eventsReady: Promise<void>;
  private fitFrame: number | null = null;
  private lastSize: TermSize | null = null;
  private awaitingAlive = false;
  private disposed = false;
  private releaseTurn: (() => void) | null = null;
  private starting = false;
  private replayAwaited = false;
  // The replay awaited mends a gap in the output (a dropped event stream): it is drawn into a view of
  // its own, since the one there holds the output from before the gap, some of it not taken in yet.
  private replayRenews = false;
  // While the kept output is parsed: its terminal queries get no answer.
  private replaying = false;
  private exitWhileStarting: { code: number | null; failed?: boolean } | null = null;
  onAliveChange: ((waiting: boolean) => void) | null = null;
  onEndChange: ((end: SessionEnd | null) => void) | null = null;

  constructor(
    readonly threadId: string,
    private readonly host: HTMLElement,
    look: TerminalLook,
    private readonly reports: TerminalReports,
  ) {
    this.look = look;
    this.meter = meterFor(threadId, "dom");
    // A thread listed but not shown makes no view until it is.
    this.shown = !host.closest("[hidden]");
    if (this.shown) this.view = this.makeView();
    this.feed = new OutputFeed(
      {
        write: (data, parsed, units) => {
          // Without a view the output is in the back end's kept screen, drawn from there when shown.
          if (!this.view) {
            this.meter.drawnBytes += units;
            parsed();
            return;
          }
          const began = performance.now();
          this.view.writer.write(data, () => {
            this.meter.drawnBytes += units;
            checkLines(this.meter, data);
            parsed();
          });
          this.meter.figures.writeMicros += (performance.now() - began) * 1000;
        },
        grant: (units, leave) =>
          sessionOutputCredit(threadId, units, leave).catch((e: unknown) => {
            // A session that has ended owes nothing.
            if (errorKind(e) !== "sessionNotFound") logFailure(`the terminal of ${threadId} could not grant credit`, e);
          }),
        schedule: nextFrame,
        // What was dropped is in the kept screen, as after a dropped event stream.
        behind: (units) => {
          this.meter.drawnBytes += units;
          this.resync();
        },
      },
      CREDIT_WINDOW,
      // Nothing of a piece is kept once xterm has parsed it: the output is kept in the back end.
      true,
    );
    this.batcher = new InputBatcher({
      send: (data, prompt) => {
        this.view?.writer.awaitEcho();
        return sessionWrite(threadId, data, prompt).catch((e: unknown) => this.reports.error(errorText(e)));
      },
      schedule: (run) =>
        typeof requestAnimationFrame === "function" ? requestAnimationFrame(() => run()) : setTimeout(run, 16),
    });
    const routed = routeSession(threadId, {
      // Output before the replay asked for is in the replay.
      output: (o) => {
        if (!this.replayAwaited) this.write(o, o.sentAt);
        else {
          // Counted as handed and drawn: the replay draws it.
          const units = unitsOf(o);
          this.meter.totalBytes += units;
          this.meter.drawnBytes += units;
        }
      },
      replay: (data) => {
        if (!this.replayAwaited || this.disposed) return;
        this.replayAwaited = false;
        if (this.replayRenews) this.renewView();
        const view = this.view;
        // Its queries were answered when they came: the view draws them and answers none.
        this.replaying = true;
        view?.writer.write(data, () => {
          this.replaying = false;
          if (this.view === view) this.replayed();
        });
        this.follow();
        this.redraw();
      },
      exit: (code) => {
        // Its end was told already, from what the program said once a dropped stream came back.
        if (this.goneAfterGap) return;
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
      resync: () => this.resync(),
      gone: () => {
        // Only a session this view follows and did not start just now: one starting is not running yet.
        if (this.starting || !this.followed || this.ending) return;
        this.setAwaitingAlive(false);
        this.ended(null);
        this.goneAfterGap = true;
        this.reports.exited(threadId, null);
      },
    });
    this.unroute = routed.stop;
    this.eventsReady = routed.ready;
    this.observer = new ResizeObserver(() => this.scheduleFit());
    this.observer.observe(host);
    this.releaseScrollbar = keepScrollbarMouseFromProgram(host);
  }

  private makeView(): TerminalView {
    const look = this.look;
    const term = new Terminal({
      scrollback: 5000,
      convertEol: false,
      cursorBlink: true,
      fontFamily: look.family,
      fontSize: look.size,
      theme: TERMINAL_THEMES[look.theme],
      // The Unicode width table is a proposed interface.
      allowProposedApi: true,
    });
    // A view made while hidden is not fitted: it keeps the size the session has.
    if (this.lastSize) term.resize(this.lastSize.cols, this.lastSize.rows);
    applyUnicodeWidths(term);
    const fit = new FitAddon();
    term.loadAddon(fit);
    term.open(this.host);
    // Paced while the user types too: an echo draws at once (`drawNow`), and beside keys an unpaced
    // flood kept 0.72-0.85x of its rate alone against a bare page's 0.98-1.02x; paced, 0.94-0.96x.
    const paced = paceFrames(term);
    const webgl = new WebglLayer(
      term,
      (renderer) => rendererChanged(this.meter, renderer),
      (e) =>
        this.reports.error(
          `the terminal of ${this.threadId} lost its WebGL context and could not fall back to DOM rendering: ${String(e)}`,
        ),
    );
    quietAnswersWhile(term, () => this.replaying);
    term.onRender(() => terminalDrew());
    term.onData((chunk) => this.tracker.feed(chunk).forEach((piece) => this.batcher.push(piece)));
    let seenObserver: IntersectionObserver | null = null;
    const screen = this.host.querySelector(".xterm-screen");
    this.seen = true;
    if (screen && typeof IntersectionObserver === "function") {
      // Made after xterm's, so told after it; the fit waits for the next frame either way.
      seenObserver = new IntersectionObserver(
        (entries) => {
          const seen = entries[entries.length - 1].isIntersecting;
          if (seen === this.seen) return;
          this.seen = seen;
          if (seen) this.scheduleFit();
        },
        { threshold: 0 },
      );
      seenObserver.observe(screen);
    }
    // Sliced only while shown and the user acts: each slice lets a frame of the whole main view in.
    // Shorter turns while a pane's echo is awaited, rather than a slice a task.
    const writer = new SlicedWriter(
      { write: (data, parsed) => term.write(data, parsed), echoed: () => paced.drawNow() },
      undefined,
      undefined,
      (now) => (this.feed.shown ? inputTurnBudget(now) : null),
      undefined,
      undefined,
      ECHO_TURN_MS,
    );
    // Drawn in one frame with another terminal's echo, its rows took that echo's p99 beside it to
    // 1.8-2.9x the quiet one's; waiting, 1.5-1.9x in seven runs of eight. A pane's rows are cheap:
    // waiting took the echo beside a flooding pane to 1.6-2.3x, against 1.35-1.6x without.
    paced.holdForEcho(() => writer.givingWay);
    return { term, fit, webgl, writer, seenObserver };
  }

  private dropView(): void {
    const view = this.view;
    if (!view) return;
    this.view = null;
    this.replaying = false;
    // What it had not taken in yet is in the back end's kept screen: counted as drawn, so the output's
    // credit goes back.
    view.writer.release();
    view.seenObserver?.disconnect();
    view.webgl.dispose();
    try {
      view.term.dispose();
    } catch (e) {
      this.reports.error(`el terminal de ${this.threadId} no se pudo cerrar del todo: ${String(e)}`);
    }
  }

  // Shown views draw with WebGL; hidden ones give their context up and take their output in slices.
  // A hidden session that runs gives its view up; shown again, it is drawn from the kept screen.
  setShown(shown: boolean): void {
    if (this.disposed) return;
    this.shown = shown;
    this.feed.shown = shown;
    if (shown && !this.view) {
      if (this.followed) this.attach();
      else {
        this.view = this.makeView();
        this.replayWhenFollowed = this.starting;
      }
    } else if (!shown && this.detachable()) this.detach();
    this.view?.webgl.setShown(shown);
  }

  // Only a session that runs, followed and not between a start and its first output, leaves its
  // screen to the back end; one that ended keeps its view with its last lines.
  private detachable(): boolean {
    return (
      this.view !== null &&
      this.followed &&
      !this.ending &&
      !this.starting &&
      !this.awaitingAlive &&
      !this.replayAwaited
    );
  }

  private detach(): void {
    const view = this.view;
    if (!view) return;
    this.leftAt = leftAtOf(view.term);
    this.batcher.flush();
    this.dropView();
  }

  // The event stream was dropped and opened again: the output sent meanwhile never came, so a view
  // that follows its session is drawn again from the kept screen, which holds it, and from there the
  // output follows the replay as after any other. What the old stream brought and the view has not
  // written yet is in the replay too.
  private resync(): void {
    if (this.disposed) return;
    if (this.starting) {
      // Its first output may be in the gap: the kept screen is drawn once the start answers.
      if (this.view) {
        this.replayWhenFollowed = true;
        this.replayRenews = true;
      }
      return;
    }
    // The replay asked for may have gone with the old stream: asked again; the first to come is drawn.
    if (this.replayAwaited) {
      void this.takeOver();
      return;
    }
    if (!this.followed) return;
    // Counted as drawn: the replay draws it.
    this.meter.drawnBytes += this.feed.drop();
    if (!this.view) {
      // Nothing drawn to mend: what the old stream carried is owed no more.
      this.feed.follow();
      return;
    }
    this.replayRenews = true;
    void this.takeOver();
  }

  // The replay goes into a new view where the user left the old one, which goes with whatever it
  // had still to take in.
  private renewView(): void {
    this.replayRenews = false;
    const view = this.view;
    if (!view) return;
    const focused = this.host.contains(document.activeElement);
    this.leftAt = leftAtOf(view.term);
    this.dropView();
    this.view = this.makeView();
    this.view.webgl.setShown(this.shown);
    if (focused) this.view.term.focus();
  }

  // A view again, drawn from the back end's kept screen; `then` once it is written.
  private attach(then?: () => void): void {
    this.view = this.makeView();
    this.afterReplay = then ?? null;
    void this.takeOver();
  }

  // The kept screen is written: the view stands where the user left it.
  private replayed(): void {
    const view = this.view;
    const left = this.leftAt;
    this.leftAt = null;
    if (view && left) {
      const buffer = view.term.buffer.active;
      // Output that came meanwhile moved the line up; the first line above its old place that reads
      // the same is it.
      const expected = Math.max(0, buffer.length - left.fromEnd);
      let top = expected;
      for (let y = expected; y >= 0; y--) {
        if ((buffer.getLine(y)?.translateToString(true) ?? "") === left.top) {
          top = y;
          break;
        }
      }
      if (!left.atBottom) view.term.scrollToLine(top);
      const sel = left.selection;
      if (sel) view.term.select(sel.col, top + sel.below, sel.length);
    }
    const then = this.afterReplay;
    this.afterReplay = null;
    then?.();
  }

  private write(o: SessionOutput, sentAt: number | undefined): void {
    const units = unitsOf(o);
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
  // A session that ended while its view was given up has its last screen drawn again first.
  private ended(code: number | null): void {
    this.ending = true;
    this.followed = false;
    this.feed.whenDrained(() => {
      if (this.disposed) return;
      if (this.view) this.tellEnd(code);
      else this.attach(() => this.tellEnd(code));
    });
  }

  private tellEnd(code: number | null): void {
    const lines: string[] = [];
    const buffer = this.view?.term.buffer.active;
    for (let y = (buffer?.length ?? 0) - 1; buffer && y >= 0 && lines.length < END_LINES; y--) {
      const line = buffer.getLine(y)?.translateToString(true) ?? "";
      if (lines.length === 0 && line.trim() === "") continue;
      lines.unshift(line);
    }
    this.onEndChange?.({ code, lines });
  }

  // A new start draws on an empty screen, not over what the last program left.
  private clearScreen(): void {
    this.goneAfterGap = false;
    this.view?.term.reset();
    this.replayWhenFollowed = false;
    this.replayRenews = false;
    this.ending = false;
    this.leftAt = null;
    this.onEndChange?.(null);
  }

  private setAwaitingAlive(on: boolean): void {
    if (this.awaitingAlive === on) return;
    this.awaitingAlive = on;
    this.onAliveChange?.(on);
    if (!on) this.detachWhenHidden();
  }

  // A hidden view is given up once its session runs and is followed, not only when it is hidden.
  private detachWhenHidden(): void {
    queueMicrotask(() => {
      if (!this.disposed && !this.shown && this.detachable()) this.detach();
    });
  }

  get startingShown(): boolean {
    return this.awaitingAlive;
  }

  size(): TermSize {
    const term = this.view?.term;
    return term ? { cols: term.cols, rows: term.rows } : (this.lastSize ?? { cols: 80, rows: 24 });
  }

  focus(): void {
    this.view?.term.focus();
  }

  // A session that comes up after the user went on to type elsewhere (a dialog, an editor, a field,
  // another terminal) leaves the focus there; otherwise its terminal takes it.
  focusUnlessTyping(): void {
    if (!typingElsewhere(document.activeElement, this.host)) this.focus();
  }

  setLook(look: TerminalLook): void {
    this.look = look;
    const term = this.view?.term;
    if (!term) return;
    term.options.fontFamily = look.family;
    term.options.fontSize = look.size;
    term.options.theme = TERMINAL_THEMES[look.theme];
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
    const view = this.view;
    if (
      !view ||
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
        view.fit.fit();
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
      // The view there stays: nothing better can be drawn.
      this.replayRenews = false;
      logFailure(`the output of ${this.threadId} could not be given again`, e);
      this.follow();
      this.redraw();
      this.replayed();
    }
  }

  // A size that differs, then the real one, has a full-screen agent draw its screen again.
  private redraw(): void {
    if (this.ending) return;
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
    this.detachWhenHidden();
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
    if (this.disposed) return;
    if (this.replayWhenFollowed && this.view) {
      // The replay follows once it is written over the cleared view.
      this.replayWhenFollowed = false;
      this.view.term.reset();
      void this.takeOver();
      return;
    }
    this.feed.follow();
    this.followed = !this.ending;
    this.detachWhenHidden();
  }

  dispose(): void {
    if (this.disposed) return;
    this.batcher.flush();
    this.disposed = true;
    this.releaseTurn?.();
    this.observer.disconnect();
    this.releaseScrollbar();
    if (this.fitFrame !== null) cancelAnimationFrame(this.fitFrame);
    waitingFits.delete(this);
    this.unroute();
    this.feed.stop();
    dropMeter(this.threadId);
    this.dropView();
    this.reports.launching(this.threadId, false);
  }
}
