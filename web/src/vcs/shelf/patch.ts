// Creating a patch (from changes, commits or a shelf) and applying one from a file or the clipboard.
import { errorText } from "../../ipc";
import { logFailure, notifyWindow } from "../../floor/notifications";
import { text } from "../../i18n";
import { vcsLog } from "../api";
import { runOperation } from "../operation";
import { vcsState } from "../state";
import { vcsApplyPatch, vcsCreatePatch, vcsShelfPatch, vcsWritePatch, type PatchSource } from "./api";
import { fileName, pickPatch, reportApplied, shelfDialog } from "./store";

export interface CommitSummary {
  id: string;
  shortId: string;
  summary: string;
  timeMs: number;
}

// The commits of a patch, oldest first by author time (as given when the log cannot say).
export async function commitSummaries(repo: string, commits: readonly string[]): Promise<CommitSummary[]> {
  const found = await Promise.all(
    commits.map(async (id, at) => {
      try {
        const [c] = await vcsLog<CommitSummary>(repo, { branch: id, skip: 0, limit: 1 });
        return { c: c && c.id ? c : { id, shortId: id.slice(0, 8), summary: "", timeMs: 0 }, at };
      } catch (e) {
        logFailure(`the commit ${id} could not be read`, e);
        return { c: { id, shortId: id.slice(0, 8), summary: "", timeMs: 0 }, at };
      }
    }),
  );
  return found.sort((a, b) => a.c.timeMs - b.c.timeMs || a.at - b.at).map((x) => x.c);
}

export type PatchText =
  { kind: "shelf"; id: string; path?: string } | { kind: "source"; repo: string | null; source: PatchSource };

type PatchDestination = { kind: "file"; path: string } | { kind: "clipboard" };

export async function createPatch(what: PatchText, destination: PatchDestination): Promise<boolean> {
  const result = await runOperation(
    text("vcs.patch.op"),
    async () => {
      const patch =
        what.kind === "shelf" ? await vcsShelfPatch(what.id, what.path) : await vcsCreatePatch(what.repo, what.source);
      if (destination.kind === "file") await vcsWritePatch(destination.path, patch);
      else await navigator.clipboard.writeText(patch);
    },
    {
      success:
        destination.kind === "file"
          ? text("vcs.patch.saved", { name: fileName(destination.path) })
          : text("vcs.patch.copied"),
      noRefresh: true,
    },
  );
  return result.ok;
}

function openApply(source: string, patch: string, empty: string): void {
  if (!patch.trim()) {
    notifyWindow({ level: "warning", title: empty });
    return;
  }
  shelfDialog.set({ kind: "applyPatch", source, patch });
}

export async function applyPatchFromFile(): Promise<void> {
  const picked = await pickPatch(text("vcs.patch.applyPick"));
  if (!picked) return;
  openApply(fileName(picked.path), picked.content, text("vcs.patch.fileEmpty"));
}

export async function applyPatchFromClipboard(): Promise<void> {
  let patch: string;
  try {
    patch = await navigator.clipboard.readText();
  } catch (error) {
    notifyWindow({
      key: "vcs.patch.failed",
      level: "error",
      title: text("vcs.patch.cannotRead"),
      body: errorText(error),
    });
    return;
  }
  openApply(text("vcs.patch.clipboard"), patch, text("vcs.patch.clipboardEmpty"));
}

export async function applyPatch(source: string, patch: string): Promise<boolean> {
  const repo = vcsState.get().repo;
  const result = await runOperation(text("vcs.patch.applyOp", { source }), () => vcsApplyPatch(repo, patch));
  if (result.ok) reportApplied(text("vcs.patch.applied"), result.value, repo);
  return result.ok;
}
