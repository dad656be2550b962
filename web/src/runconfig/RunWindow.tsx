// The Run tool window: a tab per run session of the active thread, the session's toolbar, and its
// output as a console (styled, searchable, with links and an input line) or as a terminal.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { Icon, IconButton, type IconName } from "../components";
import { copyText, reportFailure } from "../floor/notifications";
import { currentLanguage, text } from "../i18n";
import { applyUnicodeWidths } from "../floor/unicode";
import { paceFrames } from "../floor/framePace";
import { frameDueWhileActing, SlicedWriter } from "../floor/writer";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { useViewSettings } from "../view";
import { openExternal } from "../editor/api";
import { locate, openInEditor } from "../editor/area";
import type { ConsoleLine, ConsoleModel, Span, Style } from "./console";
import { ConsoleFind, firstMatchFrom, type FindMatch, type FindOptions, type FindResult } from "./find";
import { findLinks, findTerminalLinks, resolveLinkPath, workingFolder, type ConsoleLink } from "./links";
import {
  acceptsInput,
  activeSession,
  attachTerminal,
  clearOutput,
  closeSession,
  closeStdin,
  consoleTick,
  isRunning,
  outputOf,
  rerunSession,
  resizeTerminal,
  runSessions,
  runWindow,
  sendLine,
  setActiveSession,
  setInput,
  stopSession,
  writeStdin,
  type RunSession,
} from "./sessions";
import { openEditor } from "./store";
import { runDuration } from "./texts";
import { useScrollBox, visibleRows } from "./virtualList";

const ROW = 20;
const OVERSCAN = 30;

function styleOf(s: Style): React.CSSProperties | undefined {
  if (!s.fg && !s.bg && !s.bold && !s.dim && !s.italic && !s.underline && !s.strike) return undefined;
  const deco = [s.underline ? "underline" : "", s.strike ? "line-through" : ""].filter(Boolean).join(" ");
  return {
    color: s.fg,
    background: s.bg,
    fontWeight: s.bold ? 600 : undefined,
    opacity: s.dim ? 0.6 : undefined,
    fontStyle: s.italic ? "italic" : undefined,
    textDecoration: deco || undefined,
  };
}

