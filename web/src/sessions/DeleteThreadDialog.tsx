// Deleting a thread: both checks first (uncommitted changes, work on no integration branch), a
// confirmation that names what would be lost, then the removal, which ends with thread_delete_finished.
import { useCallback, useEffect, useState } from "react";
import { Alert, Button, Confirm, Dialog } from "../components";
import { text } from "../i18n";
import { errorText, leftBehind } from "../ipc";
import { setFlag } from "./marks";
import { useStore } from "../state";
import { threadDelete, threadDirtyCheck, threadMergeCheck, type DirtyRoot, type MergeState } from "../threads/api";
import { deleteFinishedListeners, threadsState } from "../threads/store";

interface Checked {
  dirty: string[];
  // The roots whose branch holds commits that would be lost, or that could not be checked.
  unmerged: MergeState[];
  // Per root, the ignored entries the removal deletes with the worktree.
  ignored?: { root: string; entries: string[] }[];
}

// The commits a root would lose: those no other branch holds; a back end that does not tell counts
// every commit ahead.
function lostOf(u: MergeState): number {
  if (typeof u.lost === "number") return u.lost;
  return typeof u.ahead === "number" ? u.ahead : 0;
}

// What the two checks answer, reduced to what the deletion would lose.
/** @testOnly */
export function checkedOf(dirty: DirtyRoot[], merge: MergeState[]): Checked {
  return {
    dirty: dirty.filter((d) => d.dirty).map((d) => d.root),
    unmerged: merge.filter((m) => !m.merged && (!!m.unknown || lostOf(m) > 0)),
    ignored: dirty
      .map((d) => ({ root: d.root, entries: Array.isArray(d.ignored) ? d.ignored.map(String) : [] }))
      .filter((d) => d.entries.length > 0),
  };
}

// The back end asks for the removal of ignored files to be confirmed too; the dialog says they go
// with the worktree, and only the changes git shows count as changes lost.
const confirmsRemoval = (c: Checked) => c.dirty.length > 0 || (c.ignored ?? []).length > 0;

type Phase =
  | { kind: "checking" }
  | { kind: "checkFailed"; message: string; paths: string[] }
  | { kind: "confirm"; checked: Checked }
  | { kind: "deleting" }
  | { kind: "finished"; ok: boolean; paths: string[] }
  | { kind: "failed"; message: string; paths: string[]; checked: Checked };

/** @testOnly */
export function confirmLabel(c: Checked): string {
  const commits = c.unmerged.reduce((n, u) => n + lostOf(u), 0);
  if (commits > 0)
    return text(commits === 1 ? "deletion.loseCommitOne" : "deletion.loseCommitMany", { count: commits });
  if (c.unmerged.length > 0) return text("deletion.loseUnintegrated");
  if (c.dirty.length > 0) return text("deletion.loseChanges");
  return text("deletion.confirm");
}

function Paths({ paths }: { paths: readonly string[] }) {
  if (paths.length === 0) return null;
  return (
    <ul className="deletion-paths">
      {paths.map((p) => (
        <li key={p}>
          <code className="tk-id">{p}</code>
        </li>
      ))}
    </ul>
  );
}

