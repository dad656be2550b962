// What the project tree does to files: inline creation, rename and move with the language servers'
// reference updates and one undo for all of it, copies under free names, delete with the usage
// search, the clipboard, and paths dropped from the desktop.
import { lspReferences } from "../editor/lsp/api";
import { dropped } from "../floor/drops";
import { notifyWindow, reportFailure, logFailure } from "../floor/notifications";
import { nextRequest } from "../floor/requests";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { docClose, docOpen, docOutline } from "../ipc/documents";
import { clipboardFiles, fsCreateFile, fsCreateFileBytes, fsDelete, fsList } from "../ipc/files";
import { Store } from "../state";
import { closeDeletedFiles, followMovedFile, openInEditor, saveAllOfThread } from "../editor/area";
import { showProjectScope, threadOfRepository } from "../threads/store";
import { applyPrepared, historyOf, prepareWorkspaceEdit, type Prepared } from "../editor/refactor/apply";
import { undoWorkspaceEdit } from "../editor/refactor/api";
import { fileUriToPath, fromLspEdit, type LspWorkspaceEdit, type WorkspaceEdit } from "../editor/refactor/edits";
import {
  clipboardSetFiles,
  fsCopy,
  fsCreateDir,
  fsMove,
  fsRename,
  fsUndo,
  lspWillRenameFiles,
  type OutlineSymbol,
} from "./api";
import {
  baseName,
  freeName,
  mergeEdits,
  namePlatform,
  parentOf,
  relativeTo,
  rootOf,
  topMost,
  trimSlash,
  within,
  type Item,
  type Root,
} from "./model";
import { readFolder, reveal, setMode, setStoredValue, storedValue, toggleFolder, treeState, isListMode } from "./store";
import type { Json } from "../uistate/record";
import { filesChanged } from "../vcs/changes/fileOperations";
import { allFileTemplates, fileTemplateStore, makeFile, type FileTemplate } from "../editor/templates/files";

function need(): { threadId: string; roots: Root[] } | null {
  const s = treeState.get();
  return s.threadId ? { threadId: s.threadId, roots: s.roots } : null;
}

export function openFile(path: string, preview = false, at?: { line: number; col: number }): void {
  const s = treeState.get();
  const root = rootOf(s.roots, path);
  if (!root) return;
  const options = { ...(preview ? {} : { explicit: true }), ...(at ? { at } : {}) };
  if (s.threadId) {
    openInEditor(s.threadId, root.path, relativeTo(root.path, path), options);
    return;
  }
  // The project's own folder with no thread shown: a thread that works on its repository opens it.
  const writer = threadOfRepository(path);
  if (!writer) return;
  showProjectScope(writer.threadId);
  openInEditor(writer.threadId, writer.root, writer.path, options);
}

// ---- inline creation ----

// The folder a new item goes into: the lead folder, a file's folder, else the first root.
export function targetFolder(): string | null {
  const s = treeState.get();
  const lead = s.lead;
  if (lead && rootOf(s.roots, lead)) {
    if (s.listings.has(lead) || s.roots.some((r) => r.path === lead)) return lead;
    const entry = s.listings.get(parentOf(lead))?.find((e) => e.path === lead);
    return entry?.dir ? lead : parentOf(lead);
  }
  return s.roots[0]?.path ?? null;
}

// The enabled file templates (File and Code Templates).
export function fileTemplates(): FileTemplate[] {
  return allFileTemplates(fileTemplateStore()).filter((t) => t.enabled);
}

export function templateOf(id: string | undefined): FileTemplate | undefined {
  return id === undefined ? undefined : fileTemplates().find((t) => t.id === id);
}

export async function startCreation(nodeKind: "file" | "dir", template?: string): Promise<void> {
  if (isListMode(treeState.get().mode)) setMode("project");
  const parent = targetFolder();
  if (!parent) return;
  if (!treeState.get().roots.some((r) => r.path === parent)) toggleFolder([parent], true);
  else treeState.update((s) => ({ ...s, expanded: new Set(s.expanded).add(parent) }));
  await readFolder(parent).catch(dropped(`${parent} could not be read again`));
  treeState.update((s) => ({ ...s, editing: { parent, nodeKind, ...(template ? { template } : {}) } }));
}