function safeDecode(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

function openLink(link: ConsoleLink, session: RunSession): void {
  if (link.kind === "web") {
    if (/^https?:\/\//i.test(link.url))
      void openExternal(link.url).catch((e: unknown) =>
        reportFailure(text("editor.viewers.markdown.linkFailed", { href: link.url }), e),
      );
    else if (/^file:\/\//i.test(link.url))
      openLink({ ...link, kind: "file", path: safeDecode(link.url.slice(7)), line: 1, column: null }, session);
    return;
  }
  const absolute = resolveLinkPath(link.path, workingFolder(session.config.root, session.config.cwd));
  const at = locate(session.threadId, absolute);
  if (!at) return;
  openInEditor(session.threadId, at.root, at.path, {
    explicit: true,
    // Links count from 1, the editor from 0.
    at: { line: link.line - 1, col: (link.column ?? 1) - 1 },
  });
}

// The spans of a line cut at the links' and matches' edges.
function lineContent(
  text: string,
  kind: ConsoleLine["kind"],
  spans: readonly Span[],
  session: RunSession,
  matches: readonly FindMatch[],
  current: FindMatch | null,
): ReactNode[] {
  const links = kind === "system" ? [] : findLinks(text);
  const cuts = new Set<number>([0, text.length]);
  for (const l of links) cuts.add(l.start).add(l.end);
  for (const m of matches) cuts.add(m.start).add(m.end);
  let offset = 0;
  const pieces: { span: Span; start: number }[] = [];
  for (const span of spans) {
    pieces.push({ span, start: offset });
    offset += span.text.length;
  }
  const out: ReactNode[] = [];
  const sorted = [...cuts].sort((a, b) => a - b);
  let key = 0;
  for (const { span, start } of pieces) {
    const end = start + span.text.length;
    let at = start;
    for (const cut of sorted) {
      if (cut <= at) continue;
      const stop = Math.min(cut, end);
      const piece = span.text.slice(at - start, stop - start);
      const link = links.find((l) => l.start <= at && at < l.end);
      const match = matches.find((m) => m.start <= at && at < m.end);
      let node: ReactNode = (
        <span key={key++} style={styleOf(span.style)}>
          {piece}
        </span>
      );
      if (match)
        node = (
          <mark key={key++} className={match === current ? "rc-match rc-match--current" : "rc-match"}>
            {node}
          </mark>
        );
      if (link)
        node = (
          <a
            key={key++}
            className="rc-link"
            href={link.kind === "web" ? link.url : undefined}
            onClick={(e) => {
              e.preventDefault();
              if (String(window.getSelection() ?? "") !== "") return;
              openLink(link, session);
            }}
          >
            {node}
          </a>
        );
      out.push(node);
      at = stop;
      if (at >= end) break;
    }
  }
  return out;
}

const NO_MATCHES: readonly FindMatch[] = [];

interface RowProps {
  model: ConsoleModel;
  index: number;
  // What the row shows of the line, compared to redraw only a line that changed.
  text: string;
  runs: unknown;
  kind: ConsoleLine["kind"];
  top: number | null;
  selected: boolean;
  session: RunSession;
  matches: readonly FindMatch[];
  current: FindMatch | null;
  input: string | null;
}

const ConsoleRow = memo(
  function ConsoleRow({ model, index, text, kind, top, selected, session, matches, current, input }: RowProps) {
    return (
      <div
        className={`rc-line rc-line--${kind}${selected ? " is-selected" : ""}`}
        style={top === null ? undefined : { top, height: ROW }}
      >
        {lineContent(text, kind, model.spansAt(index), session, matches, current)}
        {input !== null && <UserInput input={input} />}
      </div>
    );
  },
  (a, b) =>
    a.text === b.text &&
    a.runs === b.runs &&
    a.kind === b.kind &&
    a.top === b.top &&
    a.selected === b.selected &&
    a.session === b.session &&
    a.matches === b.matches &&
    a.current === b.current &&
    a.input === b.input,
);

interface FindState {
  query: string;
  options: FindOptions;
}

function FindBar({
  find,
  setFind,
  count,
  onMove,
  onClose,
}: {
  find: FindState;
  setFind: (f: FindState) => void;
  count: string;
  onMove: (step: number) => void;
  onClose: () => void;
}) {
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const toggle = (k: keyof FindOptions) => setFind({ ...find, options: { ...find.options, [k]: !find.options[k] } });
  const mod = (e: React.KeyboardEvent) => e.ctrlKey || e.metaKey;
  return (
    <div
      className="rc-find"
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          onClose();
        } else if (e.key === "Enter" || e.key === "F3" || (mod(e) && e.key.toLowerCase() === "g")) {
          e.preventDefault();
          onMove(e.shiftKey ? -1 : 1);
        } else if (e.altKey && ["c", "w", "x"].includes(e.key.toLowerCase())) {
          e.preventDefault();
          toggle(({ c: "matchCase", w: "words", x: "regex" } as const)[e.key.toLowerCase() as "c" | "w" | "x"]);
        }
      }}
    >
      <input
        ref={field}
        className="tk-input rc-find-field"
        aria-label={text("run.find.field")}
        placeholder={text("run.find.field")}
        value={find.query}
        onChange={(e) => setFind({ ...find, query: e.target.value })}
      />
      {find.query && (
        <IconButton
          icon="close"
          size="sm"
          label={text("run.find.clear")}
          onClick={() => {
            setFind({ ...find, query: "" });
            field.current?.focus();
          }}
        />
      )}
      {(["matchCase", "words", "regex"] as const).map((k) => (
        <button
          key={k}
          type="button"
          className="rc-find-toggle"
          aria-pressed={find.options[k]}
          onClick={() => toggle(k)}
        >
          {text(`run.find.${k}`)}
        </button>
      ))}
      <span className="rc-find-count" role="status">
        {count}
      </span>
      <IconButton icon="chevron" rotate={-90} size="sm" label={text("run.find.previous")} onClick={() => onMove(-1)} />
      <IconButton icon="chevron" rotate={90} size="sm" label={text("run.find.next")} onClick={() => onMove(1)} />
      <IconButton icon="close" size="sm" label={text("run.find.close")} onClick={onClose} />
    </div>
  );
}

interface ConsoleFlags {
  follow: boolean;
  wrap: boolean;
  findOpen: boolean;
}

