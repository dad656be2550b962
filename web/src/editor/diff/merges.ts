// Which files' tabs show the merge view, opening it, and taking one side of whole files: what the
// window's actions use from a start, apart from the merge view itself, which comes with its first
// showing.
import { notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { fsDelete } from "../../ipc/files";
import { Store } from "../../state";
import { vcsStage } from "../../vcs/api";
import { projectScope, showProjectScope, threadOfRepository } from "../../threads/store";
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

// Changes each time a file's tab stops or starts showing the merge view, for the tabs to choose again.
export const mergeChoices = new Store(0);

// The file's conflict has ended (resolved, or the merge concluded or undone): its tab shows the file.
export function endMerge(root: string, path: string): void {
  const key = requestKey(root, path);
  if (!mergeRequests.get().has(key)) return;
  mergeRequests.update((s) => new Set([...s].filter((k) => k !== key)));
  mergeChoices.update((n) => n + 1);
}

// Where a conflicted file is written from: the active thread's root that holds it; or, while the
// window shows its project's own folder (no thread, or the folder chosen), that folder's repository
// through a thread that works on it, which is then shown with the window's scope kept.
function writerOf(absolute: string): { threadId: string; root: string; path: string } | null {
  const active = activeThreadId();
  if (active && !projectScope.get()) {
    const at = locate(active, absolute);
    return at ? { threadId: active, ...at } : null;
  }
  return threadOfRepository(absolute);
}

// Opens the merge view of a conflicted file in the editor of the thread that writes it; false when
// no thread can write it.
export function openMerge(absolute: string): boolean {
  const onProject = projectScope.get() || activeThreadId() === null;
  const at = writerOf(absolute);
  if (!at) return false;
  if (onProject) showProjectScope(at.threadId);
  mergeRequests.update((s) => new Set([...s, requestKey(at.root, at.path)]));
  mergeChoices.update((n) => n + 1);
  openInEditor(at.threadId, at.root, at.path, { explicit: true });
  return true;
}

const baseName = (p: string) => p.split(/[/\\]/).pop() ?? p;

// One side of each conflicted file written through its document (a side that deleted the file
// deletes it), then staged.
export async function acceptFiles(paths: readonly string[], side: "ours" | "theirs"): Promise<void> {
  for (const absolute of paths) {
    const at = writerOf(absolute);
    // No thread shown and none that works on the repository: nothing can write the file.
    if (!at)
      throw new Error(
        text(activeThreadId() === null ? "editor.vcs.merge.noThread" : "editor.vcs.merge.notInRepository"),
      );
    const { threadId } = at;
    const versions = await vcsConflictVersions(absolute);
    const chosen = side === "ours" ? versions.ours : versions.theirs;
    if (chosen === null) await fsDelete(threadId, at.root, [at.path]);
    else await writeThroughDocument(threadId, at.root, at.path, chosen);
    await vcsStage([absolute]);
    notifyWindow({ level: "info", title: text("editor.vcs.resolved", { name: baseName(absolute) }) });
  }
}
