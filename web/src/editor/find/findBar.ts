// The find bar above each editor view: the query's options (shared by every editor of the page), a
// scope, excluded matches, the counter, moving, replacing, and the marks of the visible matches.
import {
  EditorSelection,
  StateEffect,
  StateField,
  type EditorState,
  type Extension,
  type Text,
  type Transaction,
} from "@codemirror/state";
import {
  Decoration,
  EditorView,
  showPanel,
  ViewPlugin,
  type DecorationSet,
  type Panel,
  type ViewUpdate,
} from "@codemirror/view";
import { invokeAction } from "../../floor/actions";
import { text } from "../../i18n";
import { currentKeymap, strokeOfEvent } from "../../keymap/api";
import { Store } from "../../state";
import {
  collectMatches,
  counterText,
  DEFAULT_FIND,
  DRAW_CAP,
  queryOf,
  replacementFor,
  SearchHistory,
  type FindOptions,
  SEARCH_CONTEXTS,
  type SearchContext,
  type MatchList,
  type Range,
  backendKinds,
  inContext,
  setBackendKinds,
  textKindAt,
  type KindRange,
} from "./matches";
import { backendKindsReader } from "./backendKinds";
import type { EditorContext } from "../service";

/** @testOnly */
export const findOptions = new Store<FindOptions>(DEFAULT_FIND);
const searchHistory = new SearchHistory();

interface FindState {
  open: boolean;
  replace: boolean;
  scope: Range | null;
  excluded: Range[];
  // The last non-empty selection, for In Selection.
  remembered: Range | null;
  // Bumped to focus the search field again.
  focusSeq: number;
}

const CLOSED: FindState = { open: false, replace: false, scope: null, excluded: [], remembered: null, focusSeq: 0 };

const openBar = StateEffect.define<{ replace: boolean; scope: Range | null }>();
const closeBar = StateEffect.define<null>();
const setScope = StateEffect.define<Range | null>();
const toggleExcluded = StateEffect.define<Range>();

function mapRange(r: Range | null, tr: Transaction): Range | null {
  if (!r || !tr.docChanged) return r;
  const from = tr.changes.mapPos(r.from, 1);
  const to = tr.changes.mapPos(r.to, -1);
  return to > from ? { from, to } : null;
}

const sameRange = (a: Range, b: Range) => a.from === b.from && a.to === b.to;

const findField = StateField.define<FindState>({
  create: () => CLOSED,
  update(s, tr) {
    let next = s;
    if (tr.docChanged)
      next = {
        ...next,
        scope: mapRange(next.scope, tr),
        excluded: next.excluded.map((r) => mapRange(r, tr)).filter((r): r is Range => r !== null),
      };
    const main = tr.state.selection.main;
    if (!main.empty && (!next.remembered || !sameRange(next.remembered, main)))
      next = { ...next, remembered: { from: main.from, to: main.to } };
    for (const e of tr.effects) {
      if (e.is(openBar))
        next = {
          ...next,
          open: true,
          replace: e.value.replace || (next.open && next.replace),
          scope: e.value.scope ?? next.scope,
          focusSeq: next.focusSeq + 1,
        };
      else if (e.is(closeBar)) next = { ...next, open: false, scope: null, excluded: [] };
      else if (e.is(setScope)) next = { ...next, scope: e.value };
      else if (e.is(toggleExcluded)) {
        const has = next.excluded.some((r) => sameRange(r, e.value));
        next = {
          ...next,
          excluded: has ? next.excluded.filter((r) => !sameRange(r, e.value)) : [...next.excluded, e.value],
        };
      }
    }
    return next;
  },
  provide: (f) => showPanel.from(f, (s) => (s.open ? createFindPanel : null)),
});