function ConsoleView({
  session,
  flags,
  setFlags,
  focusSeq,
}: {
  session: RunSession;
  flags: ConsoleFlags;
  setFlags: (f: ConsoleFlags) => void;
  focusSeq: number;
}) {
  useStore(consoleTick);
  const out = outputOf(session.id);
  const model = out?.console;
  const lineCount = model?.count ?? 0;
  const { box, scroll, setScroll } = useScrollBox(400);
  const [all, setAll] = useState(false);
  const [find, setFind] = useState<FindState>({
    query: "",
    options: { matchCase: false, words: false, regex: false },
  });
  const [current, setCurrent] = useState(-1);
  const accepts = acceptsInput(session);
  const input = out?.input ?? "";

  // Find reads what came since its last pass, for a bounded time; what is left waits for a frame.
  // One per model: a rerun's new console counts its lines from the start again.
  const finder = useRef<{ model: ConsoleModel; find: ConsoleFind } | null>(null);
  const [, setFindPass] = useState(0);
  let result: FindResult | null = null;
  let findDone = true;
  if (flags.findOpen && model) {
    if (finder.current?.model !== model) finder.current = { model, find: new ConsoleFind() };
    const pass = finder.current.find.update(model, find.query, find.options);
    result = pass.result;
    findDone = pass.done;
  } else finder.current = null;
  useEffect(() => {
    if (findDone) return;
    const frame = requestAnimationFrame(() => setFindPass((n) => n + 1));
    return () => cancelAnimationFrame(frame);
  });
  // The first line in view when the query or its options last changed: the match is chosen from it,
  // once find has read far enough (a long console is read over several frames).
  const chooseFrom = useRef<number | null>(null);
  useEffect(() => {
    if (!result) return;
    chooseFrom.current = Math.floor((box.current?.scrollTop ?? scroll.top) / ROW);
    setCurrent(-1);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- only a new query or new options choose the match again
  }, [find, flags.findOpen]);
  useEffect(() => {
    if (!result || current >= 0 || chooseFrom.current === null) return;
    const chosen = firstMatchFrom(result.matches, chooseFrom.current, findDone);
    if (chosen >= 0) setCurrent(chosen);
  }, [result, current, findDone]);
  const currentMatch = result && current >= 0 ? (result.matches[current] ?? null) : null;
  // Following the end, the rows are those at the bottom whatever the last scroll event said: the
  // view draws once per change, not again when its own scroll to the end reports back.
  const following = flags.follow && !currentMatch;
  const height = (Math.max(lineCount, 1) + 1) * ROW;

  useLayoutEffect(() => {
    const el = box.current;
    if (el && following) el.scrollTop = height;
  });
  useLayoutEffect(() => {
    const el = box.current;
    if (el && !following) setScroll({ top: el.scrollTop, height: el.clientHeight });
  }, [box, setScroll, following]);
  useEffect(() => {
    if (focusSeq > 0) box.current?.focus();
  }, [box, focusSeq]);
  useEffect(() => {
    if (!currentMatch || !box.current) return;
    const el = box.current;
    el.scrollTop = Math.max(0, currentMatch.line * ROW - el.clientHeight / 2);
  }, [box, currentMatch]);

  const view = following ? { top: Math.max(0, height - scroll.height), height: scroll.height } : scroll;
  const { first, last } = visibleRows(view, lineCount, ROW, OVERSCAN);
  const byLine = useMemo(() => {
    const map = new Map<number, FindMatch[]>();
    for (const m of result?.matches ?? []) {
      const list = map.get(m.line);
      if (list) list.push(m);
      else map.set(m.line, [m]);
    }
    return map;
  }, [result]);
  // Unwrapped rows are placed by their top: each keeps its element for as long as it is drawn, and
  // a row scrolled out lends its element to the one that comes in (by id modulo the rows drawn), so a
  // flood changes text in place instead of making and dropping elements every frame. The rows stay
  // in line order, as the log is read.
  const slots = Math.ceil(view.height / ROW) + 2 * OVERSCAN + 2;
  const recycled = !flags.wrap && last - first <= slots;
  const rows: ReactNode[] = [];
  for (let i = first; i < last && model; i++) {
    const ms = byLine.get(i) ?? NO_MATCHES;
    const id = model.idAt(i);
    const row = (
      <ConsoleRow
        key={recycled ? id % slots : id}
        model={model}
        index={i}
        text={model.textAt(i)}
        runs={model.runsAt(i)}
        kind={model.kindAt(i)}
        top={flags.wrap ? null : i * ROW}
        selected={all}
        session={session}
        matches={ms}
        current={currentMatch && ms.includes(currentMatch) ? currentMatch : null}
        input={i === lineCount - 1 && accepts ? input : null}
      />
    );
    rows.push(row);
  }
  const count = !result
    ? ""
    : result.badRegex
      ? text("run.find.badRegex")
      : result.matches.length === 0
        ? text("run.find.noResults")
        : `${current + 1}/${result.matches.length}${result.capped ? "+" : ""}`;

  const onKeyDown = (e: React.KeyboardEvent) => {
    const mod = e.ctrlKey || e.metaKey;
    const key = e.key.toLowerCase();
    if (mod && key === "f") {
      e.preventDefault();
      const sel = String(window.getSelection() ?? "");
      setFind({ ...find, query: sel && !sel.includes("\n") ? sel : find.query });
      setFlags({ ...flags, findOpen: true });
      return;
    }
    if (mod && key === "a") {
      e.preventDefault();
      setAll(true);
      return;
    }
    if (mod && key === "c") {
      if (all) {
        e.preventDefault();
        copyText(model?.text() ?? "");
      }
      return;
    }
    if (!accepts) return;
    if (e.ctrlKey && key === "d") {
      e.preventDefault();
      void closeStdin(session.id);
    } else if (e.key === "Enter") {
      e.preventDefault();
      void sendLine(session.id, input);
    } else if (e.key === "Backspace") {
      e.preventDefault();
      setInput(session.id, e.altKey ? input.replace(/\S*\s*$/, "") : input.slice(0, -1));
    } else if (e.key.length === 1 && !mod && !e.altKey) {
      e.preventDefault();
      setAll(false);
      setInput(session.id, input + e.key);
    }
  };
  const onPaste = (e: React.ClipboardEvent) => {
    if (!accepts) return;
    e.preventDefault();
    const parts = (input + e.clipboardData.getData("text")).replace(/\r\n?/g, "\n").split("\n");
    const rest = parts.pop() ?? "";
    void (async () => {
      for (const line of parts) await sendLine(session.id, line);
      setInput(session.id, rest);
    })();
  };
  const move = (step: number) => {
    if (!result || result.matches.length === 0) return;
    const n = result.matches.length;
    setCurrent((c) => (c < 0 ? 0 : (c + step + n) % n));
  };

  return (
    <div className="rc-console-wrap">
      {flags.findOpen && (
        <FindBar
          find={find}
          setFind={setFind}
          count={count}
          onMove={move}
          onClose={() => {
            setFlags({ ...flags, findOpen: false });
            box.current?.focus();
          }}
        />
      )}
      {model && model.dropped > 0 && (
        <div className="rc-notice">
          {text("run.notice.discarded", { count: model.dropped.toLocaleString(currentLanguage()) })}
        </div>
      )}
      <div
        ref={box}
        className={`rc-console${flags.wrap ? " rc-console--wrap" : ""}`}
        role="log"
        aria-label={text("run.console.outputOf", { name: session.config.name })}
        tabIndex={0}
        data-accepts-input={accepts ? "true" : "false"}
        onKeyDown={onKeyDown}
        onPaste={onPaste}
        onMouseDown={() => setAll(false)}
        onScroll={(e) => {
          const el = e.currentTarget;
          const away = el.scrollHeight - el.scrollTop - el.clientHeight;
          if (away > ROW && flags.follow) setFlags({ ...flags, follow: false });
          else if (away <= 1 && !flags.follow) setFlags({ ...flags, follow: true });
          // At the end while following, the rows do not depend on where it is scrolled.
          if (!(following && away <= ROW)) setScroll({ top: el.scrollTop, height: el.clientHeight });
        }}
      >
        {flags.wrap ? (
          <div className="rc-lines">
            <div style={{ height: first * ROW }} />
            {rows}
            <div style={{ height: (lineCount - last) * ROW }} />
          </div>
        ) : (
          <div className="rc-lines" style={{ height }}>
            {rows}
            {lineCount === 0 && accepts && (
              <div className="rc-line rc-line--stdout" style={{ top: 0, height: ROW }}>
                <UserInput input={input} />
              </div>
            )}
          </div>
        )}
      </div>
    </div>
  );
}

