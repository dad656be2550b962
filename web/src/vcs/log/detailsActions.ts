// What the details pane's changed files offer, as menu entries and as registered actions: Jump to
// Source, Show Diff, Get from Revision and Revert Selected Changes over the files chosen in the pane
// of the shown log.
import { dropped } from "../../floor/drops";
import { notifyWindow, showFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { docClose, docEdit, docOpen, docSave } from "../../ipc/documents";
import { fsDelete } from "../../ipc/files";
import { Store } from "../../state";
import { threadsState } from "../../threads/store";
import { openSource } from "../actions/context";
import { revisionLabel } from "../diff/hunks";
import { ask } from "../history/operations";
import { runOperation } from "../operation";
import { vcsApplyPatch } from "../shelf/api";
import { openDiffTab } from "../state";
import { vcsFileAt } from "../api";
import { commitsPatch } from "./api";
import { keepPatchFiles, type LogCommit } from "./model";
import type { DisplayKind } from "../state";

// Git's empty tree: the side before a root commit, where no file exists.
const EMPTY_TREE = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// A file changed by the selected commits: its sides are the revisions before and after (none for a
// file added or deleted).
export interface DetailFile {
  path: string;
  oldPath: string | null;
  kind: DisplayKind;
  before: string | null;
  after: string | null;
}

export interface DetailsChoice {
  repo: string;
  // The chosen files.
  files: DetailFile[];
  // The selected commits, oldest first.
  commits: LogCommit[];
}

// The choice of each log's details pane (by its log model); the pane publishes it.
export const detailsChoices = new Store<ReadonlyMap<object, DetailsChoice>>(new Map());

export function setDetailsChoice(log: object, choice: DetailsChoice | null): void {
  detailsChoices.update((all) => {
    const next = new Map(all);
    if (choice) next.set(log, choice);
    else next.delete(log);
    return next;
  });
}

const root = (repo: string) => repo.replace(/\/+$/, "");
const baseName = (path: string) => path.slice(path.lastIndexOf("/") + 1);

export function jumpToSource(c: DetailsChoice): void {
  for (const f of c.files) if (f.after !== null) openSource(`${root(c.repo)}/${f.path}`);
}

// The first chosen file between the oldest selected commit's parent and the newest one.
export function showDetailsDiff(c: DetailsChoice): void {
  const file = c.files[0];
  if (!file || c.commits.length === 0) return;
  const oldest = c.commits[0];
  const newest = c.commits[c.commits.length - 1].id;
  openDiffTab({
    path: `${root(c.repo)}/${file.path}`,
    repo: c.repo,
    rev: oldest.parents[0] ?? EMPTY_TREE,
    toRev: newest,
    oldPath: file.oldPath ? `${root(c.repo)}/${file.oldPath}` : null,
    staged: false,
    title: `${baseName(file.path)} (${revisionLabel(newest)})`,
  });
}

// Undoes the chosen files' changes of the selected commits in the working tree.
export function revertDetails(c: DetailsChoice): Promise<unknown> {
  const names = c.files.flatMap((f) => (f.oldPath ? [f.path, f.oldPath] : [f.path]));
  return runOperation(
    text("vcs.log.revertSelected"),
    async () => {
      const patch = keepPatchFiles(
        await commitsPatch(
          c.repo,
          c.commits.map((x) => x.id),
          true,
        ),
        names,
      );
      if (patch.trim() === "") throw new Error(text("vcs.log.nothingToRevert"));
      return vcsApplyPatch(c.repo, patch);
    },
    { success: text("vcs.log.changesReverted") },
  );
}

// One file as the newest selected commit has it: deleted when the revision has none, else its
// text replaces the document's and the document is saved.
async function getOne(threadId: string, repo: string, file: DetailFile, revision: string): Promise<void> {
  const path = `${root(repo)}/${file.path}`;
  const old = file.after === null ? null : await vcsFileAt(path, revision);
  if (old === null) {
    await fsDelete(threadId, repo, [file.path]);
    return;
  }
  const doc = await docOpen(threadId, repo, file.path);
  try {
    if (doc.text !== old) await docEdit(doc.id, doc.version, [{ from: 0, to: doc.text.length, insert: old }]);
    await docSave(doc.id, "explicit");
  } finally {
    await docClose(doc.id).catch(dropped(`the copy of ${path} opened to restore it could not be closed`));
  }
}

export async function getFromRevision(c: DetailsChoice): Promise<void> {
  const threadId = threadsState.get().active;
  const newest = c.commits[c.commits.length - 1];
  if (!threadId || !newest || c.files.length === 0) return;
  const n = c.files.length;
  const answer = await ask({
    title: text("vcs.log.getFromRevision"),
    message: n === 1 ? text("vcs.log.getFromRevisionOne") : text("vcs.log.getFromRevisionMany", { n }),
    confirmLabel: text("vcs.log.getFromRevisionOk"),
    dangerous: true,
  });
  if (!answer.ok) return;
  try {
    for (const f of c.files) await getOne(threadId, c.repo, f, newest.id);
  } catch (e) {
    showFailure(e);
    return;
  }
  notifyWindow({ level: "info", title: n === 1 ? text("vcs.log.gotOne") : text("vcs.log.gotMany", { n }) });
}
