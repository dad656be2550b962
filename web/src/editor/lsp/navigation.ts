// Navigation from the editor: go to declaration (its own declaration turns into Find Usages), the
// chooser of several targets, and Find Usages into its window's tabs.
import { foldedRanges, unfoldEffect } from "@codemirror/language";
import { EditorSelection, type StateEffect } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { dropped, orAbsent } from "../../floor/drops";
import { showMessage } from "../../floor/notifications";
import { text } from "../../i18n";
import { errorText, isAppError } from "../../ipc";
import { Store } from "../../state";
import { keepPerScope } from "../../floor/viewScope";
import { editorCancel } from "../../vcs/api";
import { readFileText } from "../viewers";
import { locate, openInEditor, pushPlace, threadRoots } from "../area";
import { documentManager } from "../manager";
import { askedFrom, stillAsked, type Asked } from "../asked";
import { activeEditor, type EditorContext } from "../service";
import { openChooser } from "../navigation/Chooser";
import { markActiveResults } from "../navigation/occurrences";
import { lspGoto, lspReferences, lspResolveClassFile, type Location, type Position, type Range } from "./api";
import { contextOfView, fileOf, positionAt, type LanguageContext } from "./context";
import { offsetAt } from "./diagnostics";
import { classFilePath, isVirtualPath, virtualName } from "../virtual";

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
export function fileTargetOf(threadId: string, loc: { uri: string; range: Range }): Target | null {
  const path = filePathOf(loc.uri);
  const at = path ? locate(threadId, path) : null;
  return at ? { ...at, line: loc.range.start.line, col: loc.range.start.character } : null;
}

// A server location: a file of the thread's roots, else a virtual document under its URI (held by
// the thread's first root's documents, as a tab must be).
export function targetOf(threadId: string, loc: { uri: string; range: Range }): Target | null {
  const file = fileTargetOf(threadId, loc);
  if (file || !isVirtualPath(loc.uri)) return file;
  const root = threadRoots(threadId)[0];
  return root ? { root, path: loc.uri, line: loc.range.start.line, col: loc.range.start.character } : null;
}

// What a list shows for a target's file: its name, or a virtual document's display name.
export const targetName = (t: { path: string }) =>
  isVirtualPath(t.path) ? virtualName(t.path) : (t.path.split("/").pop() ?? t.path);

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
  const classFile = classFilePath(t.path);
  if (classFile) return void openClassFile(threadId, t, classFile);
  openInEditor(threadId, t.root, t.path, { explicit: true, at: { line: t.line, col: t.col } });
}

// A class file opens as the source the Java server finds for it, else as its decompiled contents.
async function openClassFile(threadId: string, t: Target, classFile: string): Promise<void> {
  const found = await lspResolveClassFile(threadId, classFile).catch(orAbsent(null));
  const at = found ? (isVirtualPath(found) ? null : locate(threadId, found)) : null;
  const path = at?.path ?? (found ? (isVirtualPath(found) ? found : fileUri(found)) : t.path);
  // The source file has its own lines; the class file's position means nothing in it.
  const line = found ? 0 : t.line;
  const col = found ? 0 : t.col;
  openInEditor(threadId, at?.root ?? t.root, path, { explicit: true, at: { line, col } });
}

const fileUri = (absolute: string) => `file://${absolute.split("/").map(encodeURIComponent).join("/")}`;

const IDENT = /[\w$\u00a1-\uffff]/;

// The identifier around a position.
export function wordAt(view: EditorView, pos: number): { from: number; to: number; name: string } | null {
  const line = view.state.doc.lineAt(pos);
  let from = pos;
  let to = pos;
  while (from > line.from && IDENT.test(line.text[from - 1 - line.from])) from--;
  while (to < line.to && IDENT.test(line.text[to - line.from])) to++;
  return from < to ? { from, to, name: line.text.slice(from - line.from, to - line.from) } : null;
}

export function hint(message: string): void {
  showMessage(message);
}

// The focused editor's view and language context, or those of `view` when given, and what the user
// asks from there: its answer goes nowhere once the user has moved on.
export function focused(view?: EditorView): { view: EditorView; lc: LanguageContext; asked: Asked } | null {
  const v = view ?? activeEditor.get()?.view ?? null;
  const lc = v ? contextOfView(v) : null;
  if (!v || !lc) return null;
  if (lc.ctx.large) return (hint(text("editor.navigation.large")), null);
  if (!lc.ready) return (hint(text("editor.navigation.noServer")), null);
  return { view: v, lc, asked: askedFrom(v) };
}

const wait = (ms: number) => new Promise((r) => setTimeout(r, ms));

