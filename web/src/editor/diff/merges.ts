// Which files' tabs show the merge view, opening it, and taking one side of whole files: what the
// window's actions use from a start, apart from the merge view itself, which comes with its first
// showing.
import { notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { fsDelete } from "../../ipc/files";
import { Store } from "../../state";
import { vcsStage } from "../../vcs/api";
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

// Opens the merge view of a file of the active thread; false when the file is in none of its roots.
export function openMerge(absolute: string): boolean {
  const threadId = activeThreadId();
  const at = threadId ? locate(threadId, absolute) : null;
  if (!threadId || !at) return false;
  mergeRequests.update((s) => new Set([...s, requestKey(at.root, at.path)]));
  openInEditor(threadId, at.root, at.path, { explicit: true });
  return true;
}

const baseName = (p: string) => p.split(/[/\\]/).pop() ?? p;

// One side of each conflicted file written through its document (a side that deleted the file
// deletes it), then staged.
export async function acceptFiles(paths: readonly string[], side: "ours" | "theirs"): Promise<void> {
  const threadId = activeThreadId();
  if (!threadId) throw new Error(text("editor.vcs.merge.noThread"));
  for (const absolute of paths) {
    const at = locate(threadId, absolute);
    if (!at) throw new Error(text("editor.vcs.merge.notInRepository"));
    const versions = await vcsConflictVersions(absolute);
    const chosen = side === "ours" ? versions.ours : versions.theirs;
    if (chosen === null) await fsDelete(threadId, at.root, [at.path]);
    else await writeThroughDocument(threadId, at.root, at.path, chosen);
    await vcsStage([absolute]);
    notifyWindow({ level: "info", title: text("editor.vcs.resolved", { name: baseName(absolute) }) });
  }
}