function escapeRegExp(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

// Find or Replace: a short one-line selection becomes the search; a multi-line one opened with
// Replace becomes the scope.
const FIND_ACTIONS = new Set(["Find", "Replace", "FindNext", "FindPrevious"]);

export function openFind(view: EditorView, replace: boolean): boolean {
  const sel = view.state.selection.main;
  const selected = view.state.sliceDoc(sel.from, sel.to);
  let scope: Range | null = null;
  if (!sel.empty && !selected.includes("\n") && selected.length < 10_000) {
    const o = findOptions.get();
    findOptions.set({ ...o, search: o.regexp ? escapeRegExp(selected) : selected });
  } else if (replace && selected.includes("\n")) scope = { from: sel.from, to: sel.to };
  view.dispatch({ effects: openBar.of({ replace, scope }) });
  return true;
}

export function closeFind(view: EditorView): boolean {
  if (!view.state.field(findField, false)?.open) return false;
  searchHistory.add("find", findOptions.get().search);
  view.dispatch({ effects: closeBar.of(null) });
  view.focus();
  return true;
}

function state(view: EditorView): FindState {
  return view.state.field(findField, false) ?? CLOSED;
}

// The last count per text: moving the selection, or a redraw for any other reason, does not count
// a long document's matches again.
const counted = new WeakMap<
  Text,
  { options: FindOptions; scope: Range | null; kinds: readonly KindRange[] | null; list: MatchList }
>();

function matchesOf(s: EditorState): MatchList {
  const f = s.field(findField, false) ?? CLOSED;
  const options = findOptions.get();
  const last = counted.get(s.doc);
  const kinds = s.field(backendKinds, false) ?? null;
  if (
    last &&
    last.options === options &&
    last.kinds === kinds &&
    (last.scope === f.scope || (last.scope && f.scope && sameRange(last.scope, f.scope)))
  )
    return last.list;
  const list = collectMatches(s, options, f.scope);
  counted.set(s.doc, { options, scope: f.scope, kinds, list });
  return list;
}

// Whether an update changes what the bar or its marks show: its state, or the selection.
const findChanged = (u: ViewUpdate) =>
  u.selectionSet || u.startState.field(findField, false) !== u.state.field(findField, false);

function select(view: EditorView, m: Range): void {
  view.dispatch({
    selection: EditorSelection.single(m.from, m.to),
    effects: EditorView.scrollIntoView(EditorSelection.range(m.from, m.to), { y: "center" }),
    userEvent: "select.search",
  });
}

// The match after (or before) the selection by a plain search of the options, wrapping round: for a
// closed bar, or a capped list over the whole document, whose matches past the cap it would miss.
function plainStep(view: EditorView, forward: boolean): Range | null {
  const o = findOptions.get();
  const q = queryOf(o);
  if (!o.search || !q.valid) return null;
  const { state } = view;
  const sel = state.selection.main;
  const context = o.context ?? "any";
  const ok = (m: Range) =>
    m.to > m.from &&
    !(m.from === sel.from && m.to === sel.to) &&
    (context === "any" || inContext(textKindAt(state, m.from), context));
  const first = (from: number, to: number): Range | null => {
    const c = q.getCursor(state, from, to);
    for (let r = c.next(); !r.done; r = c.next()) if (ok(r.value)) return { from: r.value.from, to: r.value.to };
    return null;
  };
  const last = (from: number, to: number): Range | null => {
    let found: Range | null = null;
    const c = q.getCursor(state, from, to);
    for (let r = c.next(); !r.done; r = c.next()) if (ok(r.value)) found = { from: r.value.from, to: r.value.to };
    return found;
  };
  const end = state.doc.length;
  return forward ? (first(sel.to, end) ?? first(0, end)) : (last(0, sel.from) ?? last(0, end));
}

// The bar's list of matches, or null where the plain search serves.
function listedMatches(view: EditorView): MatchList | null {
  const f = state(view);
  if (!f.open) return null;
  const list = matchesOf(view.state);
  return list.capped && !f.scope ? null : list;
}

export function findNext(view: EditorView): boolean {
  const list = listedMatches(view);
  const sel = view.state.selection.main;
  const m = !list
    ? plainStep(view, true)
    : (list.matches.find((x) => x.from >= sel.to && !(x.from === sel.from && x.to === sel.to)) ??
      list.matches[0] ??
      null);
  if (!m) return false;
  select(view, m);
  searchHistory.add("find", findOptions.get().search);
  return true;
}

export function findPrevious(view: EditorView): boolean {
  const list = listedMatches(view);
  const sel = view.state.selection.main;
  let m: Range | null;
  if (!list) m = plainStep(view, false);
  else {
    const before = list.matches.filter((x) => x.to <= sel.from);
    m = before[before.length - 1] ?? list.matches[list.matches.length - 1] ?? null;
  }
  if (!m) return false;
  select(view, m);
  searchHistory.add("find", findOptions.get().search);
  return true;
}

function replaceCurrent(view: EditorView): boolean {
  if (view.state.readOnly) return false;
  const o = findOptions.get();
  const list = matchesOf(view.state);
  const sel = view.state.selection.main;
  const cur = list.matches.find((m) => m.from === sel.from && m.to === sel.to);
  if (!cur) return findNext(view);
  const insert = replacementFor(view.state, o, cur);
  view.dispatch({
    changes: { from: cur.from, to: cur.to, insert },
    selection: EditorSelection.cursor(cur.from + insert.length),
    userEvent: "input.replace",
  });
  searchHistory.add("replace", o.replace);
  findNext(view);
  return true;
}

// Every match that is not excluded, in one transaction (one undo step).
function replaceAll(view: EditorView): boolean {
  if (view.state.readOnly) return false;
  const o = findOptions.get();
  const f = state(view);
  const all = collectMatches(view.state, o, f.scope, Number.MAX_SAFE_INTEGER).matches.filter(
    (m) => !f.excluded.some((x) => sameRange(x, m)),
  );
  if (!all.length) return false;
  view.dispatch({
    changes: all.map((m) => ({ from: m.from, to: m.to, insert: replacementFor(view.state, o, m) })),
    userEvent: "input.replace.all",
  });
  searchHistory.add("replace", o.replace);
  return true;
}

function toggleInSelection(view: EditorView): boolean {
  const f = state(view);
  if (f.scope) {
    view.dispatch({ effects: setScope.of(null) });
    return true;
  }
  const sel = view.state.selection.main;
  const rem = f.remembered;
  const pick = rem && rem.to - rem.from > sel.to - sel.from ? rem : sel.empty ? null : { from: sel.from, to: sel.to };
  view.dispatch({ effects: setScope.of(pick) });
  return true;
}

function toggleExclude(view: EditorView): boolean {
  const sel = view.state.selection.main;
  const list = matchesOf(view.state);
  const cur = list.matches.find((m) => m.from === sel.from && m.to === sel.to);
  if (!cur) return findNext(view);
  view.dispatch({ effects: toggleExcluded.of(cur) });
  findNext(view);
  return true;
}

// What the Find window lists: set by Open in Window.
export const findResults = new Store<{
  view: EditorView;
  search: string;
  inSelection: boolean;
  matches: Range[];
} | null>(null);

function openInWindow(view: EditorView): boolean {
  const list = matchesOf(view.state);
  if (list.invalid) return false;
  findResults.set({ view, search: findOptions.get().search, inSelection: !!state(view).scope, matches: list.matches });
  return true;
}

function el<K extends keyof HTMLElementTagNameMap>(tag: K, attrs: Record<string, string>, ...kids: (Node | string)[]) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) e.setAttribute(k, v);
  e.append(...kids);
  return e;
}

