// Diagnostics in the editor: the `diagnostics` events gathered per thread into its problem store
// (published together 50 ms after the first of a batch), and each view's lint marks, overview ruler
// and the counts in its corner, redrawn when the file's entries change.
import { setDiagnostics, type Diagnostic as LintDiagnostic } from "@codemirror/lint";
import { EditorSelection, type Text } from "@codemirror/state";
import { EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { logFailure, logged, showMessage } from "../../floor/notifications";
import { viewScope } from "../../floor/viewScope";
import { currentLabel, ensureEventStream, settingsLabelOf, settingsParentOf } from "../../ipc";
import { text } from "../../i18n";
import { editorSettingsGet } from "../../settings/api";
import { Store } from "../../state";
import { locate } from "../area";
import { threadPrefs } from "../manager";
import { activeEditor, registerEditorContribution, type EditorContext } from "../service";
import { typingPause } from "../typingPause";
import { fileOf } from "./context";
import {
  lspResendDiagnostics,
  onDiagnostics,
  onInspectionsAsked,
  sendInspections,
  type Diagnostic,
  type DiagnosticsEvent,
  type Position,
} from "./api";
import { levelRank, profileInEffect, ProblemStore, type Level, type ProblemEntry } from "./problems";

const stores = new Map<string, { store: ProblemStore; users: number }>();
let pending: DiagnosticsEvent[] = [];
let flushTimer: ReturnType<typeof setTimeout> | null = null;
let stopEvents: (() => void) | null = null;
// Settles once the `diagnostics` subscription is live.
let live: Promise<void> = Promise.resolve();

function flush(): void {
  flushTimer = null;
  const batch = pending;
  pending = [];
  for (const e of batch) {
    const store = problemStore(e.threadId);
    const at = locate(e.threadId, e.path) ?? { root: "", path: e.path };
    store.publish(at.root, at.path, e.source, e.items);
  }
}

function follow(): void {
  if (stopEvents) return;
  const stops = [
    onDiagnostics((e) => {
      pending.push(e);
      flushTimer ??= setTimeout(flush, 50);
    }),
    // The Inspections page of this window's settings window lists what the stores have heard of.
    onInspectionsAsked(() => {
      if (settingsParentOf(currentLabel()) === null)
        sendInspections(settingsLabelOf(currentLabel()), knownInspections());
    }),
  ];
  stopEvents = () => stops.forEach((s) => s());
  live = ensureEventStream();
}

// The sources heard of with the codes each has reported (sorted), over every thread's store.
export function knownInspections(): Record<string, string[]> {
  const out = new Map<string, Set<string>>();
  for (const { store } of stores.values()) {
    for (const source of store.sources()) if (!out.has(source)) out.set(source, new Set());
    for (const [source, codes] of Object.entries(store.knownCodes())) {
      const seen = out.get(source) ?? new Set<string>();
      codes.forEach((c) => seen.add(c));
      out.set(source, seen);
    }
  }
  return Object.fromEntries([...out].sort((a, b) => a[0].localeCompare(b[0])).map(([s, c]) => [s, [...c].sort()]));
}

export function problemStore(threadId: string): ProblemStore {
  follow();
  let s = stores.get(threadId);
  if (!s) stores.set(threadId, (s = { store: new ProblemStore(), users: 0 }));
  return s.store;
}

// An editor of the thread uses the store; the first asks the servers for what they reported before.
function useStore(threadId: string): () => void {
  const s = stores.get(threadId) ?? (problemStore(threadId), stores.get(threadId)!);
  // Asked once the subscription is live, so nothing sent again is missed.
  if (s.users++ === 0)
    live.then(() => lspResendDiagnostics(threadId)).catch((e) => logFailure("diagnostics could not be asked again", e));
  return () => {
    s.users--;
  };
}

export function inspectionProfile(threadId: string) {
  return profileInEffect(threadPrefs(threadId).get().lsp.inspections);
}

export function offsetAt(doc: Text, p: Position): number {
  const line = doc.line(Math.max(1, Math.min(doc.lines, p.line + 1)));
  return line.from + Math.max(0, Math.min(line.length, p.character));
}

const LINT: Record<Level, LintDiagnostic["severity"]> = {
  error: "error",
  warning: "warning",
  serverProblem: "warning",
  weakWarning: "info",
  typo: "hint",
  none: "hint",
};

export const levelName = (l: Level) => text(`editor.diagnostics.level.${l}`);

// The source a mark names: the reporter, and the code when there is one.
export const shownSource = (e: Pick<ProblemEntry, "source" | "diagnostic">) =>
  `${e.source}${e.diagnostic.code !== undefined ? ` (${e.diagnostic.code})` : ""}`;

function lintOf(doc: Text, e: ProblemEntry): LintDiagnostic {
  let from = offsetAt(doc, e.diagnostic.range.start);
  let to = Math.max(from, offsetAt(doc, e.diagnostic.range.end));
  if (from === to) {
    const line = doc.lineAt(from);
    if (to < line.to) to++;
    else if (from > line.from) from--;
  }
  const tags = (e.diagnostic.tags ?? []).map(String);
  return {
    from,
    to,
    severity: LINT[e.level],
    message: e.diagnostic.message,
    source: shownSource(e),
    markClass: [
      "cm-tk-diag",
      `cm-tk-diag-${e.level}`,
      tags.includes("unnecessary") || tags.includes("1") ? "cm-tk-unnecessary" : "",
      tags.includes("deprecated") || tags.includes("2") ? "cm-tk-deprecated" : "",
      e.level === "typo" && e.source === "builtin:spelling" ? "cm-tk-typo" : "",
    ]
      .filter(Boolean)
      .join(" "),
    renderMessage: (view) => entryMessage(view, e),
  };
}

// A problem's message with the quick fixes for its range below it, as link buttons.
export function entryMessage(view: EditorView, e: ProblemEntry): HTMLElement {
  const box = document.createElement("span");
  box.textContent = e.diagnostic.message;
  const fixes = quickFixes;
  if (fixes) {
    const row = document.createElement("span");
    row.className = "cm-tk-diag-fixes";
    row.setAttribute("aria-label", text("editor.diagnostics.fixes"));
    box.append(row);
    void fixes(view, e.diagnostic.range).then((list) => {
      for (const fix of list) {
        const b = document.createElement("button");
        b.type = "button";
        b.className = "cm-tk-diag-fix";
        b.textContent = fix.title;
        b.addEventListener("mousedown", (ev) => ev.preventDefault());
        b.addEventListener("click", () => fix.run());
        row.append(b);
      }
    });
  }
  return box;
}

// The severity the lint layer is given for a level.
export const lintSeverity = (l: Level) => LINT[l];

// The quick fixes a problem's tooltip offers as link buttons (the refactoring area's server actions),
// set by the problems' contributions.
type QuickFixes = (view: EditorView, range: Diagnostic["range"]) => Promise<{ title: string; run: () => void }[]>;
let quickFixes: QuickFixes | null = null;
export function setQuickFixes(provider: QuickFixes | null): void {
  quickFixes = provider;
}

const signature = (entries: readonly ProblemEntry[]) =>
  JSON.stringify(entries.map((e) => [e.source, e.level, e.diagnostic]));

// How long the keys must stop before problems that came while they went in are drawn.
const PROBLEMS_PAUSE_MS = 300;

function diagnosticsView(ctx: EditorContext) {
  return ViewPlugin.define((view) => {
    const store = problemStore(ctx.threadId);
    const file = fileOf(ctx);
    const stopUsing = useStore(ctx.threadId);
    const ruler = document.createElement("div");
    ruler.className = "cm-tk-ruler";
    ruler.setAttribute("aria-label", text("editor.diagnostics.rulerMark"));
    const corner = document.createElement("div");
    corner.className = "cm-tk-inspections";
    corner.setAttribute("role", "group");
    corner.setAttribute("aria-label", text("editor.diagnostics.region"));
    view.dom.append(ruler, corner);
    let drawn = "";
    let entries: ProblemEntry[] = [];
    const draw = () => {
      entries = store.fileEntries(file.root, file.path, inspectionProfile(ctx.threadId));
      const sig = signature(entries);
      if (sig === drawn) return;
      drawn = sig;
      const doc = view.state.doc;
      view.dispatch(
        setDiagnostics(
          view.state,
          entries.map((e) => lintOf(doc, e)),
        ),
      );
      drawRuler(view, ruler, entries);
      drawCorner(ctx, view, corner, entries, () => entries);
    };
    // A dispatch may not run inside another view update. Problems that come while keys go in are
    // drawn once the typing pauses: a server reports again for nearly every key of a word being
    // typed, and each redraw of the marks sets the view's selection and lays the page out again.
    // The marks already drawn move with the text meanwhile.
    const typing = typingPause(PROBLEMS_PAUSE_MS, () => alive && draw());
    const schedule = () => queueMicrotask(() => alive && !typing.holds() && draw());
    let alive = true;
    const stops = [store.version.subscribe(schedule), threadPrefs(ctx.threadId).subscribe(schedule)];
    schedule();
    return {
      update(u: ViewUpdate) {
        if (u.transactions.some((tr) => tr.docChanged && (tr.isUserEvent("input") || tr.isUserEvent("delete"))))
          typing.typed();
      },
      destroy() {
        alive = false;
        typing.stop();
        stops.forEach((s) => s());
        stopUsing();
        ruler.remove();
        corner.remove();
      },
    };
  });
}

function moveTo(view: EditorView, pos: number): void {
  view.dispatch({
    selection: EditorSelection.cursor(pos),
    effects: EditorView.scrollIntoView(pos, { y: "center" }),
    userEvent: "select.problem",
  });
  view.focus();
}

// Marks are kept and changed in place: while typing moves a problem's message or line, the ruler is not
// built again at every key, and a problem keeps its own mark (by its source, level and start) while
// others come and go before it.
function drawRuler(view: EditorView, ruler: HTMLElement, entries: readonly ProblemEntry[]): void {
  const doc = view.state.doc;
  const lineOf = (e: ProblemEntry) => Math.min(doc.lines - 1, Math.max(0, e.diagnostic.range.start.line));
  const keyOf = (e: ProblemEntry) =>
    `${e.source}\u0000${e.level}\u0000${e.diagnostic.range.start.line}:${e.diagnostic.range.start.character}`;
  const byLine = new Map<number, ProblemEntry>();
  for (const e of entries) {
    const line = lineOf(e);
    const worst = byLine.get(line);
    if (!worst || levelRank(e.level) < levelRank(worst.level)) byLine.set(line, e);
  }
  rulerLines.set(ruler, byLine);
  const free = new Map<string, HTMLButtonElement[]>();
  for (const mark of ruler.children as HTMLCollectionOf<HTMLButtonElement>) {
    const list = free.get(mark.dataset.key ?? "") ?? [];
    list.push(mark);
    free.set(mark.dataset.key ?? "", list);
  }
  const marks = entries.map((e) => free.get(keyOf(e))?.shift());
  const spare = [...free.values()].flat();
  entries.forEach((e, i) => {
    let mark = marks[i] ?? spare.shift();
    if (!mark) {
      const made = document.createElement("button");
      made.type = "button";
      made.addEventListener("mousedown", (ev) => {
        ev.preventDefault();
        const best = rulerLines.get(ruler)?.get(Number(made.dataset.line));
        if (best) moveTo(view, offsetAt(view.state.doc, best.diagnostic.range.start));
      });
      ruler.append(made);
      mark = made;
    }
    const line = lineOf(e);
    const className = `cm-tk-ruler-mark cm-tk-ruler-${e.level}`;
    const title = `${levelName(e.level)}: ${e.diagnostic.message}`;
    const top = `${(100 * line) / Math.max(1, doc.lines)}%`;
    if (mark.className !== className) mark.className = className;
    if (mark.title !== title) mark.title = title;
    if (mark.style.top !== top) mark.style.top = top;
    if (mark.dataset.line !== String(line)) mark.dataset.line = String(line);
    if (mark.dataset.key !== keyOf(e)) mark.dataset.key = keyOf(e);
  });
  spare.forEach((m) => m.remove());
}
// Each ruler's worst problem a line, which its marks go to.
const rulerLines = new WeakMap<HTMLElement, Map<number, ProblemEntry>>();

// Errors first, then by position; one stop per (class, position).
function problemStops(entries: readonly ProblemEntry[], errorsOnly: boolean): ProblemEntry[] {
  const hasErrors = entries.some((e) => e.level === "error");
  const chosen = errorsOnly && hasErrors ? entries.filter((e) => e.level === "error") : [...entries];
  const cls = (e: ProblemEntry) => (e.level === "error" ? 0 : 1);
  chosen.sort(
    (a, b) =>
      cls(a) - cls(b) ||
      a.diagnostic.range.start.line - b.diagnostic.range.start.line ||
      a.diagnostic.range.start.character - b.diagnostic.range.start.character ||
      levelRank(a.level) - levelRank(b.level),
  );
  const seen = new Set<string>();
  return chosen.filter((e) => {
    const key = `${cls(e)}:${e.diagnostic.range.start.line}:${e.diagnostic.range.start.character}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// The stop `step` goes to from the caret: stops are ordered by (class, offset), errors class 0; the
// caret's pair takes the class of a stop at its offset (an error's first), else the errors' class.
/** @testOnly */
export function nextStopIndex(stops: readonly { cls: number; at: number }[], head: number, step: 1 | -1): number {
  if (stops.length === 0) return -1;
  const here = stops.filter((s) => s.at === head).map((s) => s.cls);
  const cls = here.length ? Math.min(...here) : 0;
  const after = (s: { cls: number; at: number }) => s.cls > cls || (s.cls === cls && s.at > head);
  const before = (s: { cls: number; at: number }) => s.cls < cls || (s.cls === cls && s.at < head);
  if (step === 1) {
    const i = stops.findIndex(after);
    return i < 0 ? 0 : i;
  }
  let last = -1;
  stops.forEach((s, k) => {
    if (before(s)) last = k;
  });
  return last < 0 ? stops.length - 1 : last;
}

function stepProblem(
  view: EditorView,
  entries: readonly ProblemEntry[],
  step: 1 | -1,
  errorsOnly = true,
): ProblemEntry | null {
  const stops = problemStops(entries, errorsOnly);
  if (stops.length === 0) return null;
  const head = view.state.selection.main.head;
  const at = stops.map((e) => offsetAt(view.state.doc, e.diagnostic.range.start));
  const i = nextStopIndex(
    stops.map((e, k) => ({ cls: e.level === "error" ? 0 : 1, at: at[k] })),
    head,
    step,
  );
  moveTo(view, at[i]);
  return stops[i];
}

// Changed in place when the counts change, the buttons kept: typing that moves a count (a word's typo
// while it is typed, an error that comes and goes) does not build them again under the pointer. The
// buttons act on the problems of the moment.
function drawCorner(
  ctx: EditorContext,
  view: EditorView,
  corner: HTMLElement,
  entries: readonly ProblemEntry[],
  current: () => readonly ProblemEntry[],
): void {
  const counts = new Map<Level, number>();
  for (const e of entries) counts.set(e.level, (counts.get(e.level) ?? 0) + 1);
  const sorted = [...counts].sort((a, b) => levelRank(a[0]) - levelRank(b[0]));
  const sig = JSON.stringify(sorted);
  if (corner.dataset.counts === sig) return;
  corner.dataset.counts = sig;
  const spans = [...corner.querySelectorAll<HTMLElement>(":scope > .cm-tk-count")];
  sorted.forEach(([level, count], i) => {
    let span = spans[i];
    if (!span) {
      span = document.createElement("span");
      // Before the buttons (appended when there are none yet).
      corner.insertBefore(span, corner.querySelector(":scope > button"));
    }
    const className = `cm-tk-count cm-tk-count-${level}`;
    const title = text("editor.diagnostics.countTitle", { level: levelName(level), count: String(count) });
    if (span.className !== className) span.className = className;
    if (span.title !== title) span.title = title;
    if (span.textContent !== String(count)) span.textContent = String(count);
  });
  spans.slice(sorted.length).forEach((s) => s.remove());
  const button = (role: string, label: string, title: string, run: () => void) => {
    let b = corner.querySelector<HTMLButtonElement>(`:scope > button[data-role="${role}"]`);
    if (!b) {
      b = document.createElement("button");
      b.type = "button";
      b.dataset.role = role;
      b.addEventListener("mousedown", (ev) => ev.preventDefault());
      b.addEventListener("click", run);
      corner.append(b);
    }
    if (b.textContent !== label) b.textContent = label;
    if (b.title !== title) b.title = title;
    if (b.getAttribute("aria-label") !== title) b.setAttribute("aria-label", title);
  };
  button("open", entries.length === 0 ? "✓" : "☰", text("editor.diagnostics.openProblems"), () =>
    openProblems(ctx.threadId, "file"),
  );
  if (entries.length > 0) {
    button("previous", text("editor.diagnostics.previousShort"), text("editor.diagnostics.previous"), () =>
      stepProblem(view, current(), -1),
    );
    button("next", text("editor.diagnostics.nextShort"), text("editor.diagnostics.next"), () =>
      stepProblem(view, current(), 1),
    );
  } else corner.querySelectorAll(':scope > button:not([data-role="open"])').forEach((b) => b.remove());
}

// Which thread's problems the Problems window shows, and its tab; null while it is closed.
export const problemsWindow = new Store<{ threadId: string; tab: "file" | "project" } | null>(null);
export function openProblems(threadId: string, tab: "file" | "project"): void {
  problemsWindow.set({ threadId, tab });
}
// It is about the shown thread, as the other views are: another thread shown, it shows that thread's
// problems in the same tab; a window that shows no thread closes it.
viewScope.subscribe(() => {
  const open = problemsWindow.get();
  const thread = viewScope.get().thread;
  if (open && open.threadId !== thread) problemsWindow.set(thread ? { ...open, threadId: thread } : null);
});

registerEditorContribution({
  id: "lsp.diagnostics",
  order: 60,
  extensions: (ctx) => (ctx.virtual ? [] : diagnosticsView(ctx)),
});

// Next and previous problem of the focused editor: errors only while errors exist, unless
// `editor.codeEditing.nextErrorErrorsOnly` is false; the problem's message (or that there is none)
// is shown.
export async function stepFocusedProblem(direction: 1 | -1): Promise<void> {
  const a = activeEditor.get();
  if (!a) return;
  const here = fileOf(a.ctx);
  const entries = problemStore(a.ctx.threadId).fileEntries(here.root, here.path, inspectionProfile(a.ctx.threadId));
  const answer = (await editorSettingsGet(a.ctx.threadId).catch(
    logged("the editor settings could not be read", null),
  )) as {
    settings?: { editor?: { codeEditing?: { nextErrorErrorsOnly?: unknown } } };
  } | null;
  const errorsOnly = answer?.settings?.editor?.codeEditing?.nextErrorErrorsOnly !== false;
  const hit = stepProblem(a.view, entries, direction, errorsOnly);
  showMessage(hit ? hit.diagnostic.message : text("editor.diagnostics.noProblems"));
}