// Servers lag behind fast typing: an empty answer right after an edit is asked again, up to three
// more times. A feature no server of the document offers answers nothing found, unasked; a failed
// request says nothing found (`none`) with the back end's reason, and answers null.
export async function askLocations(
  view: EditorView,
  lc: LanguageContext,
  channel: string,
  provider: string,
  none: string,
  run: () => Promise<Location[]>,
): Promise<Location[] | null> {
  if (!lc.offers(provider)) return [];
  let failure: unknown = undefined;
  const asked = () => {
    failure = undefined;
    return run().catch((e: unknown) => {
      failure = e;
      throw e;
    });
  };
  let answer = await lc.ask(view, channel, asked);
  for (let i = 0; i < 3 && answer?.length === 0 && Date.now() - lc.editedAt < 1500; i++) {
    await wait(250);
    answer = await lc.ask(view, channel, asked);
  }
  if (answer === null && failure !== undefined) hint(`${text(none)} (${failureReason(failure)})`);
  return answer;
}

// The back end's own words for a failed request.
export const failureReason = (e: unknown) => (isAppError(e) ? e.message : errorText(e));

// The caret to a place in the view's own file, centred.
export function revealAt(view: EditorView, line: number, col: number): void {
  const at = offsetAt(view.state.doc, { line, character: col });
  // A fold that hides the place opens.
  const unfold: StateEffect<{ from: number; to: number }>[] = [];
  foldedRanges(view.state).between(at, at, (from, to) => {
    if (at > from && at <= to) unfold.push(unfoldEffect.of({ from, to }));
  });
  view.dispatch({
    selection: EditorSelection.cursor(at),
    effects: [...unfold, EditorView.scrollIntoView(at, { y: "center" })],
    userEvent: "select.reveal",
  });
}

// A target in the view's own file moves its caret; another opens its tab. The place it was made from
// goes into the navigation history first.
export function goTo(view: EditorView, lc: LanguageContext, t: Target): void {
  const here = fileOf(lc.ctx);
  const caret = positionAt(view.state.doc, view.state.selection.main.head);
  pushPlace(lc.ctx.threadId, { root: here.root, path: here.path, line: caret.line, col: caret.character });
  if (t.root === here.root && t.path === here.path) {
    revealAt(view, t.line, t.col);
    pushPlace(lc.ctx.threadId, t, { landing: true });
    return view.focus();
  }
  openTarget(lc.ctx.threadId, t);
}

type TargetKind = "declaration" | "implementation" | "type" | "superMethod" | "superType" | "usages";
const CHOOSER_TITLE: Record<TargetKind, [string, string]> = {
  declaration: ["editor.navigation.chooser.declarationOf", "editor.navigation.chooser.declaration"],
  implementation: ["editor.navigation.chooser.implementationOf", "editor.navigation.chooser.implementation"],
  type: ["editor.navigation.chooser.typeOf", "editor.navigation.chooser.type"],
  superMethod: ["editor.navigation.chooser.superMethodOf", "editor.navigation.chooser.superMethod"],
  superType: ["editor.navigation.chooser.superType", "editor.navigation.chooser.superType"],
  usages: ["editor.navigation.chooser.usagesOf", "editor.navigation.chooser.usages"],
};
const TAB_KIND: Partial<Record<TargetKind, UsagesKind>> = {
  declaration: "declaration",
  implementation: "implementation",
  type: "type",
  usages: "usages",
};

export function chooserTitle(kind: TargetKind, name: string, count: number, bySyntax = false): string {
  const found = text(bySyntax ? "editor.navigation.chooser.foundBySyntax" : "editor.navigation.chooser.found", {
    count: String(count),
  });
  const [named, bare] = CHOOSER_TITLE[kind];
  return text(name ? named : bare, { name, found });
}

// Several targets: the chooser, whose Pin moves them into a Find Usages tab.
export async function chooseTarget(
  view: EditorView,
  lc: LanguageContext,
  kind: TargetKind,
  name: string,
  targets: readonly Target[],
  asked: Asked | null,
  title = chooserTitle(kind, name, targets.length),
): Promise<void> {
  const threadId = lc.ctx.threadId;
  const entries = await withTexts(threadId, [...targets], false);
  if (asked && !stillAsked(asked)) return;
  openChooser({
    title,
    rows: entries.map((e) => ({
      label: `${targetName(e.target)}:${e.target.line + 1}`,
      detail: e.text,
      open: () => goTo(view, lc, e.target),
    })),
    pin: () => pinEntries(threadId, TAB_KIND[kind] ?? "usages", name, entries),
  });
}

// None, one or several targets, as Go to Declaration and its kin answer them: nothing once the user
// has moved on from where it was asked.
export async function showTargets(
  view: EditorView,
  lc: LanguageContext,
  kind: TargetKind,
  name: string,
  targets: readonly Target[],
  none: string,
  asked: Asked | null,
): Promise<void> {
  if (asked && !stillAsked(asked)) return;
  if (targets.length === 0) return hint(text(none));
  if (targets.length === 1) return goTo(view, lc, targets[0]);
  await chooseTarget(view, lc, kind, name, targets, asked);
}

