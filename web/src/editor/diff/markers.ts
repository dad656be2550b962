// Change markers: every line of a document in a git repository compared with the file at HEAD,
// each hunk marked in the gutter, and a click on a marker opens the hunk's popup with its actions.
import { StateEffect, StateField, type EditorState, type Extension, type Transaction } from "@codemirror/state";
import {
  EditorView,
  gutter,
  GutterMarker,
  showTooltip,
  ViewPlugin,
  type Tooltip,
  type ViewUpdate,
} from "@codemirror/view";
import { copyText, logFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import type { EditorContext } from "../service";
import { gitFileAt, gitWatch, onGitStatusChanged } from "./api";
import { changeHunks, rollbackChange, splitLines, type ChangeHunk } from "./lineDiff";
import { deadline } from "../deadline";

interface MarkerState {
  // The base's lines; null while unknown (no repository, not read yet).
  base: string[] | null;
  // While `stale`, the hunks of an earlier text moved through the edits since: the gutter draws
  // them until the diff runs again once the edits pause.
  hunks: ChangeHunk[];
  stale: boolean;
  open: number | null;
}

const setBase = StateEffect.define<string[] | null>();
const openHunk = StateEffect.define<number | null>();
const refreshHunks = StateEffect.define<null>();

// A hunk moved through an edit: its positions mapped, its lines read again from them.
function movedHunk(h: ChangeHunk, tr: Transaction): ChangeHunk {
  const doc = tr.state.doc;
  const from = tr.changes.mapPos(h.from, h.kind === "deleted" ? 1 : -1);
  const to = h.kind === "deleted" ? from : Math.max(from, tr.changes.mapPos(h.to, 1));
  const fromB = from >= doc.length && h.fromB >= tr.startState.doc.lines ? doc.lines : doc.lineAt(from).number - 1;
  const toB = h.kind === "deleted" ? fromB : doc.lineAt(to).number;
  return { ...h, from, to, fromB, toB };
}

// What the popup's Show Diff does for the view's file; the contribution sets it.
interface MarkerActions {
  showDiff(view: EditorView): void;
  readOnly(): boolean;
}

const markerField = StateField.define<MarkerState>({
  create: () => ({ base: null, hunks: [], stale: false, open: null }),
  update(s, tr) {
    let { base, open } = s;
    let recompute = false;
    for (const e of tr.effects) {
      if (e.is(setBase)) {
        base = e.value;
        recompute = true;
      } else if (e.is(refreshHunks)) recompute = s.stale;
      else if (e.is(openHunk)) open = e.value;
    }
    if (tr.docChanged) open = null;
    if (recompute) {
      const hunks = base ? changeHunks(base, tr.state.doc) : [];
      return { base, hunks, stale: false, open: open !== null && open < hunks.length ? open : null };
    }
    // A diff of the whole text at every keystroke and patch costs more than a frame in a long file.
    if (tr.docChanged && base)
      return { base, hunks: s.hunks.length ? s.hunks.map((h) => movedHunk(h, tr)) : s.hunks, stale: true, open: null };
    return open === s.open ? s : { ...s, open };
  },
});

// The hunks of exactly this text: computed here when the field holds moved ones.
const fresh = new WeakMap<EditorState, ChangeHunk[]>();
/** @testOnly */
export function hunksOf(state: EditorState): readonly ChangeHunk[] {
  const s = state.field(markerField, false);
  if (!s) return [];
  if (!s.stale || !s.base) return s.hunks;
  let hunks = fresh.get(state);
  if (!hunks) {
    hunks = changeHunks(s.base, state.doc);
    fresh.set(state, hunks);
  }
  return hunks;
}

const drawnHunks = (state: EditorState): readonly ChangeHunk[] => state.field(markerField, false)?.hunks ?? [];

const HUNKS_PAUSE_MS = 150;

// Runs the diff again once the edits pause, when the browser is idle.
const hunkRefresher = ViewPlugin.fromClass(
  class {
    private readonly timer = deadline(() => {
      const run = () => {
        this.idle = null;
        if (this.view.state.field(markerField).stale) this.view.dispatch({ effects: refreshHunks.of(null) });
      };
      if (typeof requestIdleCallback === "function") this.idle = requestIdleCallback(run, { timeout: 500 });
      else run();
    });
    private idle: number | null = null;
    constructor(private view: EditorView) {}
    update(u: ViewUpdate) {
      if (!u.docChanged || !u.state.field(markerField).stale) return;
      this.cancelIdle();
      this.timer.ask(HUNKS_PAUSE_MS);
    }
    private cancelIdle() {
      if (this.idle !== null) cancelIdleCallback(this.idle);
      this.idle = null;
    }
    destroy() {
      this.timer.cancel();
      this.cancelIdle();
    }
  },
);

// The line (0-based) a hunk's marker sits on: its first line, or for deleted lines the line above.
function markerLine(h: ChangeHunk): number {
  return h.kind === "deleted" ? Math.max(h.fromB - 1, 0) : h.fromB;
}

// Asked for every line the gutter draws, at every key: a plain loop, no callback made each time.
function hunkOnLine(hunks: readonly ChangeHunk[], line: number): number {
  for (let i = 0; i < hunks.length; i++) {
    const h = hunks[i];
    if (h.kind === "deleted" ? markerLine(h) === line : h.fromB <= line && line < h.toB) return i;
  }
  return -1;
}

const KIND_KEY = { added: "editor.vcs.added", modified: "editor.vcs.modified", deleted: "editor.vcs.deleted" };

class ChangeMarker extends GutterMarker {
  constructor(
    readonly kind: ChangeHunk["kind"],
    readonly below: boolean,
  ) {
    super();
  }
  eq(other: ChangeMarker) {
    return other.kind === this.kind && other.below === this.below;
  }
  toDOM() {
    const span = document.createElement("span");
    span.className = `tk-change-marker tk-change-${this.kind}${this.below ? " tk-change-below" : ""}`;
    span.title = text(KIND_KEY[this.kind]);
    return span;
  }
}

class Spacer extends GutterMarker {
  toDOM() {
    const span = document.createElement("span");
    span.className = "tk-change-spacer";
    return span;
  }
}
const SPACER = new Spacer();

const MARKERS = {
  added: new ChangeMarker("added", false),
  modified: new ChangeMarker("modified", false),
  deleted: new ChangeMarker("deleted", true),
  deletedTop: new ChangeMarker("deleted", false),
};

const changeGutter = gutter({
  class: "tk-change-gutter",
  lineMarker(view, line) {
    const hunks = drawnHunks(view.state);
    if (hunks.length === 0) return null;
    const n = view.state.doc.lineAt(line.from).number - 1;
    const i = hunkOnLine(hunks, n);
    if (i < 0) return null;
    const h = hunks[i];
    if (h.kind !== "deleted") return MARKERS[h.kind];
    return h.fromB === 0 ? MARKERS.deletedTop : MARKERS.deleted;
  },
  lineMarkerChange: (u) => u.startState.field(markerField, false)?.hunks !== u.state.field(markerField, false)?.hunks,
  domEventHandlers: {
    mousedown(view, line) {
      const hunks = hunksOf(view.state);
      const i = hunkOnLine(hunks, view.state.doc.lineAt(line.from).number - 1);
      if (i < 0) return false;
      view.dispatch({ effects: [refreshHunks.of(null), openHunk.of(i)] });
      return true;
    },
  },
  initialSpacer: () => SPACER,
});

// Moves the caret to the next or previous hunk and opens its popup; false without hunks.
export function stepChange(view: EditorView, forward: boolean, open = false): boolean {
  const hunks = hunksOf(view.state);
  if (hunks.length === 0) return false;
  const line = view.state.doc.lineAt(view.state.selection.main.head).number - 1;
  const s = view.state.field(markerField);
  const from = s.open ?? hunkOnLine(hunks, line);
  let i: number;
  if (forward) {
    i = from >= 0 ? from + 1 : hunks.findIndex((h) => markerLine(h) > line);
    if (i < 0 || i >= hunks.length) i = 0;
  } else {
    i = from >= 0 ? from - 1 : hunks.length - 1 - [...hunks].reverse().findIndex((h) => markerLine(h) < line);
    if (i < 0 || i >= hunks.length) i = hunks.length - 1;
  }
  const h = hunks[i];
  view.dispatch({
    selection: { anchor: h.from },
    effects: [
      EditorView.scrollIntoView(h.from, { y: "center" }),
      ...(open ? [refreshHunks.of(null), openHunk.of(i)] : []),
    ],
  });
  return true;
}

function rollback(view: EditorView, i: number): void {
  const h = hunksOf(view.state)[i];
  if (!h) return;
  view.dispatch({ changes: rollbackChange(view.state.doc, h), userEvent: "input.rollback" });
  view.focus();
}

function closePopup(view: EditorView): void {
  view.dispatch({ effects: openHunk.of(null) });
  view.focus();
}

function button(label: string, run: () => void, disabled = false): HTMLButtonElement {
  const b = document.createElement("button");
  b.type = "button";
  b.className = "tk-btn tk-btn-ghost tk-btn-sm";
  b.textContent = label;
  b.disabled = disabled;
  b.addEventListener("mousedown", (e) => e.preventDefault());
  b.addEventListener("click", run);
  return b;
}

function popupTooltip(state: EditorState, actions: MarkerActions): Tooltip | null {
  const s = state.field(markerField, false);
  if (!s || s.open === null) return null;
  const i = s.open;
  const h = s.hunks[i];
  if (!h) return null;
  return {
    pos: h.from,
    above: false,
    create(view) {
      const dom = document.createElement("div");
      dom.className = "tk-hunk-popup";
      dom.setAttribute("role", "dialog");
      dom.setAttribute("aria-label", text("editor.vcs.hunk.actions"));
      const bar = document.createElement("div");
      bar.className = "tk-hunk-bar";
      bar.setAttribute("role", "toolbar");
      const kind = document.createElement("span");
      kind.className = "tk-hunk-kind";
      kind.textContent = `${text(`editor.vcs.hunk.${h.kind}`)} ${text("editor.vcs.hunk.counter", { n: i + 1, total: s.hunks.length })}`;
      const copy = button(text("editor.vcs.hunk.copyOriginal"), () =>
        copyText(h.oldLines.join("\n"), () => (copy.textContent = text("editor.vcs.hunk.copied"))),
      );
      bar.append(
        button(text("vcs.action.prevChange"), () => stepChange(view, false, true)),
        button(text("vcs.action.nextChange"), () => stepChange(view, true, true)),
        button(text("vcs.action.rollback"), () => rollback(view, i), actions.readOnly()),
        button(text("vcs.action.showDiff"), () => {
          closePopup(view);
          actions.showDiff(view);
        }),
        copy,
        kind,
        button(text("editor.vcs.hunk.close"), () => closePopup(view)),
      );
      const body = document.createElement("div");
      body.className = "tk-hunk-body";
      const lines = (cls: string, texts: readonly string[]) => {
        if (texts.length === 0) return;
        const pre = document.createElement("pre");
        pre.className = cls;
        pre.textContent = texts.join("\n");
        body.append(pre);
      };
      lines("tk-hunk-removed", h.oldLines);
      lines("tk-hunk-added", h.kind === "deleted" ? [] : view.state.sliceDoc(h.from, h.to).split("\n"));
      dom.append(bar, body);
      dom.addEventListener("keydown", (e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        closePopup(view);
      });
      const outside = (e: MouseEvent) => {
        if (!dom.contains(e.target as Node) && !(e.target as Element).closest?.(".tk-change-gutter")) closePopup(view);
      };
      return {
        dom,
        mount: () => {
          document.addEventListener("mousedown", outside, true);
          (bar.querySelector("button:not([disabled])") as HTMLButtonElement | null)?.focus();
        },
        destroy: () => document.removeEventListener("mousedown", outside, true),
      };
    },
  };
}

// Each watched root with the reloads of the views over it; the back end's watch covers them all.
const reloads = new Map<string, Set<() => void>>();
const timers = new Map<string, ReturnType<typeof setTimeout>>();
let stopEvents: (() => void) | null = null;
let watchQueued = false;

const BASE_RELOAD_MS = 400;

const trimRoot = (r: string) => r.replace(/[\\/]+$/, "");

function rewatch(): void {
  if (watchQueued) return;
  watchQueued = true;
  queueMicrotask(() => {
    watchQueued = false;
    gitWatch([...reloads.keys()]).catch((e) => logFailure("the git watch could not be set", e));
  });
}

// Made outside followRoot: a listener made there would keep the first view's reload, and with it
// that view, for the life of the page.
function followStatus(): () => void {
  return onGitStatusChanged((changed) => {
    const at = trimRoot(changed);
    if (!reloads.has(at)) return;
    clearTimeout(timers.get(at));
    timers.set(
      at,
      setTimeout(() => {
        timers.delete(at);
        for (const r of [...(reloads.get(at) ?? [])]) r();
      }, BASE_RELOAD_MS),
    );
  });
}

function followRoot(root: string, reload: () => void): () => void {
  const key = trimRoot(root);
  stopEvents ??= followStatus();
  let set = reloads.get(key);
  if (!set) {
    set = new Set();
    reloads.set(key, set);
    rewatch();
  }
  set.add(reload);
  return () => {
    const s = reloads.get(key);
    if (!s) return;
    s.delete(reload);
    if (s.size > 0) return;
    reloads.delete(key);
    clearTimeout(timers.get(key));
    timers.delete(key);
    rewatch();
  };
}

export function relativeTo(root: string, path: string): string | null {
  const r = `${trimRoot(root)}/`;
  return path.startsWith(r) ? path.slice(r.length) : null;
}

// Reads the base for a view and again after each status change of its root; the newest read lands.
function baseLoader(ctx: EditorContext) {
  return ViewPlugin.define((view) => {
    const rel = relativeTo(ctx.root, ctx.path);
    let read = 0;
    let alive = true;
    const load = () => {
      if (!rel) return;
      const mine = ++read;
      gitFileAt(ctx.root, rel, "HEAD").then(
        (answer) => {
          if (!alive || mine !== read) return;
          view.dispatch({ effects: setBase.of(splitLines(answer.text ?? "")) });
        },
        () => {
          if (alive && mine === read && view.state.field(markerField).base !== null)
            view.dispatch({ effects: setBase.of(null) });
        },
      );
    };
    load();
    const stop = rel ? followRoot(ctx.root, load) : () => undefined;
    return {
      destroy: () => {
        alive = false;
        stop();
      },
    };
  });
}

export function changeMarkers(ctx: EditorContext, actions: MarkerActions): Extension {
  return [
    markerField,
    showTooltip.compute([markerField], (state) => popupTooltip(state, actions)),
    changeGutter,
    hunkRefresher,
    baseLoader(ctx),
  ];
}

// For tests and the benchmark: a view's hunks recomputed from a given base.
/** @testOnly */
export function markersWithBase(base: string): Extension {
  return [
    markerField.init((state) => ({
      base: splitLines(base),
      hunks: changeHunks(splitLines(base), state.doc),
      stale: false,
      open: null,
    })),
  ];
}
