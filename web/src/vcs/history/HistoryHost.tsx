// The dialogs of the history operations and the banner of an operation in progress.
import { useEffect, useId, useState, type MouseEvent } from "react";
import { Button, Checkbox, Dialog, Field, Input, Radio, Select, TextArea, cx } from "../../components";
import type { NotificationAction } from "../../floor/notifications";
import { countText, text, useCurrentLanguage } from "../../i18n";
import { useStore } from "../../state";
import { openCommitSurface } from "../commit/surface";
import { conflictTools } from "../diff/conflictTools";
import { shownPath } from "../pathText";
import { scopeChangeListeners, setConflictActions, setResolvedActions } from "../refresh";
import { vcsState } from "../state";
import {
  abortOperation,
  ask,
  closeHistoryDialog,
  conflictCountText,
  conflictsOf,
  continueOperation,
  historyDialog,
  nounOf,
  openConflictsDialog,
  operationOf,
  operationTitle,
  runRebase,
  runReset,
  skipCommit,
  type HistoryDialog,
} from "./operations";
import {
  REBASE_ACTIONS,
  allowedSteps,
  initialRebasePlan,
  isOperationKind,
  moveEntry,
  planChangesNothing,
  planProblems,
  requestEntries,
  selectConflicts,
  typedRevisionProblem,
  type RebaseAction,
  type RebaseEntry,
  type ResetMode,
  type RewriteRange,
} from "./plan";
import "./history.css";

const RESET_MODES: readonly ResetMode[] = ["soft", "mixed", "hard", "keep"];

function ConfirmDialog({ dialog }: { dialog: Extract<HistoryDialog, { kind: "confirm" }> }) {
  const [dontAsk, setDontAsk] = useState(false);
  const answer = (ok: boolean) => {
    historyDialog.set(null);
    dialog.resolve({ ok, dontAsk: ok && dontAsk });
  };
  return (
    <Dialog
      title={dialog.title}
      role="alertdialog"
      onClose={() => answer(false)}
      footer={
        <>
          <Button onClick={() => answer(false)}>{text("vcs.cancel")}</Button>
          <Button variant={dialog.dangerous ? "destructive" : "primary"} onClick={() => answer(true)}>
            {dialog.confirmLabel}
          </Button>
        </>
      }
    >
      <p className="vcs-history-message">{dialog.message}</p>
      {dialog.dontAsk && (
        <Checkbox
          label={text("vcs.rebase.dontAsk")}
          checked={dontAsk}
          onChange={(e) => setDontAsk(e.currentTarget.checked)}
        />
      )}
    </Dialog>
  );
}

function TextDialog({ dialog }: { dialog: Extract<HistoryDialog, { kind: "text" }> }) {
  const [value, setValue] = useState(dialog.initial);
  const id = useId();
  const answer = (v: string | null) => {
    historyDialog.set(null);
    dialog.resolve(v);
  };
  return (
    <Dialog
      title={dialog.title}
      onClose={() => answer(null)}
      footer={
        <>
          <Button onClick={() => answer(null)}>{text("vcs.cancel")}</Button>
          <Button variant="primary" onClick={() => answer(value)}>
            {dialog.confirmLabel}
          </Button>
        </>
      }
    >
      <Field label={dialog.label} htmlFor={id}>
        <TextArea
          id={id}
          className="vcs-history-message-field"
          rows={8}
          value={value}
          onChange={(e) => setValue(e.currentTarget.value)}
          autoFocus
        />
      </Field>
    </Dialog>
  );
}