export function DeleteThreadDialog({ id, onClose }: { id: string; onClose: () => void }) {
  const [phase, setPhase] = useState<Phase>({ kind: "checking" });
  const name = useStore(threadsState).list.find((t) => t.id === id)?.name ?? id;

  const check = useCallback(() => {
    setPhase({ kind: "checking" });
    Promise.all([threadDirtyCheck(id), threadMergeCheck(id)]).then(
      ([dirty, merge]) => setPhase({ kind: "confirm", checked: checkedOf(dirty, merge) }),
      (e: unknown) => setPhase({ kind: "checkFailed", message: errorText(e), paths: leftBehind(e) }),
    );
  }, [id]);
  useEffect(check, [check]);

  useEffect(() => {
    const listener = (f: { id: string; ok: boolean; leftBehind?: string[] }) => {
      if (f.id !== id) return;
      const paths = Array.isArray(f.leftBehind) ? f.leftBehind : [];
      if (f.ok && paths.length === 0) onClose();
      else setPhase({ kind: "finished", ok: f.ok, paths });
    };
    deleteFinishedListeners.add(listener);
    return () => void deleteFinishedListeners.delete(listener);
  }, [id, onClose]);

  const confirm = (checked: Checked) => {
    setPhase({ kind: "deleting" });
    setFlag("deleting", id, true);
    // The removal goes on in the background; thread_delete_finished ends it.
    threadDelete(id, confirmsRemoval(checked), checked.unmerged.length > 0).catch((e: unknown) => {
      setFlag("deleting", id, false);
      setPhase({ kind: "failed", message: errorText(e), paths: leftBehind(e), checked });
    });
  };

  let body;
  if (phase.kind === "checking") body = <p>{text("deletion.checking")}</p>;
  else if (phase.kind === "deleting") body = <p aria-busy="true">{text("deletion.deleting")}</p>;
  else if (phase.kind === "checkFailed" || phase.kind === "failed")
    body = (
      <Alert tone="error" selectable>
        {phase.kind === "failed"
          ? text("deletion.failed", { reason: phase.message })
          : text("deletion.couldNotBeChecked", { reason: phase.message })}
        <Paths paths={phase.paths} />
        <Button size="sm" onClick={phase.kind === "failed" ? () => confirm(phase.checked) : check}>
          {text("deletion.retry")}
        </Button>
      </Alert>
    );
  else if (phase.kind === "finished")
    body = (
      <Alert tone={phase.ok ? "warning" : "error"} selectable>
        {phase.ok
          ? text("deletion.deletedButLeftovers")
          : phase.paths.length > 0
            ? text("deletion.partiallyRemoved")
            : text("deletion.refusedNothingTouched")}
        {phase.paths.length > 0 && <div>{text("deletion.stillOnDisk")}</div>}
        <Paths paths={phase.paths} />
      </Alert>
    );
  else {
    const { dirty, unmerged, ignored = [] } = phase.checked;
    // The thread by its id, which no other thread shares; its name is over it.
    const who = <strong title={name}>{id}</strong>;
    const message = (
      <div role="region" aria-label={text("deletion.region", { name })}>
        {unmerged.length === 0 && dirty.length === 0 && (
          <p>
            {text("deletion.confirmBefore")} {who}
            {text("deletion.confirmAfter")}
          </p>
        )}
        {unmerged.length > 0 && (
          <div className="deletion-unmerged">
            <p>
              {who} {text("deletion.unmergedWarning")}
            </p>
            <ul>
              {unmerged.map((u) => (
                <li key={u.repo}>
                  <code className="tk-id">{u.repo}</code>{" "}
                  {u.unknown
                    ? text("deletion.notChecked", { reason: u.unknown })
                    : text(lostOf(u) === 1 ? "deletion.commitOne" : "deletion.commitMany", { count: lostOf(u) })}
                </li>
              ))}
            </ul>
          </div>
        )}
        {dirty.length > 0 && (
          <div className="deletion-dirty">
            <p>
              {who} {text(dirty.length === 1 ? "deletion.dirtyOne" : "deletion.dirtyMany", { count: dirty.length })}
            </p>
            <Paths paths={dirty} />
          </div>
        )}
        {ignored.length > 0 && (
          <div className="deletion-ignored">
            <p>{text("deletion.ignored")}</p>
            <Paths paths={ignored.flatMap((d) => d.entries.map((e) => `${d.root}/${e}`))} />
          </div>
        )}
      </div>
    );
    return (
      <Confirm
        title={text("deletion.title")}
        severity={unmerged.length > 0 ? "severe" : "warning"}
        message={message}
        destructive
        confirmLabel={confirmLabel(phase.checked)}
        onCancel={onClose}
        onConfirm={() => confirm(phase.checked)}
      />
    );
  }
  return (
    <Dialog
      title={text("deletion.title")}
      onClose={onClose}
      footer={<Button onClick={onClose}>{text("common.close")}</Button>}
    >
      {body}
    </Dialog>
  );
}