export function cancelCreation(): void {
  treeState.update((s) => ({ ...s, editing: null }));
}

export async function commitCreation(name: string): Promise<void> {
  const s = treeState.get();
  const editing = s.editing;
  const ctx = need();
  treeState.update((t) => ({ ...t, editing: null }));
  if (!editing || !ctx || name === "") return;
  const root = rootOf(ctx.roots, editing.parent);
  if (!root) return;
  const template = editing.nodeKind === "file" ? templateOf(editing.template) : undefined;
  const made = template ? makeFile(template, name, relativeTo(root.path, editing.parent), fileTemplateStore()) : null;
  const clean = name.replace(/\/+$/, "");
  const target = made ? `${trimSlash(root.path)}/${made.path}` : `${trimSlash(editing.parent)}/${clean}`;
  const rel = relativeTo(root.path, target);
  const file = editing.nodeKind === "file" && !name.endsWith("/");
  try {
    if (made) await fsCreateFileBytes(ctx.threadId, root.path, made.path, [...new TextEncoder().encode(made.text)]);
    else if (file) await fsCreateFile(ctx.threadId, root.path, rel);
    else await fsCreateDir(ctx.threadId, root.path, rel);
  } catch (e) {
    reportFailure(text(file ? "projectTree.error.createFile" : "projectTree.error.createFolder"), e);
    return;
  }
  // The parent and each new folder on the way are read again.
  const folders: string[] = [];
  for (let p = parentOf(target); within(p, editing.parent); p = parentOf(p)) {
    folders.unshift(p);
    if (p === editing.parent) break;
  }
  for (const f of folders) await readFolder(f, true).catch(dropped(`${f} could not be read again`));
  await reveal(target, true);
  if (file) openFile(target);
  await filesChanged("add", [target]);
}

// ---- refactoring: rename and move ----

export interface RefactorOptions {
  references: boolean;
  textOccurrences: boolean;
  openInEditor: boolean;
}

export function refactorOptions(kind: "rename" | "move"): RefactorOptions {
  const all = storedValue("refactorOptions");
  const mine = all && typeof all === "object" && !Array.isArray(all) ? (all as Record<string, Json>)[kind] : null;
  const o = mine && typeof mine === "object" && !Array.isArray(mine) ? (mine as Record<string, Json>) : {};
  return {
    references: o.references !== false,
    textOccurrences: o.textOccurrences !== false,
    openInEditor: o.openInEditor === true,
  };
}

export function rememberRefactorOptions(kind: "rename" | "move", options: RefactorOptions): void {
  const all = storedValue("refactorOptions");
  const base = all && typeof all === "object" && !Array.isArray(all) ? (all as Record<string, Json>) : {};
  setStoredValue("refactorOptions", { ...base, [kind]: { ...options } });
}

interface PreviewAsk {
  title: string;
  prepared: Prepared;
  answer(files: string[] | null): void;
}
export const previewAsk = new Store<PreviewAsk | null>(null);

function askPreview(title: string, prepared: Prepared): Promise<string[] | null> {
  previewAsk.get()?.answer(null);
  return new Promise((resolve) => {
    const ask: PreviewAsk = {
      title,
      prepared,
      answer: (files) => {
        if (previewAsk.get() === ask) previewAsk.set(null);
        resolve(files);
      },
    };
    previewAsk.set(ask);
  });
}

interface Done {
  threadId: string;
  moves: number;
  editId: number | null;
  editFiles: string[];
}
let lastDone: Done | null = null;

interface Move {
  item: Item;
  // The new absolute path.
  to: string;
}

