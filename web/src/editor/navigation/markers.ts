// The gutter markers of implemented and overridden members: from the outline, the class-like entries
// that can be inherited and the methods inside them, within 60 lines of the visible range (60 at
// most), asked in one `lsp_implementations`; a marker names its inheritors and opens the only one or
// the chooser.
import { RangeSet, StateEffect, StateField, type Extension, type Text } from "@codemirror/state";
import { EditorView, gutter, GutterMarker, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import { orAbsent } from "../../floor/drops";
import { logged } from "../../floor/notifications";
import { newestRead } from "../../floor/newestRead";
import { text } from "../../i18n";
import { docOutline } from "../../ipc/documents";
import { editorSettingsGet } from "../../settings/api";
import { onEditorSettingsChanged } from "../api";
import type { EditorContext } from "../service";
import { contextOfView, type LanguageContext } from "../lsp/context";
import type { Location } from "../lsp/api";
import { chooseTarget, distinctTargets, goTo, linesOf, type Target } from "../lsp/navigation";
import { type OutlineEntry } from "../refactor/api";
import { lspImplementations } from "./api";
import { superLevels, superMatches, type SuperMember } from "./goto";
import { flatten, type FlatEntry } from "./structure";
import { deadline } from "../deadline";

const CLASS_KINDS = new Set(["class", "interface", "trait", "struct"]);
const METHOD_KINDS = new Set(["method", "function"]);
const MARKER_REACH_LINES = 60;
const MAX_MARKED_ENTRIES = 60;
const MAX_NAMES = 8;

interface Marker {
  kind: "implemented" | "overridden" | "implementing" | "overriding";
  line: number;
  name: string;
  targets: Target[];
  tooltip: string;
  chooserTitle: string;
}

// The entries to ask about: inheritable types (not private, static or final) and the methods inside
// class-like entries that may be overridden (not private or static).
function markable(outline: readonly OutlineEntry[], lineText: (line: number) => string) {
  const out: { entry: OutlineEntry; type: boolean; abstract: boolean; holder: FlatEntry | null }[] = [];
  const types: FlatEntry[] = [];
  for (const f of flatten(outline)) {
    const t = lineText(f.entry.selectionRange.start.line);
    const isType = CLASS_KINDS.has(f.entry.kind);
    if (isType) types.push(f);
    const inClass = f.path.length > 0 && METHOD_KINDS.has(f.entry.kind);
    // The class-like entry the method sits in: the deepest one before it whose range holds it.
    const holder = inClass ? ([...types].reverse().find((h) => contains(h.entry, f.entry)) ?? null) : null;
    if (isType && !/\b(private|static|final)\b/.test(t))
      out.push({ entry: f.entry, type: true, abstract: f.entry.kind !== "class" || /\babstract\b/.test(t), holder });
    else if (inClass && !/\b(private|static)\b/.test(t))
      out.push({ entry: f.entry, type: false, abstract: /\babstract\b|=\s*0\s*;/.test(t), holder });
  }
  return out;
}

const before = (a: { line: number; col: number }, b: { line: number; col: number }) =>
  a.line < b.line || (a.line === b.line && a.col <= b.col);
const contains = (outer: OutlineEntry, inner: OutlineEntry) =>
  before(outer.range.start, inner.range.start) && before(inner.range.end, outer.range.end);

function namesText(names: readonly string[]): string {
  const sorted = [...new Set(names)].sort();
  if (sorted.length <= MAX_NAMES) return sorted.join(", ");
  return text("editor.navigation.marker.more", {
    names: sorted.slice(0, MAX_NAMES).join(", "),
    count: String(sorted.length - MAX_NAMES),
  });
}

// The type name on the target's line or above it, else the file's name without its extension.
async function nameOf(threadId: string, t: Target): Promise<string> {
  const lines = await linesOf(threadId, t.root, t.path);
  for (let l = t.line; lines && l >= 0 && l >= t.line - 40; l--) {
    const m = lines[l].match(/\b(?:class|struct|interface|trait|impl|type)\s+([A-Za-z_$][\w$]*)/);
    if (m) return m[1];
  }
  return (t.path.split("/").pop() ?? t.path).replace(/\.[^.]*$/, "");
}

class MarkerIcon extends GutterMarker {
  constructor(readonly marker: Marker) {
    super();
  }
  eq(other: MarkerIcon) {
    return other.marker === this.marker;
  }
  toDOM() {
    const b = document.createElement("span");
    b.className = `cm-nav-marker cm-nav-marker-${this.marker.kind}`;
    // Down to the inheritors, up to the supers.
    b.textContent = this.marker.kind === "implemented" || this.marker.kind === "overridden" ? "↓" : "↑";
    b.dataset.kind = this.marker.kind;
    b.title = this.marker.tooltip;
    b.setAttribute("aria-label", this.marker.tooltip);
    b.setAttribute("role", "button");
    return b;
  }
}

const setMarkers = StateEffect.define<Marker[]>();
const markerField = StateField.define<Marker[]>({
  create: () => [],
  update: (v, tr) => {
    for (const e of tr.effects) if (e.is(setMarkers)) return e.value;
    return v;
  },
});

// The markers found for a text, by entry (line and name): a scroll asks only the entries not yet
// seen; a change of the text, of the settings or of the focus starts afresh.
interface MarkerCache {
  doc: Text | null;
  byEntry: Map<string, Marker[]>;
}
const cacheKey = (line: number, name: string) => `${line}\u0000${name}`;

async function computeMarkers(
  view: EditorView,
  lc: LanguageContext,
  kinds: MarkerKinds,
  cache: MarkerCache,
): Promise<Marker[] | null> {
  const doc = view.state.doc;
  const outline = await docOutline(lc.ctx.doc).catch(orAbsent(null));
  if (!outline || view.state.doc !== doc) return null;
  const first = doc.lineAt(view.viewport.from).number - 1 - MARKER_REACH_LINES;
  const last = doc.lineAt(view.viewport.to).number - 1 + MARKER_REACH_LINES;
  const entries = markable(outline, (l) => (l < doc.lines ? doc.line(l + 1).text : ""))
    .filter((e) => e.entry.selectionRange.start.line >= first && e.entry.selectionRange.start.line <= last)
    .slice(0, MAX_MARKED_ENTRIES);
  if (cache.doc !== doc) {
    cache.doc = doc;
    cache.byEntry.clear();
  }
  const keyOf = (e: Markable) => cacheKey(e.entry.selectionRange.start.line, e.entry.name);
  const missing = entries.filter((e) => !cache.byEntry.has(keyOf(e)));
  if (missing.length > 0) {
    const positions = missing.map((e) => ({
      line: e.entry.selectionRange.start.line,
      character: e.entry.selectionRange.start.col,
    }));
    const fresh: Marker[] = [];
    // A failed question is asked again next time rather than remembered as no marker.
    let whole = true;
    if (kinds.inheritors) {
      const lists = await lc.ask(view, "markers", () => lspImplementations(lc.docRef, positions), {
        provider: "implementationProvider",
      });
      if (lists === null && view.state.doc !== doc) return null;
      whole = lists !== null;
      fresh.push(...(await inheritorMarks(lc, missing, positions, lists ?? [])));
    }
    if (kinds.supers) fresh.push(...(await superMarks(lc, missing)));
    if (view.state.doc !== doc) return null;
    if (!whole) return [...entries.flatMap((e) => cache.byEntry.get(keyOf(e)) ?? []), ...fresh];
    for (const e of missing) cache.byEntry.set(keyOf(e), []);
    for (const m of fresh) cache.byEntry.get(cacheKey(m.line, m.name))?.push(m);
  }
  return entries.flatMap((e) => cache.byEntry.get(keyOf(e)) ?? []);
}

type Markable = ReturnType<typeof markable>[number];

async function inheritorMarks(
  lc: LanguageContext,
  entries: readonly Markable[],
  positions: readonly { line: number }[],
  lists: readonly Location[][],
): Promise<Marker[]> {
  const out: Marker[] = [];
  let read = 0;
  for (const [i, e] of entries.entries()) {
    const line = positions[i].line;
    const targets = distinctTargets(lc.ctx.threadId, lists[i] ?? []).filter(
      (t) => t.line !== line || !lc.ctx.path.endsWith(t.path),
    );
    if (targets.length === 0) continue;
    const names: string[] = [];
    for (const t of targets) names.push(read++ < 40 ? await nameOf(lc.ctx.threadId, t) : t.path);
    const list = namesText(names);
    const name = e.entry.name;
    out.push({
      kind: e.type ? "implemented" : "overridden",
      line,
      name,
      targets,
      tooltip: e.type
        ? text(e.abstract ? "editor.navigation.marker.implementedBy" : "editor.navigation.marker.subclassedBy", {
            names: list,
          })
        : text(e.abstract ? "editor.navigation.marker.implementedIn" : "editor.navigation.marker.overriddenIn", {
            names: list,
          }),
      chooserTitle: text(
        e.type
          ? "editor.navigation.chooser.subclassOf"
          : e.abstract
            ? "editor.navigation.chooser.implementationOf"
            : "editor.navigation.chooser.overridingOf",
        {
          name,
          found: text("editor.navigation.chooser.found", { count: String(targets.length) }),
        },
      ),
    });
  }
  return out;
}

// The super side: each method's namesakes in the nearest supertypes that have one, the supertypes
// of each class-like entry walked once.
async function superMarks(lc: LanguageContext, entries: readonly Markable[]): Promise<Marker[]> {
  const byHolder = new Map<FlatEntry, SuperMember[][]>();
  const out: Marker[] = [];
  for (const e of entries) {
    if (e.type || !e.holder) continue;
    let levels = byHolder.get(e.holder);
    if (!levels) {
      levels = await superLevels(lc, e.holder).catch(orAbsent([]));
      byHolder.set(e.holder, levels);
    }
    const found = superMarkOf(e.entry.name, e.entry.selectionRange.start.line, superMatches(levels, e.entry.name));
    if (found) out.push(found);
  }
  return out;
}

// A method's super-side marker from the members it overrides or implements.
/** @testOnly */
export function superMarkOf(name: string, line: number, matches: readonly SuperMember[]): Marker | null {
  if (matches.length === 0) return null;
  const implementing = matches.every((m) => m.abstract);
  const names = namesText(matches.map((m) => m.owner));
  return {
    kind: implementing ? "implementing" : "overriding",
    line,
    name,
    targets: matches.map((m) => m.target),
    tooltip: text(implementing ? "editor.navigation.marker.implementsIn" : "editor.navigation.marker.overridesIn", {
      names,
    }),
    chooserTitle: text("editor.navigation.chooser.superMethodOf", {
      name,
      found: text("editor.navigation.chooser.found", { count: String(matches.length) }),
    }),
  };
}

interface MarkerKinds {
  inheritors: boolean;
  supers: boolean;
}

// Which markers the settings let show: none without `editor.showGutterIcons`; "inheritors" and
// "supers" listed in `editor.gutterIconsDisabled` switch their side off.
/** @testOnly */
export function markerKinds(settings: unknown): MarkerKinds {
  const editor = (settings as { editor?: { showGutterIcons?: unknown; gutterIconsDisabled?: unknown } })?.editor;
  if (editor?.showGutterIcons === false) return { inheritors: false, supers: false };
  const off = Array.isArray(editor?.gutterIconsDisabled) ? editor.gutterIconsDisabled : [];
  return { inheritors: !off.includes("inheritors"), supers: !off.includes("supers") };
}

export function inheritorMarkers(ctx: EditorContext): Extension {
  if (ctx.virtual || ctx.large) return [];
  const plugin = ViewPlugin.define((view) => {
    let alive = true;
    const cache: MarkerCache = { doc: null, byEntry: new Map() };
    // Runs can overlap (a slow server, a settings change meanwhile): only the newest one's markers stand.
    const runs = newestRead();
    const run = async () => {
      const lc = contextOfView(view);
      if (!lc || !lc.ready) return;
      const newest = runs();
      const answer = await editorSettingsGet(ctx.threadId).catch(logged("the editor settings could not be read", null));
      const kinds = markerKinds((answer as { settings?: unknown } | null)?.settings);
      const markers = kinds.inheritors || kinds.supers ? await computeMarkers(view, lc, kinds, cache) : [];
      if (alive && markers && newest()) view.dispatch({ effects: setMarkers.of(markers) });
    };
    const timer = deadline(() => void run());
    const schedule = (ms: number) => timer.ask(ms);
    const lc = contextOfView(view);
    const stopReady = lc?.onReady((ready) => ready && schedule(0));
    const afresh = () => {
      cache.doc = null;
      schedule(0);
    };
    const stopSettings = onEditorSettingsChanged(afresh);
    schedule(0);
    return {
      update(u: ViewUpdate) {
        if (u.docChanged) schedule(800);
        else if (u.viewportChanged) schedule(300);
        // The server's index grows after the file opened: a view that is shown again asks again.
        else if (u.focusChanged && u.view.hasFocus) afresh();
      },
      destroy() {
        alive = false;
        stopReady?.();
        stopSettings();
        timer.cancel();
      },
    };
  });
  return [
    markerField,
    plugin,
    gutter({
      class: "cm-nav-markers",
      markers: (view) => {
        const doc = view.state.doc;
        const list = view.state.field(markerField, false) ?? [];
        return RangeSet.of(
          list.filter((m) => m.line < doc.lines).map((m) => new MarkerIcon(m).range(doc.line(m.line + 1).from)),
          true,
        );
      },
      domEventHandlers: {
        mousedown(view, block, event) {
          const line = view.state.doc.lineAt(block.from).number - 1;
          const icon = (event.target as Element).closest?.<HTMLElement>(".cm-nav-marker");
          const m = (view.state.field(markerField, false) ?? []).find(
            (x) => x.line === line && x.kind === icon?.dataset.kind,
          );
          const lc = contextOfView(view);
          if (!m || !lc || !icon) return false;
          const supers = m.kind === "implementing" || m.kind === "overriding";
          if (m.targets.length === 1) goTo(view, lc, m.targets[0]);
          else
            void chooseTarget(
              view,
              lc,
              supers ? "superMethod" : "implementation",
              m.name,
              m.targets,
              null,
              m.chooserTitle,
            );
          return true;
        },
      },
    }),
  ];
}
