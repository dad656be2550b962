// One pane of the Terminal window: an xterm.js terminal on a plain pseudo terminal of the back end,
// fed through the agent view's output feed (credit granted as it draws) and written in slices with a
// budget a task (floor/writer.ts), typed into at most once a frame, fitted to its host, with the key
// policy, the links, the shell-integration marks, safe pastes, the find bar's marks, Scroll to End,
// and the theme's colours and the settings applied as they change.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal, type IDisposable, type IMarker } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { isActionRegistered, runAction } from "../floor/actions";
import { dropped, orAbsent } from "../floor/drops";
import { copyText, logFailure, notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { Channel, errorText } from "../ipc";
import { clipboardFiles } from "../ipc/files";
import { chordsOfAction, currentKeymap, platform, strokeOfEvent } from "../keymap/api";
import { nextFrame, OutputFeed } from "../floor/outputFeed";
import { beep } from "../floor/sound";
import { applyUnicodeWidths } from "../floor/unicode";
import { keepScrollbarMouseFromProgram } from "../sessions/scrollbarMouse";
import { WebglLayer } from "../sessions/webgl";
import {
  termKill,
  termOutputCredit,
  termResize,
  termScreen,
  termSpawn,
  termStoreImage,
  termWrite,
  type TerminalScreen,
} from "./api";
import type { Match } from "./find";
import { classifyKey, CompositionFilter, keepsForWorkbench, WORKBENCH_ACTIONS } from "./keys";
import { findLinks, type TerminalLink } from "./links";
import { splitWords } from "../runconfig/words";
import { pathOfFileUrl, quotePaths, textIsFileList, UnsafePathError } from "./quoting";
import { heightWithoutLayout } from "./screenHeight";
import type { TerminalSettings } from "./settings";
import { cssTokens, findColors, isDark, terminalTheme } from "./theme";
import { type Paced, paceFrames, unpaced } from "../floor/framePace";
import { frameDueWhileActing, SlicedWriter } from "../floor/writer";

type PaneStatus = "idle" | "starting" | "running" | "exited" | "error";

export interface PaneState {
  status: PaneStatus;
  exitCode: number | null;
  title: string;
  appTitle: string | null;
  commandRunning: boolean;
  cwd: string;
  // The view is at the end of the output and stays there as more comes.
  follow: boolean;
}

interface PaneHost {
  changed(key: string, state: PaneState): void;
  settings(): TerminalSettings;
  // The program a predefined session runs instead of the shell-path setting.
  program: { shell: string; args: string[] } | null;
  closeSelf(key: string): void;
  openLink(link: TerminalLink, cwd: string): void;
  focusEditor(): void;
  find(): void;
}

const MOUSE_MODES = new Set([9, 1000, 1001, 1002, 1003, 1005, 1006, 1015, 1016]);
const MEDIA_LIMIT = 20 * 1024 * 1024;
const LOST_LINE = () => `\r\n\x1b[2m${text("term.outputLost")}\x1b[0m\r\n`;

const cursorStyle = (s: TerminalSettings) =>
  s.cursorShape === "Underline" ? "underline" : s.cursorShape === "Vertical" ? "bar" : "block";

function fontOptions(s: TerminalSettings) {
  return {
    fontFamily: s.fontFamily,
    fontSize: s.fontSize,
    fontWeight: s.fontWeight,
    fontWeightBold: s.fontWeightBold,
    lineHeight: s.lineHeight,
    letterSpacing: Math.round((s.columnWidth - 1) * s.fontSize * 0.6 * 10) / 10,
  } as const;
}

// The regular and bold faces, so that the emulator measures the font it draws with.
function loadFaces(f: ReturnType<typeof fontOptions>): Promise<unknown> {
  const fonts = typeof document !== "undefined" ? document.fonts : undefined;
  if (!fonts) return Promise.resolve();
  return Promise.all([
    fonts.load(`${f.fontWeight} ${f.fontSize}px ${f.fontFamily}`),
    fonts.load(`${f.fontWeightBold} ${f.fontSize}px ${f.fontFamily}`),
  ]).catch(dropped("the terminal's font faces could not be loaded"));
}

// Every pane's session id, for the exit events.
export const paneBySession = new Map<number, TerminalPane>();

export class TerminalPane {
  readonly term: Terminal;
  readonly state: PaneState;
  private readonly fit = new FitAddon();
  // Every write into the emulator goes through it, so that text of the pane's own keeps its place
  // behind the output.
  private readonly writer: SlicedWriter;
  // Set once the terminal is open.
  private paced: Paced = unpaced;
  private readonly webgl: WebglLayer;
  private feed: OutputFeed | null = null;
  private output: Channel<string> | null = null;
  // While the screen is read again after a dropped stream: what came meanwhile, by message number,
  // and whether the channel skipped output the dropped stream held.
  private redraw: { held: Array<{ at: number; chunk: string }>; lost: boolean } | null = null;
  private session: number | null = null;
  private generation = 0;
  private input = "";
  // Set from a write of keys until the next frame: at most one write a frame.
  private sentThisFrame = false;
  private writing = false;
  private followPlanned = false;
  private fitTimer: ReturnType<typeof setTimeout> | null = null;
  private resizeTimer: ReturnType<typeof setTimeout> | null = null;
  private sentSize: { cols: number; rows: number } | null = null;
  private readonly observer: ResizeObserver;
  private readonly disposables: IDisposable[] = [];
  private disposed = false;
  private host: HTMLElement | null = null;
  // Set by Scroll to End while the view followed the output: it then stays where it is.
  private pinned = false;
  private highlights: IMarker[] = [];
  private readonly composition = new CompositionFilter();
  private compositionTimer: ReturnType<typeof setTimeout> | null = null;
  // Keys typed while a paste waits for the back end go after it.
  private holding = 0;
  private held = "";

  constructor(
    readonly key: string,
    cwd: string,
    private readonly owner: PaneHost,
  ) {
    const s = owner.settings();
    this.state = {
      status: "idle",
      exitCode: null,
      title: "Local",
      appTitle: null,
      commandRunning: false,
      cwd,
      follow: true,
    };
    this.term = new Terminal({
      scrollback: 10000,
      cursorWidth: 2,
      cursorInactiveStyle: "outline",
      cursorStyle: cursorStyle(s),
      cursorBlink: s.cursorBlink,
      macOptionIsMeta: s.optionAsMeta,
      drawBoldTextInBrightColors: false,
      minimumContrastRatio: 4.5,
      smoothScrollDuration: 0,
      overviewRuler: { width: 10 },
      rightClickSelectsWord: false,
      // The find bar's highlights are decorations.
      allowProposedApi: true,
      ...fontOptions(s),
      theme: terminalTheme(cssTokens(), isDark()),
    });
    this.writer = new SlicedWriter(
      { write: (data, parsed) => this.term.write(data, parsed), echoed: () => this.paced.drawNow() },
      undefined,
      undefined,
      undefined,
      undefined,
      frameDueWhileActing,
    );
    applyUnicodeWidths(this.term);
    this.term.loadAddon(this.fit);
    this.webgl = new WebglLayer(
      this.term,
      () => undefined,
      (e) => logFailure("a terminal pane could not give up its WebGL renderer", e),
    );
    this.disposables.push(
      this.term.onData((d) => {
        if (this.composition.accept(d, performance.now())) this.type(d);
      }),
      // A flood scrolls once a line: whether the view follows is read once a frame.
      this.term.onScroll(() => this.followLater()),
      this.term.onWriteParsed(() => this.followLater()),
      this.term.onBinary((d) => this.type(d)),
      this.term.onTitleChange((t) => this.patch({ appTitle: t || null })),
      this.term.onBell(() => this.bell()),
      this.term.onSelectionChange(() => {
        if (this.owner.settings().copyOnSelection && this.term.hasSelection())
          void navigator.clipboard?.writeText(this.term.getSelection()).catch(dropped("the copy on selection"));
      }),
      this.term.parser.registerOscHandler(7, (data) => {
        const path = pathOfFileUrl(data.replace(/^file:\/\/[^/]*/, "file://"));
        if (path) this.patch({ cwd: path });
        return true;
      }),
      this.term.parser.registerOscHandler(133, (data) => {
        if (data.startsWith("C")) this.patch({ commandRunning: true });
        else if (data.startsWith("D")) this.patch({ commandRunning: false });
        return true;
      }),
      this.term.parser.registerCsiHandler({ prefix: "?", final: "h" }, (params) => {
        if (this.owner.settings().mouseReporting) return false;
        return params.some((p) => typeof p === "number" && MOUSE_MODES.has(p));
      }),
      this.term.registerLinkProvider({
        provideLinks: (y, callback) => {
          if (!this.owner.settings().highlightHyperlinks) return callback(undefined);
          const line = this.term.buffer.active.getLine(y - 1)?.translateToString(true) ?? "";
          const found = findLinks(line);
          callback(
            found.map((l) => ({
              range: { start: { x: l.start + 1, y }, end: { x: l.end, y } },
              text: l.text,
              decorations: { underline: true, pointerCursor: true },
              activate: () => this.owner.openLink(l, this.state.cwd),
            })),
          );
        },
      }),
    );
    this.term.attachCustomKeyEventHandler((e) => this.onKey(e));
    this.observer = new ResizeObserver(() => this.scheduleFit());
    this.applySettings(s);
  }

  // A new tab's pane takes the focus once it is in the window.
  private focusOnAttach = false;

  focusWhenShown(): void {
    if (this.host?.isConnected) this.focus();
    else this.focusOnAttach = true;
  }

  // The pane's element: the terminal opens in it once.
  attach(host: HTMLElement): void {
    if (this.disposed || this.host === host) return;
    this.host = host;
    if (!this.term.element) {
      this.term.open(host);
      this.paced = paceFrames(this.term);
      this.term.textarea?.addEventListener("compositionend", this.onCompositionEnd);
      const element = this.term.element as HTMLElement | undefined;
      if (element) {
        this.disposables.push({ dispose: keepScrollbarMouseFromProgram(element) });
        const screen = element.querySelector<HTMLElement>(".xterm-screen");
        const redraw = () => this.term.refresh(0, this.term.rows - 1);
        if (screen) this.disposables.push({ dispose: heightWithoutLayout(screen, redraw) });
      }
    } else host.appendChild(this.term.element);
    if (this.focusOnAttach) {
      this.focusOnAttach = false;
      requestAnimationFrame(() => this.focus());
    }
    this.observer.observe(host);
    host.addEventListener("paste", this.onPaste, true);
    host.addEventListener("dragover", this.onDragOver);
    host.addEventListener("drop", this.onDrop);
    host.addEventListener("auxclick", this.onMiddle);
    this.setShown(true);
    this.scheduleFit();
  }

  // An input-method commit: what the emulator gives within 250 ms is taken once; then the hidden
  // field is cleared.
  private readonly onCompositionEnd = () => {
    this.composition.commit(performance.now());
    if (this.compositionTimer !== null) clearTimeout(this.compositionTimer);
    this.compositionTimer = setTimeout(() => {
      this.compositionTimer = null;
      if (this.term.textarea) this.term.textarea.value = "";
    }, 250);
  };

  private followLater(): void {
    if (this.followPlanned) return;
    this.followPlanned = true;
    nextFrame(() => {
      this.followPlanned = false;
      if (!this.disposed) this.followed();
    });
  }

  private followed(): void {
    const b = this.term.buffer.active;
    const follow = !this.pinned && b.viewportY >= b.baseY;
    if (follow !== this.state.follow) this.patch({ follow });
  }

  // Pressed while the view follows, it stays where it is; else it goes to the end and follows.
  scrollToEnd(): void {
    if (this.state.follow) this.pinned = true;
    else {
      this.pinned = false;
      this.term.scrollToBottom();
      // The viewport takes the scroll in a later frame; output that came meanwhile could leave it a
      // line short of the end, no longer following: it is brought down again once it has settled.
      requestAnimationFrame(() =>
        requestAnimationFrame(() => {
          if (this.disposed || this.pinned) return;
          this.term.scrollToBottom();
          this.followed();
        }),
      );
    }
    this.followed();
  }

  // Marks every match (absolute buffer rows), the current one in its own colour.
  highlight(matches: readonly Match[], current: number | null): void {
    this.clearHighlights();
    const b = this.term.buffer.active;
    const cursor = b.baseY + b.cursorY;
    const colors = findColors(cssTokens(), isDark());
    matches.forEach((m, i) => {
      const marker = this.term.registerMarker(m.row - cursor);
      if (!marker) return;
      this.highlights.push(marker);
      const color = i === current ? colors.current : colors.match;
      const mark = this.term.registerDecoration({
        marker,
        x: m.col,
        width: m.length,
        backgroundColor: color,
        overviewRulerOptions: { color },
      });
      mark?.onRender((el) => {
        el.classList.add("terminal-find-mark");
        el.classList.toggle("is-current", i === current);
      });
    });
  }

  clearHighlights(): void {
    for (const m of this.highlights) m.dispose();
    this.highlights = [];
  }

  // Settings and theme changes apply to open panes; the font faces are loaded first.
  applySettings(s: TerminalSettings): void {
    const o = this.term.options;
    o.cursorStyle = cursorStyle(s);
    o.cursorBlink = s.cursorBlink;
    o.macOptionIsMeta = s.optionAsMeta;
    const font = fontOptions(s);
    void loadFaces(font).then(() => {
      if (this.disposed) return;
      Object.assign(this.term.options, font);
      this.scheduleFit();
    });
  }

  applyTheme(): void {
    this.term.options.theme = terminalTheme(cssTokens(), isDark());
  }

  private patch(p: Partial<PaneState>): void {
    Object.assign(this.state, p);
    this.owner.changed(this.key, { ...this.state });
  }

  focus(): void {
    this.term.focus();
  }

  setShown(shown: boolean): void {
    if (this.feed) this.feed.shown = shown;
    // Before the terminal is open there is nothing to draw with.
    if (this.term.element) this.webgl.setShown(shown);
  }

  // Fits at most every 100 ms; a changed size goes to the back end 150 ms after the last change.
  scheduleFit(): void {
    if (this.disposed || this.fitTimer !== null) return;
    this.fitTimer = setTimeout(() => {
      this.fitTimer = null;
      requestAnimationFrame(() => this.fitNow());
    }, 100);
  }

  private fitNow(): void {
    const host = this.host;
    if (this.disposed || !host || !host.isConnected || host.offsetWidth === 0 || host.offsetHeight === 0) return;
    try {
      this.fit.fit();
    } catch {
      return;
    }
    if (this.state.status === "idle") {
      void this.start();
      return;
    }
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    this.resizeTimer = setTimeout(() => {
      this.resizeTimer = null;
      const size = { cols: this.term.cols, rows: this.term.rows };
      if (this.session === null || (this.sentSize?.cols === size.cols && this.sentSize?.rows === size.rows)) return;
      this.sentSize = size;
      termResize(this.session, size.cols, size.rows).catch((e: unknown) =>
        logFailure("a terminal could not resize", e),
      );
    }, 150);
  }

  private async start(): Promise<void> {
    const generation = ++this.generation;
    const s = this.owner.settings();
    const program = this.owner.program;
    this.patch({ status: "starting", exitCode: null });
    const shellLine = program ? null : s.shellPath.trim();
    const [shell, ...args] = program ? [program.shell, ...program.args] : shellLine ? splitWords(shellLine) : [null];
    const cols = Math.max(2, this.term.cols);
    const rows = Math.max(1, this.term.rows);
    let id: number | null = null;
    let owed = 0;
    const feed = new OutputFeed({
      write: (data, parsed) => {
        const at = this.pinned ? this.term.buffer.active.viewportY : null;
        // A frame may come between two slices: a pinned view is held in place after each.
        this.writer.write(data, parsed, () => {
          if (at !== null && this.pinned) this.term.scrollToLine(at);
        });
      },
      grant: (units, leave) => {
        if (id === null) owed += units;
        else termOutputCredit(id, units, leave).catch(dropped("a terminal's output credit"));
      },
      schedule: nextFrame,
      behind: () => this.drawAfterLoss(),
    });
    this.feed?.stop();
    this.feed = feed;
    const output: Channel<string> = new Channel<string>((chunk) => {
      if (generation !== this.generation || typeof chunk !== "string") return;
      if (this.redraw) this.redraw.held.push({ at: output.delivered - 1, chunk });
      else feed.push(chunk);
    });
    this.redraw = null;
    this.output = output;
    // Output a dropped event stream held never comes: one line says so where it would have been (the
    // credit its drawing grants the back end is more than it is owed, which it takes as nothing owed).
    output.onlost = () => {
      if (generation !== this.generation) return;
      if (this.redraw) this.redraw.lost = true;
      else feed.push(LOST_LINE());
    };
    try {
      const answer = await termSpawn(
        {
          cwd: this.state.cwd,
          shell: shell ?? null,
          args: args as string[],
          env: s.env,
          cols,
          rows,
          shellIntegration: s.shellIntegration,
        },
        output,
      );
      if (this.disposed || generation !== this.generation) {
        termKill(answer.id).catch(dropped("the kill of a terminal no longer shown"));
        return;
      }
      id = answer.id;
      this.session = answer.id;
      this.sentSize = { cols, rows };
      paneBySession.set(answer.id, this);
      feed.follow();
      if (owed > 0) termOutputCredit(answer.id, owed).catch(dropped("a terminal's output credit"));
      this.patch({ status: "running", title: answer.title || "Local" });
      this.planInput();
    } catch (e) {
      if (this.disposed || generation !== this.generation) return;
      this.input = "";
      this.writer.write(`\x1b[31m${text("term.startFailed", { reason: errorText(e) })}\x1b[0m\r\n`);
      this.writer.write(`\x1b[2m${text("term.restartHint")}\x1b[0m\r\n`);
      this.writer.write("\x1b[?25l");
      this.patch({ status: "error" });
    }
  }

  // The output a dropped event stream held never came, nor will its credit: the back end counts
  // afresh from here (the pane's channel goes on from the next message that comes).
  followAgain(): void {
    this.feed?.follow();
    void this.drawScreenAgain();
  }

  // The pane dropped output it held (it fell behind): the lost-output line and the screen as it is.
  private drawAfterLoss(): void {
    this.followAgain();
    if (this.redraw) this.redraw.lost = true;
    else this.feed?.push(LOST_LINE());
  }

  // What the dropped stream held may be the last the program printed (a flood that ended in its
  // prompt), with nothing after it to show the gap: the screen as it now is is read at once, and
  // when the pane missed some of its output, the lost-output line goes before it.
  private async drawScreenAgain(): Promise<void> {
    const id = this.session;
    const output = this.output;
    const feed = this.feed;
    if (id === null || !output || !feed || this.redraw) return;
    const generation = this.generation;
    const redraw: { held: Array<{ at: number; chunk: string }>; lost: boolean } = { held: [], lost: false };
    this.redraw = redraw;
    let screen: TerminalScreen | null = null;
    try {
      // A row less than the pane has, for the line that goes before it.
      screen = await termScreen(id, Math.max(1, this.term.rows - 1));
    } catch (e) {
      logFailure("a terminal's screen could not be read again", e);
    }
    if (this.redraw === redraw) this.redraw = null;
    if (this.disposed || generation !== this.generation) return;
    const missed = screen !== null && (redraw.lost || output.delivered < screen.messages);
    if (!screen || !missed) {
      if (redraw.lost) feed.push(LOST_LINE());
      for (const { chunk } of redraw.held) feed.push(chunk);
      return;
    }
    // What still waits to be drawn came before the screen, which holds its end: it is not drawn.
    feed.drop();
    feed.push(LOST_LINE() + "\x1b[0m" + screen.output);
    output.skipTo(screen.messages);
    for (const { at, chunk } of redraw.held) if (at >= screen.messages) feed.push(chunk);
  }

  // The session ended: the completion line after a moment, then the pane closes when so set.
  exited(code: number | null): void {
    if (this.session !== null) paneBySession.delete(this.session);
    this.session = null;
    this.input = "";
    this.patch({ status: "exited", exitCode: code, commandRunning: false });
    const generation = this.generation;
    setTimeout(() => {
      if (this.disposed || generation !== this.generation || this.state.status !== "exited") return;
      const line = code === null || code === 0 ? text("term.completed") : text("term.completedCode", { code });
      this.writer.write(`\r\n\x1b[2m${line}\x1b[0m\r\n\x1b[2m${text("term.restartHint")}\x1b[0m\x1b[?25l`, () => {
        if (!this.disposed && this.owner.settings().closeOnExit) this.owner.closeSelf(this.key);
      });
    }, 60);
  }

  private restart(): void {
    this.writer.write("\x1b[?25h\r\n");
    this.state.status = "idle";
    this.patch({ status: "idle" });
    void this.start();
  }

  // Keys and pastes go at most once per frame; an ended pane takes only Enter, which starts it again.
  type(data: string): void {
    if (this.state.status === "exited" || this.state.status === "error") {
      if (data === "\r") this.restart();
      return;
    }
    if (this.holding > 0) {
      this.held += data;
      return;
    }
    this.input += data;
    this.planInput();
  }

  // Keys typed while the session starts (its prompt may show before the back end's answer) wait
  // for its id. One write at a time: two calls in flight may reach the back end in either order.
  // The first key of a frame goes at once and what follows within that frame goes with the next: a
  // key waiting for a frame would wait longest while another pane floods, when frames come late.
  private planInput(): void {
    if (this.sentThisFrame || this.writing || !this.input || this.session === null) return;
    const session = this.session;
    const sent = this.input;
    this.input = "";
    this.writing = true;
    this.sentThisFrame = true;
    requestAnimationFrame(() => {
      this.sentThisFrame = false;
      this.planInput();
    });
    this.writer.awaitEcho();
    termWrite(session, sent)
      .catch((e: unknown) => logFailure("a terminal could not be written to", e))
      .finally(() => {
        this.writing = false;
        this.planInput();
      });
  }

  private onKey(e: KeyboardEvent): boolean {
    if (e.type !== "keydown" || e.isComposing) return true;
    const outcome = classifyKey(e, { mac: platform === "macos", hasSelection: this.term.hasSelection() });
    const stroke = strokeOfEvent(e);
    const bound = () => {
      if (!stroke) return [];
      const keymap = currentKeymap.get();
      return WORKBENCH_ACTIONS.filter((id) =>
        chordsOfAction(keymap, id).some((c) => c === stroke || c.startsWith(`${stroke} `)),
      );
    };
    if (outcome.kind === "pass") {
      // A passed chord of the terminal's own actions runs it here (Ctrl+Shift+T, a new tab): the
      // emulator would take it for the shell otherwise.
      const keymap = currentKeymap.get();
      const own = WORKBENCH_ACTIONS.filter(
        (id) => id.startsWith("terminal.") && !!stroke && chordsOfAction(keymap, id).includes(stroke),
      );
      if (!own.some((id) => runAction(id, "keymap"))) return true;
      e.preventDefault();
      return false;
    }
    const s = this.owner.settings();
    if (keepsForWorkbench(outcome, s.overrideIdeShortcuts, bound, isActionRegistered)) {
      // A chord of a listed workbench action runs that action from the pane as well.
      const id = s.overrideIdeShortcuts ? bound().find(isActionRegistered) : undefined;
      if (!id) return true;
      e.preventDefault();
      runAction(id, "keymap");
      return false;
    }
    e.preventDefault();
    switch (outcome.kind) {
      case "send":
        if (outcome.data === "\x1b" && s.escapeToEditor && e.key === "Escape") this.owner.focusEditor();
        else this.type(outcome.data);
        break;
      case "copy":
        copyText(this.term.getSelection());
        break;
      case "clearSelection":
        this.term.clearSelection();
        break;
      case "clear":
        this.term.clear();
        break;
      case "close":
        runAction("terminal.closeSession", "keymap");
        break;
      case "find":
        this.owner.find();
        break;
      case "paste":
        // The paste event that follows does the work.
        return true;
    }
    return false;
  }

  private typePaths(paths: string[]): void {
    try {
      this.type(quotePaths(paths, this.state.title));
    } catch (e) {
      if (e instanceof UnsafePathError) notifyWindow({ level: "warning", title: text("term.paste.cmdUnsafe") });
      else throw e;
    }
  }

  private readonly onPaste = (e: ClipboardEvent) => {
    const data = e.clipboardData;
    if (!data) return;
    const uriList = data.getData("text/uri-list");
    const fromUris = uriList
      .split(/\r?\n/)
      .filter((l) => l && !l.startsWith("#"))
      .map(pathOfFileUrl)
      .filter((p): p is string => p !== null);
    const media = [...data.items].find((i) => i.kind === "file" && /^(image|audio|video)\//.test(i.type));
    const plain = data.getData("text/plain");
    if (fromUris.length > 0) {
      e.preventDefault();
      e.stopPropagation();
      this.typePaths(fromUris);
      return;
    }
    if (plain && /^file:\/\//.test(plain.trim())) {
      const paths = plain
        .split(/\r?\n/)
        .map(pathOfFileUrl)
        .filter((p): p is string => p !== null);
      if (paths.length > 0) {
        e.preventDefault();
        e.stopPropagation();
        this.typePaths(paths);
        return;
      }
    }
    if (media && !plain) {
      e.preventDefault();
      e.stopPropagation();
      const file = media.getAsFile();
      if (file) void this.storeMedia(file);
      return;
    }
    if (plain) {
      e.preventDefault();
      e.stopPropagation();
      void this.pasteText(plain);
    }
  };

  // Text that names exactly the clipboard's files is typed as those paths, quoted.
  private async pasteText(t: string): Promise<void> {
    const files = await this.holdInput(clipboardFiles().catch(orAbsent([] as string[])));
    try {
      if (this.disposed) return;
      if (textIsFileList(t, files)) this.typePaths(files);
      else this.term.paste(t);
    } finally {
      this.releaseHeld();
    }
  }

  private async holdInput<T>(work: Promise<T>): Promise<T> {
    this.holding++;
    try {
      return await work;
    } finally {
      this.holding--;
    }
  }

  private releaseHeld(): void {
    if (this.holding > 0 || !this.held) return;
    const keys = this.held;
    this.held = "";
    this.type(keys);
  }

  private async storeMedia(file: File): Promise<void> {
    if (file.size > MEDIA_LIMIT) {
      notifyWindow({ level: "warning", title: text("term.paste.tooLarge") });
      return;
    }
    const session = this.session;
    if (session === null) return;
    try {
      const path = await this.holdInput(
        file.arrayBuffer().then((b) => termStoreImage(session, [...new Uint8Array(b)], file.type)),
      );
      this.typePaths([path]);
    } catch (e) {
      notifyWindow({ level: "warning", title: text("term.paste.failed"), body: errorText(e) });
    } finally {
      this.releaseHeld();
    }
  }

  private readonly onDragOver = (e: DragEvent) => {
    if (e.dataTransfer?.types.includes("text/uri-list") || e.dataTransfer?.types.includes("Files")) e.preventDefault();
  };

  // Dropped files are typed as paths, quoted as pastes are.
  private readonly onDrop = (e: DragEvent) => {
    const data = e.dataTransfer;
    if (!data) return;
    const paths = data
      .getData("text/uri-list")
      .split(/\r?\n/)
      .filter((l) => l && !l.startsWith("#"))
      .map(pathOfFileUrl)
      .filter((p): p is string => p !== null);
    if (paths.length === 0) return;
    e.preventDefault();
    this.typePaths(paths);
    this.focus();
  };

  private readonly onMiddle = (e: MouseEvent) => {
    if (e.button !== 1 || !this.owner.settings().pasteOnMiddleClick) return;
    e.preventDefault();
    void this.pasteFromClipboard();
  };

  async pasteFromClipboard(): Promise<void> {
    try {
      const [t, files] = await Promise.all([
        navigator.clipboard?.readText().catch(orAbsent("")) ?? Promise.resolve(""),
        clipboardFiles().catch(orAbsent([] as string[])),
      ]);
      if (files.length > 0 && (!t || textIsFileList(t, files))) this.typePaths(files);
      else if (t) this.term.paste(t);
      else notifyWindow({ level: "info", title: text("term.paste.unavailable") });
    } catch (e) {
      notifyWindow({ level: "warning", title: text("term.paste.failed"), body: errorText(e) });
    }
  }

  private bell(): void {
    if (this.owner.settings().audibleBell) beep();
  }

  get sessionId(): number | null {
    return this.session;
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.generation++;
    if (this.fitTimer !== null) clearTimeout(this.fitTimer);
    if (this.resizeTimer !== null) clearTimeout(this.resizeTimer);
    if (this.compositionTimer !== null) clearTimeout(this.compositionTimer);
    this.term.textarea?.removeEventListener("compositionend", this.onCompositionEnd);
    this.clearHighlights();
    this.observer.disconnect();
    this.feed?.stop();
    this.writer.stop();
    this.input = "";
    this.held = "";
    if (this.host) {
      this.host.removeEventListener("paste", this.onPaste, true);
      this.host.removeEventListener("dragover", this.onDragOver);
      this.host.removeEventListener("drop", this.onDrop);
      this.host.removeEventListener("auxclick", this.onMiddle);
    }
    if (this.session !== null) {
      paneBySession.delete(this.session);
      termKill(this.session).catch(dropped("the kill of a closed terminal"));
      this.session = null;
    }
    this.disposables.forEach((d) => d.dispose());
    this.webgl.dispose();
    try {
      this.term.dispose();
    } catch (e) {
      logFailure("a terminal pane could not be disposed", e);
    }
  }
}
