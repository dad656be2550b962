// Which files' tabs show the merge view, opening it, and taking one side of whole files: what the
// window's actions use from a start, apart from the merge view itself, which comes with its first
// showing.
import { notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { fsDelete } from "../../ipc/files";
import { Store } from "../../state";
import { vcsStage } from "../../vcs/api";
import { projectScope, showProjectScope, threadsState } from "../../threads/store";
import { activeThreadId, locate, openInEditor } from "../area";
import { vcsConflictVersions } from "./api";
import { writeThroughDocument } from "./write";

// The files (root and path) whose tab shows the merge view instead of the text.
const mergeRequests = new Store<ReadonlySet<string>>(new Set());
const requestKey = (root: string, path: string) => `${root}\n${path}`;

export function wantsMerge(path: string): boolean {
  for (const k of mergeRequests.get()) if (k.endsWith(`\n${path}`)) return true;
  return false;
}

// Where a conflicted file is written from: the active thread's root that holds it; or, while the
// window shows its project's own folder, that folder's repository through a thread that works on it
// (a thread may open and write its repository's main checkout), the active one first.
function writerOf(absolute: string): { threadId: string; root: string; path: string } | null {
  const active = activeThreadId();
  if (!projectScope.get()) {
    const at = active ? locate(active, absolute) : null;
    return active && at ? { threadId: active, ...at } : null;
  }
  const clean = absolute.replace(/\\/g, "/");
  const { list } = threadsState.get();
  for (const t of [...list.filter((r) => r.id === active), ...list.filter((r) => r.id !== active)])
    for (const { repo } of t.roots ?? []) {
      const r = (repo ?? "").replace(/\/+$/, "");
      if (r && clean.startsWith(`${r}/`)) return { threadId: t.id, root: repo, path: clean.slice(r.length + 1) };
    }
  return null;
}

// Opens the merge view of a conflicted file (in the editor of the thread that writes it, which is
// then shown, the window's scope kept); false when no thread can write it.
export function openMerge(absolute: string): boolean {
  const at = writerOf(absolute);
  if (!at) return false;
  if (projectScope.get()) showProjectScope(at.threadId);
  mergeRequests.update((s) => new Set([...s, requestKey(at.root, at.path)]));
  openInEditor(at.threadId, at.root, at.path, { explicit: true });
  return true;
}

const baseName = (p: string) => p.split(/[/\\]/).pop() ?? p;

// One side of each conflicted file written through its document (a side that deleted the file
// deletes it), then staged.
export async function acceptFiles(paths: readonly string[], side: "ours" | "theirs"): Promise<void> {
  if (!activeThreadId() && !projectScope.get()) throw new Error(text("editor.vcs.merge.noThread"));
  for (const absolute of paths) {
    const at = writerOf(absolute);
    if (!at) throw new Error(text("editor.vcs.merge.notInRepository"));
    const { threadId } = at;
    const versions = await vcsConflictVersions(absolute);
    const chosen = side === "ours" ? versions.ours : versions.theirs;
    if (chosen === null) await fsDelete(threadId, at.root, [at.path]);
    else await writeThroughDocument(threadId, at.root, at.path, chosen);
    await vcsStage([absolute]);
    notifyWindow({ level: "info", title: text("editor.vcs.resolved", { name: baseName(absolute) }) });
  }
}