function ResetDialog({ dialog }: { dialog: Extract<HistoryDialog, { kind: "reset" }> }) {
  const [mode, setMode] = useState<ResetMode>("mixed");
  const [target, setTarget] = useState("HEAD");
  const [busy, setBusy] = useState(false);
  const targetId = useId();
  const problem = dialog.commit ? null : typedRevisionProblem(target);
  const problemText =
    problem === "option"
      ? text("vcs.reset.targetOption")
      : problem === "empty"
        ? text("vcs.reset.targetEmpty")
        : undefined;
  const run = async () => {
    if (problem) return;
    if (mode === "hard") {
      const again = await ask({
        title: text("vcs.reset.title"),
        message: text("vcs.reset.hard.hint"),
        confirmLabel: text("vcs.reset.button"),
        dangerous: true,
      });
      if (!again.ok) {
        historyDialog.set(dialog);
        return;
      }
    }
    historyDialog.set(null);
    setBusy(true);
    const to = dialog.commit ? dialog.commit.id : target.trim();
    await runReset(dialog.repo, to, mode, dialog.commit ? dialog.commit.id.slice(0, 8) : to);
  };
  return (
    <Dialog
      title={text("vcs.reset.title")}
      onClose={closeHistoryDialog}
      footer={
        <>
          <Button onClick={closeHistoryDialog}>{text("vcs.cancel")}</Button>
          <Button variant="primary" busy={busy} disabled={problem !== null} onClick={() => void run()}>
            {text("vcs.reset.button")}
          </Button>
        </>
      }
    >
      {dialog.commit ? (
        <>
          <p className="vcs-history-message">{text("vcs.reset.intro")}</p>
          <p className="vcs-history-commit">
            <code className="tk-mono">{dialog.commit.id.slice(0, 8)}</code> {dialog.commit.summary}
          </p>
        </>
      ) : (
        <Field label={text("vcs.reset.to")} htmlFor={targetId} error={problemText}>
          <Input id={targetId} value={target} onChange={(e) => setTarget(e.currentTarget.value)} autoFocus />
        </Field>
      )}
      <fieldset className="vcs-history-modes">
        <legend>{text("vcs.reset.type")}</legend>
        {RESET_MODES.map((m) => (
          <div key={m} className="vcs-history-mode">
            <Radio
              name="vcs-reset-mode"
              label={text(`vcs.reset.${m}`)}
              checked={mode === m}
              onChange={() => setMode(m)}
            />
            <div className="tk-field-hint">{text(`vcs.reset.${m}.hint`)}</div>
          </div>
        ))}
      </fieldset>
    </Dialog>
  );
}

