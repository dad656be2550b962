// Go to Implementation, Type Declaration and Super Method: the servers' answers at the caret, one
// target opened, several in the chooser.
import { orAbsent } from "../../floor/drops";
import { text } from "../../i18n";
import { docOutline } from "../../ipc/documents";
import { stillAsked } from "../asked";
import { documentManager } from "../manager";
import type { Location } from "../lsp/api";
import { lspGoto } from "../lsp/api";
import { fileOf, positionAt, type LanguageContext } from "../lsp/context";
import {
  askLocations,
  chooseTarget,
  chooserTitle,
  distinctTargets,
  focused,
  goTo,
  hint,
  linesOf,
  showTargets,
  targetOf,
  wordAt,
  type Target,
} from "../lsp/navigation";
import { type OutlineEntry, type SyntaxPos } from "../refactor/api";
import { lspImplementations, lspTypeHierarchy } from "./api";
import { flatten, type FlatEntry } from "./structure";
import { runningServerNames } from "./hierarchy";

export async function gotoImplementation(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc, asked } = f;
  const head = view.state.selection.main.head;
  const pos = positionAt(view.state.doc, head);
  const answer = await askLocations(
    view,
    lc,
    "implementation",
    "implementationProvider",
    "editor.navigation.noImplementation",
    () => lspImplementations(lc.docRef, [pos]).then((lists) => lists[0] ?? []),
  );
  if (answer === null) return;
  const targets = distinctTargets(lc.ctx.threadId, answer);
  await showTargets(
    view,
    lc,
    "implementation",
    wordAt(view, head)?.name ?? "",
    targets,
    "editor.navigation.noImplementation",
    asked,
  );
}

export async function gotoTypeDeclaration(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc, asked } = f;
  const head = view.state.selection.main.head;
  const pos = positionAt(view.state.doc, head);
  const answer = await askLocations(
    view,
    lc,
    "typeDefinition",
    "typeDefinitionProvider",
    "editor.navigation.noType",
    () => lspGoto(lc.docRef, pos, "typeDefinition"),
  );
  if (answer === null) return;
  const targets = distinctTargets(lc.ctx.threadId, answer);
  await showTargets(view, lc, "type", wordAt(view, head)?.name ?? "", targets, "editor.navigation.noType", asked);
}

const TYPE_KINDS = new Set(["class", "struct", "interface", "trait", "enum", "impl"]);
const METHOD_KINDS = new Set(["method", "function", "constructor"]);
const inside = (e: OutlineEntry, p: SyntaxPos) =>
  (e.range.start.line < p.line || (e.range.start.line === p.line && e.range.start.col <= p.col)) &&
  (e.range.end.line > p.line || (e.range.end.line === p.line && e.range.end.col >= p.col));

// The method and the type around a position, from the outline.
function methodAndType(
  outline: readonly OutlineEntry[],
  p: SyntaxPos,
): { method: FlatEntry | null; type: FlatEntry | null } {
  let method: FlatEntry | null = null;
  let type: FlatEntry | null = null;
  for (const f of flatten(outline)) {
    if (!inside(f.entry, p)) continue;
    if (METHOD_KINDS.has(f.entry.kind) && (!method || f.depth >= method.depth)) method = f;
    if (TYPE_KINDS.has(f.entry.kind) && (!type || f.depth >= type.depth)) type = f;
  }
  if (method && type && method.depth < type.depth) method = null;
  return { method, type };
}

const toPosition = (p: SyntaxPos) => ({ line: p.line, character: p.col });

// The outline of a file of the thread, opened for the question and let go again unless it was open.
async function outlineOf(
  threadId: string,
  t: Target,
): Promise<{ outline: OutlineEntry[]; doc: number; release: () => void } | null> {
  const manager = documentManager(threadId, t.root);
  const open = manager.get(t.path);
  const model = open ?? (await manager.acquire(t.path).catch(orAbsent(null)));
  if (!model) return null;
  const outline = await docOutline(model.id).catch(orAbsent([]));
  return { outline, doc: model.id, release: () => (open ? undefined : manager.release(model)) };
}

export interface SuperMember {
  name: string;
  target: Target;
  // The supertype's name, and whether the member there is only declared (an interface's or trait's,
  // or abstract).
  owner: string;
  abstract: boolean;
}

const ABSTRACT_LINE = /\babstract\b|=\s*0\s*;/;
const DECLARING_KINDS = new Set(["interface", "trait"]);