function createFindPanel(view: EditorView): Panel {
  const o = () => findOptions.get();
  const search = el("input", { type: "text", "aria-label": text("editor.find.search"), class: "tk-find-input" });
  const replace = el("input", { type: "text", "aria-label": text("editor.find.replaceWith"), class: "tk-find-input" });
  const counter = el("span", { class: "tk-find-counter", "aria-live": "polite", role: "status" });
  const toggle = (key: keyof FindOptions, label: string, short: string) => {
    const b = el("button", { type: "button", "aria-label": label, title: label, class: "tk-find-toggle" }, short);
    b.addEventListener("click", () => findOptions.set({ ...o(), [key]: !o()[key] }));
    return [key, b] as const;
  };
  const toggles = [
    toggle("caseSensitive", text("editor.find.matchCase"), "Cc"),
    toggle("wholeWord", text("editor.find.wholeWord"), "W"),
    toggle("regexp", text("editor.find.regexp"), ".*"),
  ];
  const preserve = toggle("preserveCase", text("editor.find.preserveCase"), "Aa");
  const context = el("select", {
    "aria-label": text("editor.find.context"),
    title: text("editor.find.context"),
    class: "tk-find-context",
  }) as HTMLSelectElement;
  for (const c of SEARCH_CONTEXTS) context.append(el("option", { value: c }, text(`editor.find.context.${c}`)));
  context.addEventListener("change", () => findOptions.set({ ...o(), context: context.value as SearchContext }));
  const button = (label: string, run: () => unknown, short = label) => {
    const b = el("button", { type: "button", "aria-label": label, title: label, class: "tk-find-button" }, short);
    b.addEventListener("click", () => run());
    return b;
  };
  const inSel = el(
    "button",
    {
      type: "button",
      "aria-label": text("editor.find.inSelection"),
      title: text("editor.find.inSelectionHint"),
      class: "tk-find-toggle",
    },
    "⌷",
  );
  inSel.addEventListener("click", () => toggleInSelection(view));
  const exclude = button(text("editor.find.exclude"), () => toggleExclude(view));
  const replaceBtn = button(text("editor.find.replace"), () => replaceCurrent(view));
  const replaceAllBtn = button(text("editor.find.replaceAll"), () => replaceAll(view));
  const windowBtn = button(text("editor.find.openInWindow"), () => openInWindow(view), "⧉");
  windowBtn.title = text("editor.find.openInWindowHint");
  const replaceRow = el("div", { class: "tk-find-row" }, replace, preserve[1], replaceBtn, replaceAllBtn, exclude);
  const dom = el(
    "div",
    { role: "region", "aria-label": text("editor.find.label"), class: "tk-find" },
    el(
      "div",
      { class: "tk-find-row" },
      search,
      ...toggles.map(([, b]) => b),
      context,
      inSel,
      counter,
      button(text("editor.find.previous"), () => findPrevious(view), "↑"),
      button(text("editor.find.next"), () => findNext(view), "↓"),
      windowBtn,
      button(text("editor.find.close"), () => closeFind(view), "×"),
    ),
    replaceRow,
  );

  let timer = 0;
  let seq = -1;
  const draw = () => {
    const opts = o();
    if (document.activeElement !== search && search.value !== opts.search) search.value = opts.search;
    if (document.activeElement !== replace && replace.value !== opts.replace) replace.value = opts.replace;
    for (const [key, b] of [...toggles, preserve]) b.setAttribute("aria-pressed", String(!!opts[key]));
    if (context.value !== (opts.context ?? "any")) context.value = opts.context ?? "any";
    const f = state(view);
    inSel.setAttribute("aria-pressed", String(!!f.scope));
    replaceRow.hidden = !f.replace;
    const ro = view.state.readOnly;
    replaceBtn.disabled = ro;
    replaceAllBtn.disabled = ro;
    const list = matchesOf(view.state);
    windowBtn.disabled = list.invalid;
    const sel = view.state.selection.main;
    const cur = list.matches.find((m) => m.from === sel.from && m.to === sel.to);
    const excluded = !!cur && f.excluded.some((x) => sameRange(x, cur));
    exclude.textContent = text(excluded ? "editor.find.include" : "editor.find.exclude");
    exclude.title = text(excluded ? "editor.find.includeHint" : "editor.find.excludeHint");
    counter.textContent = counterText(list, sel, opts.search, {
      noResults: text("editor.find.noResults"),
      invalid: text("editor.find.invalid"),
      counter: text("editor.find.counter"),
      counterCapped: text("editor.find.counterCapped"),
    });
    if (f.focusSeq !== seq) {
      seq = f.focusSeq;
      search.value = opts.search;
      search.focus();
      search.select();
    }
  };
  // Counting waits for typing to pause, so a key press never waits for a long count.
  const later = (ms = 30) => {
    clearTimeout(timer);
    timer = window.setTimeout(draw, ms);
  };
  const stop = findOptions.subscribe(() => later());

  const history = (input: HTMLInputElement, kind: "find" | "replace", key: "search" | "replace") => {
    let at = -1;
    let typed = "";
    input.addEventListener("input", () => {
      at = -1;
      findOptions.set({ ...o(), [key]: input.value });
    });
    input.addEventListener("keydown", (e) => {
      if (e.key !== "ArrowUp" && e.key !== "ArrowDown") return;
      const list = searchHistory.list(kind);
      if (at === -1) typed = input.value;
      at = Math.max(-1, Math.min(list.length - 1, at + (e.key === "ArrowUp" ? 1 : -1)));
      input.value = at === -1 ? typed : list[at];
      findOptions.set({ ...o(), [key]: input.value });
      e.preventDefault();
    });
  };
  history(search, "find", "search");
  history(replace, "replace", "replace");
  search.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      if (e.shiftKey) findPrevious(view);
      else findNext(view);
    }
  });
  replace.addEventListener("keydown", (e) => {
    if (e.key === "Enter") {
      e.preventDefault();
      replaceCurrent(view);
    }
  });
  dom.addEventListener("keydown", (e) => {
    if (e.key === "Escape") {
      e.preventDefault();
      closeFind(view);
    } else if (e.altKey && e.code === "KeyE") {
      e.preventDefault();
      toggleInSelection(view);
    } else if (e.altKey && e.code === "KeyL") {
      e.preventDefault();
      toggleExclude(view);
    } else if (e.altKey && e.key === "F7") {
      e.preventDefault();
      openInWindow(view);
    } else {
      // The find actions' chords in the keymap in force act in the bar's fields as well.
      const stroke = strokeOfEvent(e);
      const id = stroke ? currentKeymap.get().chords.get(stroke) : undefined;
      const context = { editorFocus: true, hasEditor: true, editorReadOnly: view.state.readOnly };
      if (id && FIND_ACTIONS.has(id) && invokeAction(id, { view, via: "keymap", context }).ran) e.preventDefault();
    }
  });
  return {
    dom,
    top: true,
    mount: draw,
    update: (u: ViewUpdate) => {
      // While typing, the count waits until the keys pause.
      if (u.docChanged) later(250);
      else if (findChanged(u)) later();
    },
    destroy: () => {
      clearTimeout(timer);
      stop();
    },
  };
}