function UserInput({ input }: { input: string }) {
  return (
    <span className="rc-user-input">
      {input}
      <span className="rc-caret" aria-hidden="true" />
    </span>
  );
}

function TerminalView({ session, focusSeq }: { session: RunSession; focusSeq: number }) {
  const host = useRef<HTMLDivElement>(null);
  const term = useRef<Terminal | null>(null);
  const { terminalFont } = useViewSettings();
  const sessionRef = useRef(session);
  sessionRef.current = session;
  const generation = outputOf(session.id)?.generation;
  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const t = new Terminal({
      scrollback: 10_000,
      convertEol: false,
      cursorBlink: true,
      cursorWidth: 2,
      cursorInactiveStyle: "outline",
      minimumContrastRatio: 4.5,
      smoothScrollDuration: 0,
      fontFamily: terminalFont.family,
      fontSize: terminalFont.size,
      // The width table is a proposed addon.
      allowProposedApi: true,
    });
    applyUnicodeWidths(t);
    const fit = new FitAddon();
    t.loadAddon(fit);
    t.open(el);
    const paced = paceFrames(t);
    term.current = t;
    t.attachCustomKeyEventHandler((e) => {
      const copy = (e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "c";
      if (e.type === "keydown" && copy && t.hasSelection()) {
        copyText(t.getSelection());
        return false;
      }
      return true;
    });
    const links = t.registerLinkProvider({
      provideLinks(y, callback) {
        const text = t.buffer.active.getLine(y - 1)?.translateToString(true) ?? "";
        const found = findTerminalLinks(text);
        callback(
          found.length === 0
            ? undefined
            : found.map((link) => ({
                range: { start: { x: link.start + 1, y }, end: { x: link.end, y } },
                text: text.slice(link.start, link.end),
                decorations: { underline: true, pointerCursor: true },
                activate: () => openLink(link, sessionRef.current),
              })),
        );
      },
    });
    // Through the one writer every terminal's output takes: in slices while the user acts, and a
    // key's echo before the next frame.
    const writer = new SlicedWriter(
      { write: (data, parsed) => t.write(data, parsed), echoed: () => paced.drawNow() },
      undefined,
      undefined,
      undefined,
      undefined,
      frameDueWhileActing,
    );
    const typed = t.onData((data) => {
      if (!acceptsInput(sessionRef.current)) return;
      writer.awaitEcho();
      void writeStdin(sessionRef.current.id, data);
    });
    // What was written before this view came, then the session's feed (which joins the run's messages
    // into large pieces and grants their credit as the writer takes them in).
    for (const chunk of attachTerminal(session.id, writer)) writer.write(chunk);
    const refit = () => {
      if (el.offsetWidth === 0 || el.offsetHeight === 0) return;
      try {
        fit.fit();
      } catch {
        return;
      }
      resizeTerminal(session.id, t.cols, t.rows);
    };
    refit();
    const observer = new ResizeObserver(refit);
    observer.observe(el);
    return () => {
      observer.disconnect();
      typed.dispose();
      links.dispose();
      attachTerminal(session.id, null);
      // What it held is in the kept text: the feed counts it as taken in and goes on.
      writer.release();
      term.current = null;
      t.dispose();
    };
    // A new generation is a new terminal.
    // eslint-disable-next-line react-hooks/exhaustive-deps -- the font is read as the terminal starts
  }, [session.id, generation]);
  useEffect(() => {
    if (focusSeq > 0) term.current?.focus();
  }, [focusSeq]);
  // The size once the run id is known.
  useEffect(() => {
    const t = term.current;
    if (t && session.status === "running") resizeTerminal(session.id, t.cols, t.rows);
  }, [session.id, session.status]);
  return (
    <div
      ref={host}
      className="rc-terminal"
      role="group"
      aria-label={text("run.console.terminalOf", { name: session.config.name })}
    />
  );
}

