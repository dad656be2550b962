// Navigation from the editor: go to declaration (its own declaration turns into Find Usages), Find
// Usages into its window's tabs, the callers of a function, and the symbols of the thread's roots.
import { EditorSelection } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { openPopup } from "../../floor/dialogs";
import { menuItem } from "../../floor/menus";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { keepPerKey, Store } from "../../state";
import { threadsState } from "../../threads/store";
import { readFileText } from "../viewers";
import { locate, openInEditor } from "../area";
import { documentManager } from "../manager";
import { activeEditor } from "../service";
import { lspCallHierarchy, lspGoto, lspReferences, type HierarchyItem, type Location, type Range } from "./api";
import { contextOfView, fileOf, positionAt, type LanguageContext } from "./context";
import { offsetAt } from "./diagnostics";

export interface Target {
  root: string;
  path: string;
  line: number;
  col: number;
}

export function filePathOf(uri: string): string | null {
  if (!uri.startsWith("file://")) return null;
  try {
    return decodeURIComponent(new URL(uri).pathname);
  } catch {
    return null;
  }
}

// A server location inside one of the thread's roots; others are left out.
export function targetOf(threadId: string, loc: { uri: string; range: Range }): Target | null {
  const path = filePathOf(loc.uri);
  const at = path ? locate(threadId, path) : null;
  return at ? { ...at, line: loc.range.start.line, col: loc.range.start.character } : null;
}

const locationOf = (l: Location) => ({
  uri: l.targetUri ?? l.uri,
  range: l.targetSelectionRange ?? l.targetRange ?? l.range,
});

export function distinctTargets(threadId: string, locations: readonly Location[]): Target[] {
  const seen = new Set<string>();
  const out: Target[] = [];
  for (const l of locations) {
    const t = targetOf(threadId, locationOf(l));
    if (!t) continue;
    const key = `${t.root}\u0000${t.path}\u0000${t.line}\u0000${t.col}`;
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(t);
  }
  return out;
}

export function openTarget(threadId: string, t: Target): void {
  openInEditor(threadId, t.root, t.path, { explicit: true, at: { line: t.line, col: t.col } });
}

const IDENT = /[\w$\u00a1-\uffff]/;

// The identifier around a position.
function wordAt(view: EditorView, pos: number): { from: number; to: number; name: string } | null {
  const line = view.state.doc.lineAt(pos);
  let from = pos;
  let to = pos;
  while (from > line.from && IDENT.test(line.text[from - 1 - line.from])) from--;
  while (to < line.to && IDENT.test(line.text[to - line.from])) to++;
  return from < to ? { from, to, name: line.text.slice(from - line.from, to - line.from) } : null;
}

function hint(message: string): void {
  showMessage(message);
}

function focused(): { view: EditorView; lc: LanguageContext } | null {
  const a = activeEditor.get();
  const lc = a ? contextOfView(a.view) : null;
  if (!a || !lc) return null;
  if (a.ctx.large) return (hint(text("editor.navigation.large")), null);
  if (!lc.ready) return (hint(text("editor.navigation.noServer")), null);
  return { view: a.view, lc };
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

export async function gotoDeclaration(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc } = f;
  const head = view.state.selection.main.head;
  const pos = positionAt(view.state.doc, head);
  let answer = await lc.ask(view, "goto", () => lspGoto(lc.docRef, pos, "definition"));
  // Servers lag behind fast typing: an empty answer right after an edit is asked again.
  for (let i = 0; i < 3 && answer?.length === 0 && Date.now() - lc.editedAt < 1500; i++) {
    await wait(250);
    answer = await lc.ask(view, "goto", () => lspGoto(lc.docRef, pos, "definition"));
  }
  if (answer === null) return;
  const targets = distinctTargets(lc.ctx.threadId, answer);
  const word = wordAt(view, head);
  const here = fileOf(lc.ctx);
  if (targets.length === 0) return hint(text("editor.navigation.noDeclaration"));
  if (targets.length === 1) {
    const t = targets[0];
    const line = view.state.doc.line(Math.min(view.state.doc.lines, t.line + 1));
    const own =
      t.root === here.root &&
      t.path === here.path &&
      word &&
      line.number - 1 === view.state.doc.lineAt(head).number - 1;
    const covers = own && word && line.from + t.col >= word.from && line.from + t.col <= word.to;
    if (covers) return findUsages();
    if (t.root === here.root && t.path === here.path) {
      const at = offsetAt(view.state.doc, { line: t.line, character: t.col });
      view.dispatch({
        selection: EditorSelection.cursor(at),
        effects: EditorView.scrollIntoView(at, { y: "center" }),
        userEvent: "select.reveal",
      });
      return;
    }
    return openTarget(lc.ctx.threadId, t);
  }
  const r = view.coordsAtPos(head);
  openPopup({
    x: r?.left ?? 100,
    y: r?.top ?? 100,
    items: [
      menuItem(
        "choose.title",
        text("editor.navigation.chooser.declarationOf", {
          name: word?.name ?? "",
          found: text("editor.navigation.chooser.found", { count: String(targets.length) }),
        }),
        undefined,
        { disabled: true },
      ),
      ...targets.map((t, i) =>
        menuItem(`choose.${i}`, `${t.path}:${t.line + 1}`, () => openTarget(lc.ctx.threadId, t)),
      ),
    ],
  });
}