// Renames (same folder) or moves items, their references updated first.
export async function refactorMoves(
  kind: "rename" | "move",
  moves: readonly Move[],
  options: RefactorOptions,
): Promise<void> {
  const ctx = need();
  if (!ctx || moves.length === 0) return;
  const { threadId, roots } = ctx;
  let edit: WorkspaceEdit = { files: [] };
  let searchFailed = false;
  if (options.references) {
    await saveAllOfThread(threadId);
    const edits: WorkspaceEdit[] = [];
    for (const m of moves) {
      const root = rootOf(roots, m.item.path);
      if (!root) continue;
      try {
        const answer = await lspWillRenameFiles(
          threadId,
          root.path,
          relativeTo(root.path, m.item.path),
          relativeTo(root.path, m.to),
        );
        if (answer) edits.push(fromLspEdit(answer as LspWorkspaceEdit).edit);
      } catch (e) {
        searchFailed = true;
        logFailure("asking for the references of a move", e);
      }
    }
    edit = mergeEdits(edits);
    edit = { files: edit.files.filter((f) => f.edits.length > 0) };
  }
  const title = text("files.references.title");
  let editId: number | null = null;
  let editFiles: string[] = [];
  if (edit.files.length > 0) {
    try {
      let prepared = await prepareWorkspaceEdit(threadId, edit);
      const movedPaths = moves.map((m) => m.item.path);
      if (edit.files.some((f) => !movedPaths.some((p) => within(f.path, p)))) {
        const chosen = await askPreview(title, prepared);
        if (chosen === null) return;
        if (chosen.length < edit.files.length) {
          edit = { files: edit.files.filter((f) => chosen.includes(f.path)) };
          prepared = edit.files.length > 0 ? await prepareWorkspaceEdit(threadId, edit) : prepared;
        }
      }
      if (edit.files.length > 0) {
        const applied = await applyPrepared(threadId, edit, prepared.id, title);
        editId = applied.id;
        editFiles = applied.files;
        historyOf(threadId).push({ id: applied.id, files: applied.files, label: title });
      }
    } catch (e) {
      notifyWindow({ level: "error", title, body: errorText(e) });
      return;
    }
  }
  let done = 0;
  for (const m of moves) {
    const root = rootOf(roots, m.item.path)!;
    const rel = relativeTo(root.path, m.item.path);
    try {
      const moved =
        kind === "rename" || parentOf(m.to) === parentOf(m.item.path)
          ? await fsRename(threadId, root.path, rel, baseName(m.to))
          : await fsMove(threadId, root.path, rel, relativeTo(root.path, parentOf(m.to)));
      // The editor's tabs of the file (or of the folder's files) follow it.
      followMovedFile(threadId, root.path, rel, moved?.path ?? relativeTo(root.path, m.to));
      done++;
    } catch (e) {
      reportFailure(
        text(kind === "rename" ? "projectTree.refactor.cannotRename" : "projectTree.refactor.cannotMove", {
          name: baseName(m.item.path),
        }),
        e,
      );
    }
  }
  if (done === 0 && editId === null) return;
  lastDone = { threadId, moves: done, editId, editFiles };
  const first = moves[0];
  const subject =
    moves.length === 1
      ? text(kind === "rename" ? "projectTree.refactor.renamed" : "projectTree.refactor.moved", {
          from: baseName(first.item.path),
          to:
            kind === "rename"
              ? baseName(first.to)
              : relativeTo(rootOf(roots, first.to)?.path ?? "", parentOf(first.to)) || ".",
        })
      : text("projectTree.refactor.items", {
          label: text(kind === "rename" ? "projectTree.refactor.label.rename" : "projectTree.refactor.label.move"),
          count: String(moves.length),
        });
  notifyWindow({
    level: searchFailed ? "warning" : "info",
    key: "project.refactor.done",
    title: subject,
    body:
      editFiles.length > 0
        ? text(editFiles.length === 1 ? "projectTree.refactor.updatedOne" : "projectTree.refactor.updatedMany", {
            count: String(editFiles.length),
          })
        : undefined,
    actions: [{ label: text("projectTree.undo"), run: () => void undoMove() }],
  });
  if (searchFailed)
    notifyWindow({
      level: "warning",
      key: "project.refactor.errors",
      title: text("projectTree.refactor.referencesWarning"),
    });
  const folders = new Set<string>();
  for (const m of moves) {
    folders.add(parentOf(m.item.path));
    folders.add(parentOf(m.to));
  }
  for (const f of folders) await readFolder(f, true).catch(dropped(`${f} could not be read again`));
  await reveal(first.to, true);
  if (options.openInEditor) for (const m of moves) if (!m.item.dir) openFile(m.to);
}