const matchMark = Decoration.mark({ class: "cm-tk-findMatch" });
const currentMark = Decoration.mark({ class: "cm-tk-findMatch cm-tk-findMatch-current" });
const excludedMark = Decoration.mark({ class: "cm-tk-findExcluded" });
const scopeMark = Decoration.mark({ class: "cm-tk-findScope" });

// Only the visible text and 500 characters around it are scanned; at most 2,000 marks.
function marks(view: EditorView): DecorationSet {
  const f = state(view);
  const o = findOptions.get();
  if (!f.open || !o.search) return Decoration.none;
  const q = queryOf(o);
  if (!q.valid) return Decoration.none;
  const context = o.context ?? "any";
  const sel = view.state.selection.main;
  const out: { from: number; to: number; d: Decoration }[] = [];
  if (f.scope) out.push({ from: f.scope.from, to: f.scope.to, d: scopeMark });
  let last = -1;
  for (const vr of view.visibleRanges) {
    let from = Math.max(0, vr.from - 500, last);
    let to = Math.min(view.state.doc.length, vr.to + 500);
    if (f.scope) {
      from = Math.max(from, f.scope.from);
      to = Math.min(to, f.scope.to);
    }
    if (to <= from) continue;
    const cursor = q.getCursor(view.state, from, to);
    for (let r = cursor.next(); !r.done && out.length < DRAW_CAP; r = cursor.next()) {
      const m = r.value;
      if (m.to === m.from || m.from < last) continue;
      last = m.to;
      if (context !== "any" && !inContext(textKindAt(view.state, m.from), context)) continue;
      const excluded = f.excluded.some((x) => x.from === m.from && x.to === m.to);
      const current = m.from === sel.from && m.to === sel.to;
      out.push({ from: m.from, to: m.to, d: excluded ? excludedMark : current ? currentMark : matchMark });
    }
  }
  out.sort((a, b) => a.from - b.from || b.to - a.to);
  return Decoration.set(out.map((x) => x.d.range(x.from, x.to)));
}