export interface UsageEntry {
  target: Target;
  text: string;
  access?: string;
}

export interface UsagesTab {
  id: number;
  name: string;
  threadId: string;
  entries: UsageEntry[];
  loading: boolean;
  pinned: boolean;
  incomplete: string | null;
}

export const MAX_USAGE_TABS = 8;
export const usageTabs = new Store<{ tabs: UsagesTab[]; selected: number | null }>({ tabs: [], selected: null });
// The panel holds the current thread's searches; another thread's wait until it is current again.
keepPerKey(
  usageTabs,
  { tabs: [], selected: null },
  () => threadsState.get().active,
  (l) => threadsState.subscribe(l),
);
let nextTab = 1;

// A new tab; beyond eight the oldest unpinned one goes (the oldest pinned when all are).
export function addTab(list: readonly UsagesTab[], tab: UsagesTab): UsagesTab[] {
  const tabs = [...list, tab];
  if (tabs.length <= MAX_USAGE_TABS) return tabs;
  const drop = tabs.findIndex((t) => !t.pinned);
  tabs.splice(drop >= 0 ? drop : 0, 1);
  return tabs;
}

const fileTexts = new Map<string, Promise<string[] | null>>();

// Line texts from the open document, else from the file (up to 2 MiB).
function linesOf(threadId: string, root: string, path: string): Promise<string[] | null> {
  const open = documentManager(threadId, root).get(path);
  if (open) return Promise.resolve(open.text().toString().split("\n"));
  const key = `${threadId}\u0000${root}\u0000${path}`;
  let p = fileTexts.get(key);
  if (!p) {
    p = readFileText(threadId, root, path, 2 * 1024 * 1024).then(
      (t) => t.split("\n"),
      () => null,
    );
    fileTexts.set(key, p);
    void p.finally(() => fileTexts.delete(key));
  }
  return p;
}

async function withTexts(threadId: string, targets: Target[]): Promise<UsageEntry[]> {
  const out: UsageEntry[] = [];
  for (let i = 0; i < targets.length; i += 8) {
    const chunk = targets.slice(i, i + 8);
    const lines = await Promise.all(chunk.map((t) => linesOf(threadId, t.root, t.path)));
    chunk.forEach((t, k) => out.push({ target: t, text: (lines[k]?.[t.line] ?? "").trim() }));
  }
  return out.sort(
    (a, b) =>
      a.target.path.localeCompare(b.target.path) || a.target.line - b.target.line || a.target.col - b.target.col,
  );
}

export async function findUsages(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc } = f;
  const head = view.state.selection.main.head;
  const name = wordAt(view, head)?.name ?? "";
  const pos = positionAt(view.state.doc, head);
  const tab: UsagesTab = {
    id: nextTab++,
    name,
    threadId: lc.ctx.threadId,
    entries: [],
    loading: true,
    pinned: false,
    incomplete: null,
  };
  usageTabs.update((s) => ({ tabs: addTab(s.tabs, tab), selected: tab.id }));
  const answer = await lc.ask(view, "usages", (request) => lspReferences(lc.docRef, pos, request), {
    cancelOlder: true,
  });
  const entries = answer ? await withTexts(lc.ctx.threadId, distinctTargets(lc.ctx.threadId, answer.locations)) : [];
  usageTabs.update((s) => ({
    ...s,
    tabs: s.tabs.map((t) =>
      t.id === tab.id ? { ...t, entries, loading: false, incomplete: answer?.incomplete ?? null } : t,
    ),
  }));
}

export interface CallersView {
  threadId: string;
  name: string;
  loading: boolean;
  items: HierarchyItem[];
  failed: boolean;
}

export const callers = new Store<CallersView | null>(null);

export async function callHierarchy(): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc } = f;
  const head = view.state.selection.main.head;
  const name = wordAt(view, head)?.name;
  if (!name) return hint(text("editor.navigation.hierarchy.noMethod"));
  const pos = positionAt(view.state.doc, head);
  callers.set({ threadId: lc.ctx.threadId, name, loading: true, items: [], failed: false });
  const answer = await lc.ask(view, "hierarchy", () => lspCallHierarchy(lc.docRef, pos, "incoming"));
  callers.set({ threadId: lc.ctx.threadId, name, loading: false, items: answer?.items ?? [], failed: answer === null });
}