export async function undoMove(): Promise<void> {
  const done = lastDone;
  const ctx = need();
  if (!done || !ctx || done.threadId !== ctx.threadId) {
    notifyWindow({ level: "info", title: text("projectTree.refactor.nothingToUndo") });
    return;
  }
  lastDone = null;
  const folders = new Set<string>();
  try {
    for (let i = 0; i < done.moves; i++) {
      const back = await fsUndo(done.threadId);
      const root = trimSlash(back.root);
      folders.add(parentOf(`${root}/${back.from}`));
      folders.add(parentOf(`${root}/${back.path}`));
    }
    let notReverted: string[] = [];
    if (done.editId !== null) {
      const history = historyOf(done.threadId);
      if (history.applied.some((a) => a.id === done.editId)) {
        const answer = await undoWorkspaceEdit<{ id: number; files: string[] }>({
          threadId: done.threadId,
          id: done.editId,
        });
        history.move(done.editId, "undo");
        notReverted = done.editFiles.filter((f) => !answer.files.includes(f));
      } else notReverted = done.editFiles;
    }
    notifyWindow({
      level: "info",
      title: text("projectTree.refactor.undone"),
      body:
        notReverted.length > 0
          ? text("projectTree.refactor.undoConflicts", { files: notReverted.join(", ") })
          : undefined,
    });
  } catch (e) {
    reportFailure(text("projectTree.refactor.cannotUndo"), e);
  }
  for (const f of folders) await readFolder(f, true).catch(dropped(`${f} could not be read again`));
}

// ---- copies ----

export function siblingsOf(folder: string): string[] {
  return (treeState.get().listings.get(folder) ?? []).map((e) => e.name);
}

export async function copyItems(items: readonly Item[], toFolder: string, newName?: string): Promise<void> {
  const ctx = need();
  if (!ctx) return;
  const root = rootOf(ctx.roots, toFolder);
  if (!root) return;
  await readFolder(toFolder).catch(dropped(`${toFolder} could not be read again`));
  const taken = siblingsOf(toFolder);
  const failures: string[] = [];
  const made: string[] = [];
  let last: string | null = null;
  for (const item of items) {
    const name =
      newName && items.length === 1
        ? newName
        : freeName(baseName(item.path), item.dir, taken, namePlatform() !== "linux");
    taken.push(name);
    const target = `${trimSlash(toFolder)}/${name}`;
    try {
      await fsCopy(ctx.threadId, item.path, root.path, relativeTo(root.path, target));
      last = target;
      made.push(target);
    } catch (e) {
      failures.push(`${baseName(item.path)}: ${errorText(e)}`);
    }
  }
  if (failures.length > 0)
    notifyWindow({ level: "error", title: text("projectTree.error.copySome"), body: failures.join("\n") });
  await readFolder(toFolder, true).catch(dropped(`${toFolder} could not be read again`));
  if (last) await reveal(last, true);
  await filesChanged("add", made);
}

// ---- delete and the usage search ----

const SAFE_DELETE_LIMIT = 20;
const USAGE_FILE_LIMIT = 200;
const USAGE_SYMBOL_LIMIT = 50;
const USAGE_TIME_LIMIT_MS = 15_000;
const USAGE_DIALOG_DELAY_MS = 400;