// What Go to Declaration does while no server is ready (the syntax's answer), set by navigation.
let bySyntax: ((view: EditorView, ctx: EditorContext) => Promise<void>) | null = null;
export function setDeclarationFallback(fallback: typeof bySyntax): void {
  bySyntax = fallback;
}

// A mouse binding's call names the view and the clicked position: the caret goes there first.
export function caretToInvocation(invocation?: { view?: unknown; position?: number }): EditorView | undefined {
  const view = invocation?.view instanceof EditorView ? invocation.view : undefined;
  if (view && invocation?.position !== undefined)
    view.dispatch({ selection: EditorSelection.cursor(invocation.position), userEvent: "select.pointer" });
  return view;
}

export async function gotoDeclaration(clicked?: EditorView): Promise<void> {
  const a = clicked ? { view: clicked, ctx: contextOfView(clicked)?.ctx } : activeEditor.get();
  const ready = a ? contextOfView(a.view)?.ready : false;
  if (a?.ctx && !a.ctx.large && !ready && bySyntax) return bySyntax(a.view, a.ctx);
  const f = focused(clicked);
  if (!f) return;
  const { view, lc, asked } = f;
  const head = view.state.selection.main.head;
  const pos = positionAt(view.state.doc, head);
  const answer = await askLocations(view, lc, "goto", "definitionProvider", "editor.navigation.noDeclaration", () =>
    lspGoto(lc.docRef, pos, "definition"),
  );
  if (answer === null || !stillAsked(asked)) return;
  const targets = distinctTargets(lc.ctx.threadId, answer);
  const word = wordAt(view, head);
  const here = fileOf(lc.ctx);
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
  }
  await showTargets(view, lc, "declaration", word?.name ?? "", targets, "editor.navigation.noDeclaration", asked);
}

export type UsagesKind = "usages" | "declaration" | "implementation" | "type";

export interface UsageEntry {
  target: Target;
  text: string;
  endCol?: number;
  // "read", "write" or "readWrite", when the server classified it.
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
  // Absent: "usages".
  kind?: UsagesKind;
  // Searches it again into the same tab; absent for lists moved in from a chooser.
  rerun?: () => void;
  // The search it shows, cancelled when the tab goes.
  request?: number;
  // Said above the list: it is based on syntax.
  note?: string;
}

const MAX_USAGE_TABS = 8;
export const usageTabs = new Store<{ tabs: UsagesTab[]; selected: number | null }>({ tabs: [], selected: null });
// The panel holds the current thread's searches; another thread's wait until it is current again.
keepPerScope(usageTabs, { tabs: [], selected: null });
let nextTab = 1;

// A new tab; beyond eight the oldest unpinned one goes (the oldest pinned when all are).
/** @testOnly */
export function addTab(list: readonly UsagesTab[], tab: UsagesTab): UsagesTab[] {
  const tabs = [...list, tab];
  if (tabs.length <= MAX_USAGE_TABS) return tabs;
  const drop = tabs.findIndex((t) => !t.pinned);
  tabs.splice(drop >= 0 ? drop : 0, 1);
  return tabs;
}

// The tabs after `next`, with the searches of the tabs it dropped cancelled.
function setTabs(next: { tabs: UsagesTab[]; selected: number | null }): void {
  const kept = new Set(next.tabs.map((t) => t.id));
  for (const t of usageTabs.get().tabs)
    if (!kept.has(t.id) && t.loading && t.request !== undefined)
      editorCancel(t.request).catch(dropped("the cancel of a navigation request no longer shown"));
  usageTabs.set(next);
}

export function closeUsageTab(id: number): void {
  const rest = usageTabs.get().tabs.filter((t) => t.id !== id);
  setTabs({ tabs: rest, selected: rest[rest.length - 1]?.id ?? null });
}

// Closing the window cancels every search.
export function closeUsages(): void {
  setTabs({ tabs: [], selected: null });
}

export function pinEntries(
  threadId: string,
  kind: UsagesKind,
  name: string,
  entries: UsageEntry[],
  note?: string,
): void {
  const tab: UsagesTab = {
    id: nextTab++,
    name,
    threadId,
    entries,
    loading: false,
    pinned: false,
    incomplete: null,
    kind,
    note,
  };
  const s = usageTabs.get();
  setTabs({ tabs: addTab(s.tabs, tab), selected: tab.id });
  markActiveResults("usages");
}

const fileTexts = new Map<string, Promise<string[] | null>>();

