// The tree's entries that hand its selection to other areas: the editor's code actions over whole
// files (reformat, optimize imports, cleanup), Inspect Code, the local history, the comparisons,
// and a terminal in a folder.
import { runAction, type Invocation } from "../floor/actions";
import { reportFailure } from "../floor/notifications";
import { text } from "../i18n";
import { saveAllOfThread } from "../editor/area";
import { showFileHistory } from "../editor/history/store";
import { inspectDialog } from "../editor/lsp/ProblemsWindow";
import { runBeforeCommit } from "../editor/refactor/format";
import { withTargets } from "../vcs/actions/context";
import { parentOf, relativeTo, rootOf, type Item } from "./model";
import { treeState } from "./store";

type CodeAction = "reformat" | "optimizeImports" | "cleanup";

const FAILED: Record<CodeAction, string> = {
  reformat: "projectTree.menu.reformat",
  optimizeImports: "projectTree.menu.optimizeImports",
  cleanup: "projectTree.menu.codeCleanup",
};

// Runs the action over each selected file (folders are left out), then saves what it changed.
export async function runCodeAction(items: readonly Item[], what: CodeAction): Promise<void> {
  const s = treeState.get();
  if (!s.threadId) return;
  for (const item of items) {
    if (item.dir) continue;
    const root = rootOf(s.roots, item.path);
    if (!root) continue;
    try {
      await runBeforeCommit(s.threadId, root.path, relativeTo(root.path, item.path), what);
    } catch (e) {
      reportFailure(text(FAILED[what]), e);
    }
  }
  await saveAllOfThread(s.threadId);
}

// Inspect Code for one file or folder.
export function inspectItem(item: Item): void {
  const s = treeState.get();
  const root = s.threadId ? rootOf(s.roots, item.path) : null;
  if (!s.threadId || !root) return;
  inspectDialog.set(
    item.path === root.path
      ? { threadId: s.threadId, given: { kind: "root" } }
      : {
          threadId: s.threadId,
          given: { kind: item.dir ? "folder" : "file", root: root.path, path: relativeTo(root.path, item.path) },
        },
  );
}

export function showLocalHistory(item: Item): void {
  const s = treeState.get();
  const root = s.threadId ? rootOf(s.roots, item.path) : null;
  if (s.threadId && root) showFileHistory(s.threadId, root.path, relativeTo(root.path, item.path));
}

// A terminal tab in the folder (a file's folder).
export function openTerminalIn(item: Item): void {
  const folder = item.dir ? item.path : parentOf(item.path);
  const invocation: Invocation & { argument: string } = { via: "context", argument: folder };
  runAction("terminal.openAt", "context", invocation);
}

type Comparison = "compareDirectories" | "compareFiles" | "compareWith";

// Two folders compare with each other, two files too, else the one item with what it asks for.
export function comparisonOf(items: readonly Item[]): Comparison | null {
  if (items.length === 2 && items.every((i) => i.dir)) return "compareDirectories";
  if (items.length === 2 && items.every((i) => !i.dir)) return "compareFiles";
  return items.length === 1 ? "compareWith" : null;
}

export function compare(items: readonly Item[]): void {
  const kind = comparisonOf(items);
  if (!kind) return;
  const id =
    kind === "compareDirectories"
      ? "diff.compareDirectories"
      : kind === "compareFiles"
        ? "diff.compareFiles"
        : "diff.compareWith";
  withTargets(
    items.map((i) => ({ path: i.path, folder: i.dir })),
    () => runAction(id, "context"),
  );
}