function RebaseDialog({ dialog }: { dialog: Extract<HistoryDialog, { kind: "rebase" }> }) {
  const range: RewriteRange = dialog.range;
  const [plan, setPlan] = useState<RebaseEntry[]>(() => initialRebasePlan(range.commits));
  const byId = new Map(range.commits.map((c) => [c.id, c]));
  const problems = planProblems(plan);
  const nothing = planChangesNothing(plan, range.commits);
  const n = range.commits.length;
  const title =
    range.base === null
      ? countText("vcs.rebase.title.root", n, { n })
      : countText("vcs.rebase.title.onto", n, { n, onto: range.base.slice(0, 8) });
  const setAction = (i: number, action: RebaseAction) =>
    setPlan((p) =>
      p.map((e, k) =>
        k !== i
          ? e
          : {
              ...e,
              action,
              message:
                action === "reword" ? (e.message ?? byId.get(e.commit)?.message.replace(/\s+$/, "") ?? "") : e.message,
            },
      ),
    );
  const setMessage = (i: number, message: string) => setPlan((p) => p.map((e, k) => (k === i ? { ...e, message } : e)));
  const start = () => {
    historyDialog.set(null);
    void runRebase(dialog.repo, range.base, requestEntries(plan), text("vcs.rebase.finished"));
  };
  return (
    <Dialog
      title={title}
      onClose={closeHistoryDialog}
      width={760}
      footer={
        <>
          <Button onClick={closeHistoryDialog}>{text("vcs.cancel")}</Button>
          <Button variant="primary" disabled={problems.length > 0 || nothing} onClick={start}>
            {text("vcs.rebase.start")}
          </Button>
        </>
      }
    >
      <p className="tk-caption">{text("vcs.rebase.order")}</p>
      <ol className="vcs-rebase-rows" aria-label={text("vcs.rebase.commits")}>
        {plan.map((e, i) => {
          const c = byId.get(e.commit);
          const short = e.commit.slice(0, 8);
          return (
            <li key={e.commit} className="vcs-rebase-row" data-commit={e.commit}>
              <Select
                aria-label={text("vcs.rebase.actionFor", { id: short })}
                value={e.action}
                onChange={(ev) => setAction(i, ev.currentTarget.value as RebaseAction)}
              >
                {REBASE_ACTIONS.map((a) => (
                  <option key={a} value={a}>
                    {text(`vcs.rebase.action.${a}`)}
                  </option>
                ))}
              </Select>
              <code className="tk-mono vcs-rebase-hash">{short}</code>
              {e.action === "reword" ? (
                <TextArea
                  className="vcs-rebase-message"
                  rows={2}
                  aria-label={text("vcs.rebase.newMessage", { id: short })}
                  value={e.message ?? ""}
                  onChange={(ev) => setMessage(i, ev.currentTarget.value)}
                />
              ) : (
                <span className={cx("vcs-rebase-subject", e.action === "drop" && "vcs-rebase-dropped")}>
                  {c?.summary ?? ""}
                </span>
              )}
              <Button
                size="sm"
                disabled={i === 0}
                onClick={() => setPlan((p) => moveEntry(p, i, -1))}
                aria-label={`${text("vcs.rebase.moveUp")} ${short}`}
              >
                {text("vcs.rebase.moveUp")}
              </Button>
              <Button
                size="sm"
                disabled={i === plan.length - 1}
                onClick={() => setPlan((p) => moveEntry(p, i, 1))}
                aria-label={`${text("vcs.rebase.moveDown")} ${short}`}
              >
                {text("vcs.rebase.moveDown")}
              </Button>
            </li>
          );
        })}
      </ol>
      {problems.length > 0 && (
        <ul className="vcs-rebase-problems" role="alert">
          {problems.map((p) => (
            <li key={p}>{text(`vcs.rebase.problem.${p}`)}</li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

function ConflictsDialog({ dialog }: { dialog: Extract<HistoryDialog, { kind: "conflicts" }> }) {
  const vcs = useStore(vcsState);
  const files = conflictsOf(dialog.repo);
  const paths = files.map((f) => f.path);
  const [selection, setSelection] = useState<string[]>(() => paths.slice(0, 1));
  const [anchor, setAnchor] = useState<string | null>(paths[0] ?? null);
  const op = operationOf(dialog.repo);
  const head = dialog.repo === vcs.repo ? (vcs.branch?.head ?? null) : (vcs.heads[dialog.repo]?.head ?? null);
  const busy = vcs.remoteBusy !== null;
  // Yours, theirs and the merge view are the editor's, through the file's document.
  const tools = conflictTools();
  const chosen = files.filter((f) => selection.includes(f.path)).map((f) => f.path);
  const click = (e: MouseEvent, path: string) => {
    const next = selectConflicts(
      paths,
      selection.filter((p) => paths.includes(p)),
      anchor,
      path,
      { toggle: e.ctrlKey || e.metaKey, range: e.shiftKey },
    );
    setSelection(next.selection);
    setAnchor(next.anchor);
  };
  const finish = () => {
    if (op === "merge") {
      closeHistoryDialog();
      openCommitSurface();
    } else {
      void continueOperation(op ?? undefined);
    }
  };
  return (
    <Dialog
      title={text("vcs.conflicts.title")}
      onClose={closeHistoryDialog}
      footer={
        <>
          {op && (
            <Button variant="destructive" disabled={busy} onClick={() => void abortOperation(op)}>
              {text("vcs.op.abort", { operation: nounOf(op) })}
            </Button>
          )}
          {op && files.length === 0 && (
            <Button variant="primary" disabled={busy} onClick={finish}>
              {op === "merge" ? text("vcs.conflicts.commit") : text("vcs.op.continue", { operation: nounOf(op) })}
            </Button>
          )}
          {tools && chosen.length > 0 && (
            <>
              <Button onClick={() => void tools.accept(chosen, "ours")}>{text("editor.vcs.merge.acceptYours")}</Button>
              <Button onClick={() => void tools.accept(chosen, "theirs")}>
                {text("editor.vcs.merge.acceptTheirsFile")}
              </Button>
              <Button disabled={chosen.length !== 1} onClick={() => tools.merge(chosen[0])}>
                {text("editor.vcs.merge.open")}
              </Button>
            </>
          )}
          <Button onClick={closeHistoryDialog}>{text("vcs.close")}</Button>
        </>
      }
    >
      {op && <p className="vcs-history-optitle">{operationTitle(op, head)}</p>}
      <p className="vcs-history-message">
        {files.length > 0 ? conflictCountText(files.length) : text("vcs.conflicts.allResolved")}
      </p>
      {files.length > 0 && (
        <ul
          className="vcs-conflicts-list"
          role="listbox"
          aria-multiselectable="true"
          aria-label={text("vcs.conflicts.files")}
        >
          {files.map((f) => (
            <li
              key={f.path}
              role="option"
              aria-selected={selection.includes(f.path)}
              className={cx("vcs-conflicts-file", selection.includes(f.path) && "vcs-conflicts-selected")}
              onClick={(e) => click(e, f.path)}
            >
              {shownPath(f.relPath)}
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

// "All conflicts resolved": a merge is concluded by a commit, the others continue or abort.
/** @testOnly */
export function resolvedActions(operation: string): NotificationAction[] | undefined {
  if (!isOperationKind(operation)) return undefined;
  if (operation === "merge") return [{ label: text("vcs.conflicts.commit"), run: openCommitSurface }];
  return [
    { label: text("vcs.op.continue", { operation: nounOf(operation) }), run: () => void continueOperation(operation) },
    { label: text("vcs.op.abort", { operation: nounOf(operation) }), run: () => void abortOperation(operation) },
  ];
}

// The dialogs of the window; mounted once.
export function HistoryHost() {
  useCurrentLanguage();
  const dialog = useStore(historyDialog);
  useEffect(() => {
    scopeChangeListeners.add(closeHistoryDialog);
    setResolvedActions(resolvedActions);
    setConflictActions(() => [{ label: text("vcs.op.resolve"), keepsNotice: true, run: () => openConflictsDialog() }]);
    return () => {
      scopeChangeListeners.delete(closeHistoryDialog);
    };
  }, []);
  if (!dialog) return null;
  switch (dialog.kind) {
    case "confirm":
      return <ConfirmDialog key={dialog.seq} dialog={dialog} />;
    case "text":
      return <TextDialog key={dialog.seq} dialog={dialog} />;
    case "reset":
      return <ResetDialog dialog={dialog} />;
    case "rebase":
      return <RebaseDialog dialog={dialog} />;
    case "conflicts":
      return <ConflictsDialog dialog={dialog} />;
  }
}

// Shown at the top of the Commit tab while an operation is in progress.
export function OperationBanner() {
  useCurrentLanguage();
  const vcs = useStore(vcsState);
  const repo = vcs.repo;
  const op = repo ? operationOf(repo) : null;
  if (!repo || !op) return null;
  const conflicts = conflictsOf(repo).length;
  const busy = vcs.remoteBusy !== null;
  const steps = allowedSteps(op);
  let detail = "";
  if (conflicts > 0) detail = ` · ${countText("vcs.op.conflicts", conflicts, { n: conflicts })}`;
  else if (op === "merge") detail = ` · ${text("vcs.op.commitToConclude")}`;
  return (
    <div className="vcs-op-banner" role="status" aria-label={text("vcs.op.banner")}>
      <span className="vcs-op-banner-title">
        {operationTitle(op, vcs.branch?.head ?? null)}
        {detail}
      </span>
      <span className="vcs-op-banner-actions">
        {conflicts > 0 && (
          <Button size="sm" onClick={() => openConflictsDialog(repo)}>
            {text("vcs.op.resolve")}
          </Button>
        )}
        {steps.includes("continue") && (
          <Button size="sm" disabled={busy || conflicts > 0} onClick={() => void continueOperation(op)}>
            {text("vcs.op.button.continue")}
          </Button>
        )}
        {steps.includes("skip") && (
          <Button size="sm" disabled={busy} onClick={() => void skipCommit()}>
            {text("vcs.op.button.skip")}
          </Button>
        )}
        {steps.includes("abort") && (
          <Button size="sm" disabled={busy} onClick={() => void abortOperation(op)}>
            {text("vcs.op.button.abort")}
          </Button>
        )}
      </span>
    </div>
  );
}