// Line texts from the open document, else from the file (up to 2 MiB).
export function linesOf(threadId: string, root: string, path: string): Promise<string[] | null> {
  const open = documentManager(threadId, root).get(path);
  if (open) return Promise.resolve(open.text().toString().split("\n"));
  // A virtual document not open has no file to read.
  if (isVirtualPath(path)) return Promise.resolve(null);
  const key = `${threadId}\u0000${root}\u0000${path}`;
  let p = fileTexts.get(key);
  if (!p) {
    p = readFileText(threadId, root, path, 2 * 1024 * 1024).then((t) => t.split("\n"), orAbsent(null));
    fileTexts.set(key, p);
    void p.finally(() => fileTexts.delete(key));
  }
  return p;
}

export async function withTexts(threadId: string, targets: Target[], sorted = true): Promise<UsageEntry[]> {
  const out: UsageEntry[] = [];
  for (let i = 0; i < targets.length; i += 8) {
    const chunk = targets.slice(i, i + 8);
    const lines = await Promise.all(chunk.map((t) => linesOf(threadId, t.root, t.path)));
    chunk.forEach((t, k) => out.push({ target: t, text: (lines[k]?.[t.line] ?? "").trim() }));
  }
  if (!sorted) return out;
  return out.sort(
    (a, b) =>
      a.target.path.localeCompare(b.target.path) || a.target.line - b.target.line || a.target.col - b.target.col,
  );
}

const keyOf = (t: Target) => `${t.root}\u0000${t.path}\u0000${t.line}\u0000${t.col}`;

// The usages of an answer, each with its access when the server classified it.
async function usageEntries(
  threadId: string,
  answer: { locations: Location[]; classified?: { location: Location; access: string | null }[] },
): Promise<UsageEntry[]> {
  const access = new Map<string, string>();
  const ends = new Map<string, number>();
  for (const c of answer.classified ?? []) {
    const t = targetOf(threadId, locationOf(c.location));
    if (t && (c.access === "read" || c.access === "write" || c.access === "readWrite")) access.set(keyOf(t), c.access);
  }
  const locations = [...answer.locations, ...(answer.classified ?? []).map((c) => c.location)];
  for (const l of locations) {
    const loc = locationOf(l);
    const t = targetOf(threadId, loc);
    if (t && loc.range.end.line === loc.range.start.line) ends.set(keyOf(t), loc.range.end.character);
  }
  const entries = await withTexts(threadId, distinctTargets(threadId, locations));
  return entries.map((e) => ({ ...e, endCol: ends.get(keyOf(e.target)), access: access.get(keyOf(e.target)) }));
}

// The usages at the caret; null when the search was superseded or failed.
export async function searchUsages(
  view: EditorView,
  lc: LanguageContext,
  pos: Position,
  onRequest?: (request: number) => void,
): Promise<{ entries: UsageEntry[]; incomplete: string | null } | null> {
  const answer = await lc.ask(
    view,
    "usages",
    (request) => {
      onRequest?.(request);
      return lspReferences(lc.docRef, pos, request);
    },
    { cancelOlder: true, provider: "referencesProvider" },
  );
  if (!answer) return null;
  return { entries: await usageEntries(lc.ctx.threadId, answer), incomplete: answer.incomplete ?? null };
}

export async function findUsages(replace?: number): Promise<void> {
  const f = focused();
  if (!f) return;
  const { view, lc } = f;
  const head = view.state.selection.main.head;
  const name = wordAt(view, head)?.name ?? "";
  const pos = positionAt(view.state.doc, head);
  await runUsages(view, lc, name, pos, replace);
}

async function runUsages(
  view: EditorView,
  lc: LanguageContext,
  name: string,
  pos: Position,
  replace?: number,
): Promise<void> {
  const old = replace !== undefined ? usageTabs.get().tabs.find((t) => t.id === replace) : undefined;
  const tab: UsagesTab = {
    id: old?.id ?? nextTab++,
    name,
    threadId: lc.ctx.threadId,
    entries: [],
    loading: true,
    pinned: old?.pinned ?? false,
    incomplete: null,
    kind: "usages",
    rerun: () => void runUsages(view, lc, name, pos, tab.id),
  };
  const s = usageTabs.get();
  setTabs({
    tabs: old ? s.tabs.map((t) => (t.id === old.id ? tab : t)) : addTab(s.tabs, tab),
    selected: tab.id,
  });
  markActiveResults("usages");
  const found = await searchUsages(view, lc, pos, (request) =>
    usageTabs.update((s) => ({ ...s, tabs: s.tabs.map((t) => (t.id === tab.id ? { ...t, request } : t)) })),
  );
  usageTabs.update((s) => ({
    ...s,
    tabs: s.tabs.map((t) =>
      t.id === tab.id
        ? { ...t, entries: found?.entries ?? [], loading: false, incomplete: found?.incomplete ?? null }
        : t,
    ),
  }));
}