async function filesOf(paths: readonly string[], roots: Root[], threadId: string): Promise<string[]> {
  const out: string[] = [];
  const queue = [...paths];
  const s = treeState.get();
  while (queue.length > 0 && out.length < USAGE_FILE_LIMIT) {
    const p = queue.shift()!;
    const root = rootOf(roots, p);
    if (!root) continue;
    const entry = s.listings.get(parentOf(p))?.find((e) => e.path === p);
    const isDir = entry ? entry.dir : s.listings.has(p);
    if (!isDir) {
      out.push(p);
      continue;
    }
    const list = await fsList(threadId, root.path, relativeTo(root.path, p));
    for (const e of list) queue.push(`${root.path}/${e.path}`);
  }
  return out.slice(0, USAGE_FILE_LIMIT);
}

// The files outside `paths` that refer to something declared in them, sorted.
export async function usageSearch(paths: readonly string[], cancelled: () => boolean = () => false): Promise<string[]> {
  const ctx = need();
  if (!ctx) return [];
  const files = await filesOf(paths, ctx.roots, ctx.threadId);
  const found = new Set<string>();
  for (const file of files) {
    if (cancelled()) break;
    const root = rootOf(ctx.roots, file)!;
    const doc = await docOpen(ctx.threadId, root.path, relativeTo(root.path, file));
    try {
      const symbols: OutlineSymbol[] = [];
      const walk = (list: readonly OutlineSymbol[]) => {
        for (const sym of list) {
          if (symbols.length >= USAGE_SYMBOL_LIMIT) return;
          symbols.push(sym);
          walk(sym.children ?? []);
        }
      };
      walk(await docOutline(doc.id));
      for (const sym of symbols) {
        if (cancelled()) break;
        const start = sym.selectionRange.start;
        const answer = await lspReferences(
          { threadId: ctx.threadId, doc: doc.id },
          { line: start.line, character: start.col },
          nextRequest(),
        );
        for (const loc of answer.locations ?? []) {
          const path = fileUriToPath(loc.uri);
          if (path && !paths.some((p) => within(path, p))) found.add(path);
        }
      }
    } finally {
      await docClose(doc.id).catch(dropped(`the copy of ${file} opened for its references could not be closed`));
    }
  }
  return [...found].sort();
}

type DeleteStep =
  | { kind: "looking"; cancel(): void; skip(): void }
  | { kind: "usages"; subject: string; files: string[]; answer(go: boolean): void };
export const deleteStep = new Store<DeleteStep | null>(null);

export function safeDeleteDefault(): boolean {
  return storedValue("safeDelete") !== false;
}

export function safeDeleteOffered(items: readonly Item[]): boolean {
  return items.some((i) => !i.dir) && items.length <= SAFE_DELETE_LIMIT;
}

function subjectOf(items: readonly Item[]): string {
  return items.length === 1
    ? `'${baseName(items[0].path)}'`
    : text("projectTree.items", { count: String(items.length) });
}

// The search under its time limit, with the question after a moment; answers whether to go on.
async function searchBeforeDelete(items: readonly Item[]): Promise<boolean> {
  let state: "running" | "cancelled" | "skipped" = "running";
  let settle: (v: "cancelled" | "skipped") => void = () => {};
  const interrupted = new Promise<"cancelled" | "skipped">((resolve) => (settle = resolve));
  const timer = setTimeout(() => {
    deleteStep.set({
      kind: "looking",
      cancel: () => {
        state = "cancelled";
        settle("cancelled");
      },
      skip: () => {
        state = "skipped";
        settle("skipped");
      },
    });
  }, USAGE_DIALOG_DELAY_MS);
  let limit: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<"timeout">(
    (resolve) => (limit = setTimeout(() => resolve("timeout"), USAGE_TIME_LIMIT_MS)),
  );
  const search = usageSearch(
    items.map((i) => i.path),
    () => state !== "running",
  ).then(
    (files) => ({ files }),
    (e: unknown) => ({ error: e }),
  );
  const outcome = await Promise.race([search, interrupted, timeout]);
  clearTimeout(timer);
  clearTimeout(limit);
  deleteStep.set(null);
  if (outcome === "cancelled") return false;
  if (outcome === "skipped") return true;
  if (outcome === "timeout" || "error" in outcome) {
    state = "cancelled";
    notifyWindow({ level: "warning", key: "project.safeDelete", title: text("projectTree.usages.didNotFinish") });
    return false;
  }
  if (outcome.files.length === 0) return true;
  return new Promise((resolve) =>
    deleteStep.set({
      kind: "usages",
      subject: subjectOf(items),
      files: outcome.files,
      answer: (go) => {
        deleteStep.set(null);
        resolve(go);
      },
    }),
  );
}