// The methods of the supertypes, a level at a time up to three (each supertype once); the walk
// stops after a level `enough` is content with.
export async function superLevels(
  lc: LanguageContext,
  type: FlatEntry,
  enough: (level: SuperMember[]) => boolean = () => false,
): Promise<SuperMember[][]> {
  const threadId = lc.ctx.threadId;
  const seen = new Set<string>();
  const levels: SuperMember[][] = [];
  // Without a type hierarchy there are no supertypes to walk.
  if (!lc.offers("typeHierarchyProvider")) return [];
  let level: { doc: number; pos: SyntaxPos }[] = [{ doc: lc.ctx.doc, pos: type.entry.selectionRange.start }];
  for (let depth = 0; depth < 3 && level.length > 0; depth++) {
    const next: typeof level = [];
    const found: SuperMember[] = [];
    for (const at of level) {
      const supers = await lspTypeHierarchy({ threadId, doc: at.doc }, toPosition(at.pos), "incoming").catch(
        orAbsent([]),
      );
      for (const s of supers) {
        const key = `${s.uri}\u0000${s.name}`;
        if (seen.has(key)) continue;
        seen.add(key);
        const t = targetOf(threadId, { uri: s.uri, range: s.selectionRange ?? s.range });
        if (!t) continue;
        const file = await outlineOf(threadId, t);
        if (!file) continue;
        const holder = flatten(file.outline).find(
          (f) => TYPE_KINDS.has(f.entry.kind) && f.entry.selectionRange.start.line === t.line,
        );
        const within = holder ? (holder.entry.children ?? []) : file.outline;
        const lines = await linesOf(threadId, t.root, t.path);
        for (const m of flatten(within))
          if (METHOD_KINDS.has(m.entry.kind)) {
            const start = m.entry.selectionRange.start;
            found.push({
              name: m.entry.name,
              target: { root: t.root, path: t.path, line: start.line, col: start.col },
              owner: s.name,
              abstract: DECLARING_KINDS.has(holder?.entry.kind ?? "") || ABSTRACT_LINE.test(lines?.[start.line] ?? ""),
            });
          }
        next.push({ doc: file.doc, pos: { line: t.line, col: t.col } });
        file.release();
      }
    }
    levels.push(found);
    if (enough(found)) break;
    level = next;
  }
  return levels;
}

// The first level's methods of that name.
export const superMatches = (levels: readonly SuperMember[][], name: string): SuperMember[] =>
  levels.map((l) => l.filter((m) => m.name === name)).find((l) => l.length > 0) ?? [];

async function superMethods(lc: LanguageContext, type: FlatEntry, name: string): Promise<Target[]> {
  const levels = await superLevels(lc, type, (l) => l.some((m) => m.name === name));
  return superMatches(levels, name).map((m) => m.target);
}

export async function gotoSuperMethod(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc, asked } = f;
  const head = view.state.selection.main.head;
  const caret = positionAt(view.state.doc, head);
  const outline = await docOutline(lc.ctx.doc).catch(orAbsent([]));
  const { method, type } = methodAndType(outline, { line: caret.line, col: caret.character });
  const here = fileOf(lc.ctx);
  // Go has no supertypes to walk: the interfaces a method implements are its implementations'
  // other side; Rust's server answers a trait method's declaration for an impl's method.
  if (method && (lc.ctx.language === "go" || lc.ctx.language === "rust")) {
    const at = toPosition(method.entry.selectionRange.start);
    const found =
      lc.ctx.language === "go"
        ? ((
            await lc.ask(view, "implementation", () => lspImplementations(lc.docRef, [at]), {
              provider: "implementationProvider",
            })
          )?.[0] ?? [])
        : ((await lc.ask(view, "superMethod", () => lspGoto(lc.docRef, at, "declaration"), {
            provider: "declarationProvider",
          })) ?? []);
    const targets = distinctTargets(lc.ctx.threadId, found as Location[]).filter(
      (t) => !(t.root === here.root && t.path === here.path && t.line === at.line),
    );
    return showTargets(view, lc, "superMethod", method.entry.name, targets, "editor.navigation.noSuperMethod", asked);
  }
  // Super methods and types are found through the type hierarchy: a server without one says so,
  // rather than that there are none.
  if (!lc.offers("typeHierarchyProvider")) {
    const server = runningServerNames(lc);
    if (server) return hint(text("editor.navigation.hierarchy.notOffered.type", { server }));
  }
  if (method && type) {
    const targets = await superMethods(lc, type, method.entry.name);
    if (!stillAsked(asked)) return;
    if (targets.length === 0) return hint(text("editor.navigation.noSuperMethod"));
    if (targets.length === 1) return goTo(view, lc, targets[0]);
    return chooseTarget(view, lc, "superMethod", method.entry.name, targets, asked);
  }
  const at = type ? toPosition(type.entry.selectionRange.start) : caret;
  const supers = await lc.ask(view, "typeHierarchy", () => lspTypeHierarchy(lc.docRef, at, "incoming"), {
    provider: "typeHierarchyProvider",
  });
  const targets = (supers ?? []).flatMap((s) => {
    const t = targetOf(lc.ctx.threadId, { uri: s.uri, range: s.selectionRange ?? s.range });
    return t ? [t] : [];
  });
  if (!stillAsked(asked)) return;
  if (targets.length === 0) return hint(text("editor.navigation.noSuperType"));
  if (targets.length === 1) return goTo(view, lc, targets[0]);
  return chooseTarget(view, lc, "superType", "", targets, asked, chooserTitle("superType", "", targets.length));
}
