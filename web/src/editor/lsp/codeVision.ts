// Code vision: a line above an entity with the server's code lenses (each a button running its
// command), who changed the entity last (from git blame, while the document is saved) and how many
// usages it has. Asked on a refresh and 500 ms after a change; usages also after scrolling.
import { StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import { Decoration, EditorView, ViewPlugin, WidgetType, type DecorationSet } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { logFailure } from "../../floor/notifications";
import { countText, subscribeLanguage, text } from "../../i18n";
import { docOutline } from "../../ipc/documents";
import { onVcsChanged } from "../../vcs/api";
import { modelById, threadPrefs } from "../manager";
import { lspExecuteCommand, type OutlineEntry } from "../refactor/api";
import { applyWorkspaceEdit } from "../refactor/apply";
import type { WorkspaceEdit } from "../refactor/edits";
import { gitBlame, lspCodeLens, lspReferences, onLspRefresh, type Range } from "./api";
import { fileOf, type LanguageContext } from "./context";
import { inLane } from "./tickets";
import { offsetAt } from "./diagnostics";
import { findUsages } from "./navigation";
import { deadline } from "../deadline";

interface CodeLens {
  range: Range;
  command?: { title: string; command: string; arguments?: unknown[] } | null;
}
/** @testOnly */
export interface BlameRange {
  line: number; // 0-based
  count: number;
  commit: string;
  author: string;
  time: number; // seconds
}

const ENTITY_KINDS = new Set(["class", "interface", "struct", "enum", "type", "function", "method"]);
const USAGES_MARGIN = 60;
const USAGES_MAX = 40;
const USAGES_AT_ONCE = 4;
// A round of counts is drawn once, when its last batch is in, unless it has run this long since the
// last draw: each draw lays every line of the covered range again, with its texts and widgets.
const USAGES_DRAW_EVERY_MS = 250;
// Lines beyond the view's viewport on each side that carry their code vision line. Every block widget
// is a node of the view's height map, which the view walks whole at each update and measure: one a
// function over a long file cost each key more than all the lines drawn. The lines are laid again
// once the viewport comes within half of this of the covered range's edge.
const VISION_MARGIN = 200;

// The entities code vision speaks of: one per line, the first met.
/** @testOnly */
export function entitiesOf(outline: readonly OutlineEntry[]): OutlineEntry[] {
  const out: OutlineEntry[] = [];
  const lines = new Set<number>();
  const walk = (list: readonly OutlineEntry[]) => {
    for (const s of list) {
      const name = s.name.trim();
      const kept = ENTITY_KINDS.has(s.kind) && name !== "" && !name.startsWith("<") && !name.endsWith(" callback");
      if (kept && !lines.has(s.selectionRange.start.line)) {
        lines.add(s.selectionRange.start.line);
        out.push(s);
      }
      walk(s.children);
    }
  };
  walk(outline);
  return out.sort((a, b) => a.selectionRange.start.line - b.selectionRange.start.line);
}

// The counts of the entities still there, by name and kind (the n-th of a name to the n-th), at their
// lines now: shown until counted again, so an edit or a view made again does not take the usage lines
// away and put them back, moving the text under them.
/** @testOnly */
export function carriedUsages(
  before: readonly OutlineEntry[],
  usages: ReadonlyMap<number, number>,
  after: readonly OutlineEntry[],
): Map<number, number> {
  const key = (s: OutlineEntry) => `${s.kind}\u0000${s.name}`;
  const counts = new Map<string, number[]>();
  for (const s of before) {
    const count = usages.get(s.selectionRange.start.line);
    const list = counts.get(key(s)) ?? [];
    list.push(count ?? -1);
    counts.set(key(s), list);
  }
  const out = new Map<number, number>();
  for (const s of after) {
    const count = counts.get(key(s))?.shift();
    if (count !== undefined && count >= 0) out.set(s.selectionRange.start.line, count);
  }
  return out;
}

const ZERO = /^0+$/;

// The most recent change among the blame runs that touch the entity's lines (0-based, inclusive).
/** @testOnly */
export function lastChange(blame: readonly BlameRange[], first: number, last: number): BlameRange | null {
  let best: BlameRange | null = null;
  for (const r of blame) {
    const from = r.line;
    const to = from + r.count - 1;
    if (to < first || from > last || ZERO.test(r.commit)) continue;
    if (!best || r.time > best.time) best = r;
  }
  return best;
}

/** @testOnly */
export function ageText(seconds: number, now: number): string {
  const s = Math.max(0, now - seconds);
  if (s < 60) return text("lsp.age.now");
  const minutes = Math.floor(s / 60);
  if (minutes < 60) return countText("lsp.age.minutes", minutes);
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return countText("lsp.age.hours", hours);
  const days = Math.floor(hours / 24);
  if (days < 30) return countText("lsp.age.days", days);
  if (days < 365) return countText("lsp.age.months", Math.floor(days / 30));
  return countText("lsp.age.years", Math.floor(days / 365));
}

/** @testOnly */
export const usagesText = (count: number) =>
  count === 0 ? text("lsp.lens.usages.none") : countText("lsp.lens.usages", count);

// The lines' texts, made once a language: a draw lays every line of the covered range again, and
// most of its lines say what they said at the draw before.
const texts = new Map<string, string>();
const TEXTS_KEPT = 4096;
let stopLanguage: (() => void) | null = null;
function textOnce(key: string, make: () => string): string {
  stopLanguage ??= subscribeLanguage(() => texts.clear());
  let found = texts.get(key);
  if (found === undefined) {
    if (texts.size >= TEXTS_KEPT) texts.clear();
    found = make();
    texts.set(key, found);
  }
  return found;
}

type Entry =
  | { kind: "lens"; title: string; lens: CodeLens }
  | { kind: "author"; label: string; tip: string }
  | { kind: "usages"; label: string; tip: string; offset: number };

interface Vision {
  lenses: CodeLens[];
  entities: OutlineEntry[];
  blame: BlameRange[] | null;
  usages: Map<number, number>; // entity line -> count
}

class VisionWidget extends WidgetType {
  constructor(
    readonly entries: readonly Entry[],
    readonly indent: string,
    readonly run: (view: EditorView, e: Entry) => void,
  ) {
    super();
  }
  eq(o: VisionWidget) {
    return o.indent === this.indent && JSON.stringify(o.entries) === JSON.stringify(this.entries);
  }
  toDOM(view: EditorView) {
    const line = document.createElement("div");
    line.className = "cm-lsp-vision";
    line.style.paddingLeft = `${this.indent.length}ch`;
    for (const e of this.entries) {
      const item = document.createElement(e.kind === "author" ? "span" : "button");
      item.className = `cm-lsp-vision-item cm-lsp-vision-${e.kind}`;
      if (item instanceof HTMLButtonElement) {
        item.type = "button";
        item.addEventListener("mousedown", (ev) => ev.preventDefault());
        item.addEventListener("click", () => this.run(view, e));
      }
      item.textContent = e.kind === "lens" ? e.title : e.label;
      if (e.kind !== "lens") item.title = e.tip;
      line.append(item);
    }
    return line;
  }
  ignoreEvent() {
    return true;
  }
}

// The widgets with what they were drawn from, which a view made again starts from.
interface Drawn {
  deco: DecorationSet;
  vision: Vision | null;
}
const setVision = StateEffect.define<Drawn>();
const visionField = StateField.define<Drawn>({
  create: () => ({ deco: Decoration.none, vision: null }),
  update(value, tr) {
    for (const e of tr.effects) if (e.is(setVision)) return e.value;
    return tr.docChanged ? { ...value, deco: value.deco.map(tr.changes) } : value;
  },
  provide: (f) => EditorView.decorations.from(f, (d) => d.deco),
});

// The lines (0-based, inclusive) the viewport's surroundings cover.
/** @testOnly */
export function visionLines(doc: Text, viewport: { from: number; to: number }): { from: number; to: number } {
  return {
    from: Math.max(0, doc.lineAt(viewport.from).number - 1 - VISION_MARGIN),
    to: Math.min(doc.lines - 1, doc.lineAt(viewport.to).number - 1 + VISION_MARGIN),
  };
}

// Whether a viewport has come near enough to the covered lines' edge (and the document goes on past it)
// for the lines to be laid again.
/** @testOnly */
export function visionStale(doc: Text, covered: { from: number; to: number }, viewport: { from: number; to: number }) {
  const first = doc.lineAt(viewport.from).number - 1;
  const last = doc.lineAt(viewport.to).number - 1;
  const near = VISION_MARGIN / 2;
  return (covered.from > 0 && first < covered.from + near) || (covered.to < doc.lines - 1 && last > covered.to - near);
}

function decorate(
  doc: Text,
  v: Vision,
  run: (view: EditorView, e: Entry) => void,
  now: number,
  lines: { from: number; to: number },
): DecorationSet {
  const byLine = new Map<number, Entry[]>();
  const add = (line: number, e: Entry) => {
    if (line < lines.from || line > lines.to || line >= doc.lines) return;
    const list = byLine.get(line) ?? [];
    list.push(e);
    byLine.set(line, list);
  };
  for (const lens of v.lenses)
    if (lens.command?.title) add(lens.range.start.line, { kind: "lens", title: lens.command.title, lens });
  for (const s of v.entities) {
    const line = s.selectionRange.start.line;
    const change = v.blame ? lastChange(v.blame, s.range.start.line, s.range.end.line) : null;
    if (change) {
      const age = ageText(change.time, now);
      const args = { author: change.author, age, commit: change.commit.slice(0, 8) };
      const key = `${args.author}\u0000${age}\u0000${args.commit}`;
      add(line, {
        kind: "author",
        label: textOnce(`a\u0000${key}`, () => text("lsp.lens.author", args)),
        tip: textOnce(`t\u0000${key}`, () => text("lsp.lens.authorTooltip", args)),
      });
    }
    const count = v.usages.get(line);
    if (count !== undefined) {
      const at = s.selectionRange.start;
      const offset = offsetAt(doc, { line: at.line, character: at.col });
      add(line, {
        kind: "usages",
        label: textOnce(`u\u0000${count}`, () => usagesText(count)),
        tip: textOnce(`n\u0000${s.name}`, () => text("lsp.lens.usagesTooltip", { name: s.name })),
        offset,
      });
    }
  }
  const ranges = [...byLine.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([n, entries]) => {
      const line = doc.line(n + 1);
      const indent = /^\s*/.exec(line.text)?.[0] ?? "";
      return Decoration.widget({ widget: new VisionWidget(entries, indent, run), block: true, side: -1 }).range(
        line.from,
      );
    });
  return Decoration.set(ranges);
}

// Blame of a file, kept per root and path until the file is saved or its repository changes.
const blames = new Map<string, Promise<BlameRange[]>>();
let stopVcs: (() => void) | null = null;
function blameOf(root: string, path: string): Promise<BlameRange[]> {
  stopVcs ??= onVcsChanged(() => blames.clear());
  const key = `${root}\u0000${path}`;
  let found = blames.get(key);
  if (!found) {
    found = gitBlame<BlameRange[]>(root, path).catch(orAbsent([]));
    blames.set(key, found);
  }
  return found;
}
const forgetBlame = (root: string, path: string) => blames.delete(`${root}\u0000${path}`);

export function codeVision(lc: LanguageContext): Extension {
  // Made outside the view plugin: the widgets stay in the state when the view is destroyed (its
  // thread hidden), and whatever they hold of the plugin's scope keeps that whole view alive.
  const run = (view: EditorView, e: Entry) => {
    if (e.kind === "usages") {
      view.dispatch({ selection: { anchor: e.offset } });
      view.focus();
      void findUsages();
    } else if (e.kind === "lens" && e.lens.command) {
      const command = e.lens.command;
      lspExecuteCommand<WorkspaceEdit | null>({ ...lc.docRef, command }).then(
        (edit) => (edit ? applyWorkspaceEdit(lc.ctx.threadId, command.title, edit) : undefined),
        (err: unknown) => logFailure(`the command of "${command.title}" failed`, err),
      );
    }
  };
  const plugin = ViewPlugin.define((view) => {
    let usageTimer: ReturnType<typeof setTimeout> | null = null;
    let alive = true;
    let round = 0;
    const kept = view.state.field(visionField).vision;
    const vision: Vision = kept
      ? { ...kept, usages: new Map(kept.usages) }
      : { lenses: [], entities: [], blame: null, usages: new Map() };
    // The lines whose count was asked since the last refresh; the others show the count carried over.
    let counted = new Set<number>();
    // The entities' lines are those of the text before an edit (or of the view before this one) until
    // the outline is asked again: nothing is counted or drawn at them meanwhile.
    let stale = true;
    let covered = { from: 0, to: -1 };
    const draw = () => {
      if (!alive || stale) return;
      covered = visionLines(view.state.doc, view.viewport);
      view.dispatch({
        effects: setVision.of({
          deco: decorate(view.state.doc, vision, run, Date.now() / 1000, covered),
          vision: { ...vision, usages: new Map(vision.usages) },
        }),
      });
    };
    let drawing = false;
    const drawSoon = () => {
      if (drawing) return;
      drawing = true;
      // A dispatch may not run inside another view update.
      queueMicrotask(() => {
        drawing = false;
        draw();
      });
    };

    // One run of counts in flight for the document: a run asked meanwhile waits for it, and only
    // the latest of those goes, working out its lines when it starts.
    const countUsages = (mine: number) => {
      usageTimer = null;
      return inLane(lc.laneOf("codeVisionUsages"), () => countNow(mine));
    };
    const countNow = async (mine: number): Promise<null> => {
      if (!alive || mine !== round || stale) return null;
      const settings = threadPrefs(lc.ctx.threadId).get().lsp.codeVision;
      if (!settings.usages || !lc.ready) {
        if (vision.usages.size) {
          vision.usages = new Map();
          counted = new Set();
          draw();
        }
        return null;
      }
      const doc = view.state.doc;
      const first = doc.lineAt(view.viewport.from).number - 1 - USAGES_MARGIN;
      const last = doc.lineAt(view.viewport.to).number - 1 + USAGES_MARGIN;
      const wanted = vision.entities
        .filter((s) => s.selectionRange.start.line >= first && s.selectionRange.start.line <= last)
        .filter((s) => !counted.has(s.selectionRange.start.line))
        .slice(0, USAGES_MAX);
      for (const s of wanted) counted.add(s.selectionRange.start.line);
      let drawnAt = performance.now();
      for (let i = 0; i < wanted.length; i += USAGES_AT_ONCE) {
        const counts = await Promise.all(
          wanted.slice(i, i + USAGES_AT_ONCE).map(async (s) => {
            const pos = { line: s.selectionRange.start.line, character: s.selectionRange.start.col };
            // One channel per entity: a newer count on a shared channel would drop the others.
            const channel = `codeVisionUsages:${pos.line}`;
            // The server's own count: the project pass that opens files in the server is Find Usages'.
            const answer = await lc.ask(view, channel, (request) => lspReferences(lc.docRef, pos, request, false), {
              provider: "referencesProvider",
            });
            return [s.selectionRange.start.line, answer?.locations.length] as const;
          }),
        );
        if (!alive || mine !== round || stale) return null;
        for (const [line, count] of counts)
          if (count !== undefined) vision.usages.set(line, count);
          else counted.delete(line);
        const now = performance.now();
        if (i + USAGES_AT_ONCE >= wanted.length || now - drawnAt >= USAGES_DRAW_EVERY_MS) {
          drawnAt = now;
          draw();
        }
      }
      return null;
    };

    const refresh = async () => {
      const mine = ++round;
      const outlined = view.state.doc;
      const settings = threadPrefs(lc.ctx.threadId).get().lsp.codeVision;
      const { root, path } = fileOf(lc.ctx);
      const [lenses, outline, blame] = await Promise.all([
        lc.ready
          ? lc.ask(view, "codeLens", (request) => lspCodeLens<CodeLens[]>(lc.docRef, request), {
              provider: "codeLensProvider",
              lane: true,
            })
          : Promise.resolve([]),
        settings.author || settings.usages ? docOutline(lc.ctx.doc).catch(orAbsent([])) : Promise.resolve([]),
        settings.author && !lc.ctx.isDirty() && !modelById(lc.ctx.doc)?.virtual
          ? blameOf(root, path)
          : Promise.resolve(null),
      ]);
      // An outline of a text edited since is asked again once the edits pause.
      if (!alive || mine !== round || view.state.doc !== outlined) return;
      const entities = entitiesOf(outline);
      vision.lenses = lenses ?? vision.lenses;
      vision.usages = carriedUsages(vision.entities, vision.usages, entities);
      vision.entities = entities;
      vision.blame = blame;
      counted = new Set();
      stale = false;
      draw();
      void countUsages(mine);
    };
    const timer = deadline(() => void refresh());
    const schedule = (ms: number) => timer.ask(ms);

    let wasDirty = lc.ctx.isDirty();
    const model = modelById(lc.ctx.doc);
    const stops = [
      lc.onReady(() => schedule(0)),
      threadPrefs(lc.ctx.threadId).subscribe(() => schedule(0)),
      onLspRefresh((e) => {
        if (e.kind === "codeLens" && lc.documentServers().some((s) => s.id === e.server)) schedule(0);
      }),
      model
        ? model.meta.subscribe(() => {
            const dirty = model.getMeta().dirty;
            if (wasDirty && !dirty) {
              // Saved: the file's blame is new.
              const { root, path } = fileOf(lc.ctx);
              forgetBlame(root, path);
              schedule(0);
            }
            wasDirty = dirty;
          })
        : () => {},
    ];
    schedule(0);
    return {
      update(u) {
        if (u.docChanged) {
          stale = true;
          schedule(500);
        } else if (u.viewportChanged && usageTimer === null)
          usageTimer = setTimeout(() => void countUsages(round), 150);
        if (u.viewportChanged && !stale && covered.to >= 0 && visionStale(u.state.doc, covered, u.view.viewport))
          drawSoon();
      },
      destroy() {
        alive = false;
        timer.cancel();
        if (usageTimer !== null) clearTimeout(usageTimer);
        stops.forEach((s) => s());
      },
    };
  });
  return [visionField, plugin];
}