export async function deleteItems(
  items: readonly Item[],
  safe: boolean,
  next?: { path: string; focus: boolean },
): Promise<void> {
  const ctx = need();
  if (!ctx || items.length === 0) return;
  if (safe && safeDeleteOffered(items) && !(await searchBeforeDelete(items))) return;
  const byRoot = new Map<string, string[]>();
  for (const item of items) {
    const root = rootOf(ctx.roots, item.path);
    if (!root) continue;
    const list = byRoot.get(root.path) ?? [];
    list.push(relativeTo(root.path, item.path));
    byRoot.set(root.path, list);
  }
  const failures: string[] = [];
  for (const [root, paths] of byRoot) {
    try {
      await fsDelete(ctx.threadId, root, paths);
      closeDeletedFiles(ctx.threadId, root, paths);
    } catch (e) {
      failures.push(errorText(e));
    }
  }
  if (failures.length > 0)
    notifyWindow({ level: "error", title: text("projectTree.error.deleteSome"), body: failures.join("\n") });
  const parents = new Set(items.map((i) => parentOf(i.path)));
  for (const p of parents) await readFolder(p, true).catch(dropped(`${p} could not be read again`));
  if (next) await reveal(next.path, next.focus);
  await filesChanged(
    "remove",
    items.map((i) => i.path),
  );
}

// ---- the clipboard ----

export async function copyToClipboard(items: readonly Item[], cut: boolean): Promise<void> {
  const paths = topMost(items.map((i) => i.path));
  treeState.update((s) => ({ ...s, clipboard: { paths, cut } }));
  await clipboardSetFiles(paths).catch((e: unknown) => logFailure("the clipboard's file list", e));
}

type PasteStep = { kind: "move" | "copy"; items: Item[]; folder: string };

// What a paste into `folder` does: files another program put on the clipboard are copied at once;
// the tree's own cut or copy answers the dialog to open.
export async function paste(folder: string, itemOf: (path: string) => Item): Promise<PasteStep | null> {
  const kept = treeState.get().clipboard;
  let system: string[] = [];
  let failed: unknown = null;
  try {
    system = await clipboardFiles();
  } catch (e) {
    failed = e;
  }
  const same = kept && system.length === kept.paths.length && system.every((p) => kept.paths.includes(p));
  if (system.length > 0 && !same) {
    await copyItems(system.map(itemOf), folder);
    return null;
  }
  if (!kept) {
    notifyWindow({
      level: failed ? "warning" : "info",
      title: text(failed ? "projectTree.error.clipboard" : "projectTree.paste.nothing"),
    });
    return null;
  }
  const items = kept.paths.map(itemOf);
  if (kept.cut) {
    const moving = items.filter((i) => parentOf(i.path) !== folder);
    return moving.length > 0 ? { kind: "move", items: moving, folder } : null;
  }
  return { kind: "copy", items, folder };
}

// ---- paths of the selection ----

export function pathsText(items: readonly Item[], how: "absolute" | "name" | "relative"): string {
  const roots = treeState.get().roots;
  return items
    .map((i) => {
      if (how === "absolute") return i.path;
      if (how === "name") return baseName(i.path);
      const root = rootOf(roots, i.path);
      return root ? relativeTo(root.path, i.path) || "." : i.path;
    })
    .join("\n");
}

export function copyOpenInEditor(): boolean {
  return storedValue("copyOpenInEditor") === true;
}
export function rememberCopyOpen(value: boolean): void {
  setStoredValue("copyOpenInEditor", value);
}
export function rememberSafeDelete(value: boolean): void {
  setStoredValue("safeDelete", value);
}