function tabIcon(s: RunSession): { icon: IconName; failed: boolean } {
  if (isRunning(s)) return { icon: "working", failed: false };
  if (s.status === "failed" || (s.exitCode !== 0 && s.exitCode !== null && !s.stopped))
    return { icon: "error", failed: true };
  if (s.stopped) return { icon: "stopped", failed: false };
  return { icon: "check", failed: false };
}

function SessionTabs({ sessions, active }: { sessions: RunSession[]; active: RunSession | null }) {
  return (
    <div className="rc-tabs" role="tablist" aria-label={text("run.tabs.label")}>
      {sessions.map((s) => {
        const { icon, failed } = tabIcon(s);
        const tooltip =
          s.status === "finished" && s.endedAt !== null
            ? text("run.tab.finished", { duration: runDuration(s.endedAt - s.startedAt), code: s.exitCode ?? "?" })
            : undefined;
        return (
          <span
            key={s.id}
            className={`rc-tab${s.id === active?.id ? " is-active" : ""}${failed ? " rc-tab--failed" : ""}`}
            data-status={s.status}
            data-outcome={icon}
          >
            <button
              type="button"
              role="tab"
              aria-selected={s.id === active?.id}
              data-tooltip={tooltip}
              title={tooltip}
              onClick={() => setActiveSession(s.threadId, s.id)}
            >
              <Icon small name={icon} />
              {s.config.name}
            </button>
            <IconButton icon="close" size="sm" label={text("run.tab.close")} onClick={() => void closeSession(s.id)} />
          </span>
        );
      })}
    </div>
  );
}