const refreshMarks = StateEffect.define<null>();

// While typing, the marks move with the text and are drawn anew once the keys pause.
const markPlugin = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;
    private stop: () => void;
    private timer = 0;
    constructor(private view: EditorView) {
      this.decorations = marks(view);
      this.stop = findOptions.subscribe(() => this.soon(0));
    }
    private soon(ms: number) {
      clearTimeout(this.timer);
      this.timer = window.setTimeout(() => this.view.dispatch({ effects: refreshMarks.of(null) }), ms);
    }
    update(u: ViewUpdate) {
      const refresh = u.transactions.some((t) => t.effects.some((e) => e.is(refreshMarks) || e.is(setBackendKinds)));
      if (u.docChanged && !refresh) {
        this.decorations = this.decorations.map(u.changes);
        if (state(u.view).open) this.soon(120);
      } else if (refresh || u.viewportChanged || findChanged(u)) this.decorations = marks(u.view);
    }
    destroy() {
      clearTimeout(this.timer);
      this.stop();
    }
  },
  { decorations: (p) => p.decorations },
);

// `ctx`: the editor's document, whose back-end colouring serves the search context when the
// document has no CodeMirror language.
export function findExtension(ctx?: () => EditorContext): Extension {
  const contextWanted = (view: EditorView) => state(view).open && (findOptions.get().context ?? "any") !== "any";
  return [findField, markPlugin, ctx ? backendKindsReader(ctx, contextWanted) : []];
}