function SessionPane({ session, focusSeq }: { session: RunSession; focusSeq: number }) {
  const [flags, setFlags] = useState<ConsoleFlags>({ follow: true, wrap: false, findOpen: false });
  const toggle = (k: keyof ConsoleFlags) => setFlags({ ...flags, [k]: !flags[k] });
  return (
    <div className="rc-pane">
      <div className="rc-toolbar" role="toolbar" aria-label={text("run.toolbar.label")}>
        <IconButton
          icon="restart"
          size="sm"
          label={text("run.action.rerun")}
          onClick={() => void rerunSession(session.id)}
        />
        <IconButton
          icon="stopped"
          size="sm"
          label={text("run.action.stop")}
          disabled={!isRunning(session)}
          onClick={() => void stopSession(session.id)}
        />
        <span className="rc-separator" />
        {!session.terminal && (
          <>
            <IconButton
              icon="search"
              size="sm"
              label={text("run.action.find")}
              aria-pressed={flags.findOpen}
              onClick={() => toggle("findOpen")}
            />
            <IconButton
              icon="collapse"
              rotate={180}
              size="sm"
              label={text("run.action.scrollToEnd")}
              aria-pressed={flags.follow}
              onClick={() => toggle("follow")}
            />
            <IconButton
              icon="more"
              size="sm"
              label={text("run.action.softWrap")}
              aria-pressed={flags.wrap}
              onClick={() => toggle("wrap")}
            />
          </>
        )}
        <IconButton icon="close" size="sm" label={text("run.action.clear")} onClick={() => clearOutput(session.id)} />
        <span className="rc-separator" />
        <IconButton
          icon="edit"
          size="sm"
          label={text("run.action.editConfigurations")}
          onClick={() => openEditor(session.config.id)}
        />
      </div>
      {session.terminal ? (
        <TerminalView session={session} focusSeq={focusSeq} />
      ) : (
        <ConsoleView session={session} flags={flags} setFlags={setFlags} focusSeq={focusSeq} />
      )}
    </div>
  );
}

export function RunWindow() {
  const shown = useStore(runWindow);
  const all = useStore(runSessions);
  const threads = useStore(threadsState);
  if (!shown.shown) return null;
  const threadId = threads.active;
  const sessions = all.sessions.filter((s) => s.threadId === threadId);
  const active = activeSession(threadId);
  const running = sessions.filter(isRunning).length;
  return (
    <section className="rc-window" aria-label={text("run.window.title")} data-tool-window="run">
      <div className="rc-header">
        <Icon small name="terminal" />
        <span className="rc-title">{text("run.window.title")}</span>
        {running > 0 && <span className="rc-badge tk-badge">{running}</span>}
        <SessionTabs sessions={sessions} active={active} />
        <span className="rc-spacer" />
        <IconButton
          icon="hide"
          size="sm"
          label={text("run.window.hide")}
          onClick={() => runWindow.update((w) => ({ ...w, shown: false }))}
        />
      </div>
      {active ? (
        <SessionPane key={active.id} session={active} focusSeq={shown.focus} />
      ) : (
        <div className="rc-empty">{text("run.empty")}</div>
      )}
    </section>
  );
}
