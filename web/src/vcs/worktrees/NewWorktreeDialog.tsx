// The New Worktree dialog: a branch to check out (local, then remote), an optional new branch and the
// folder, with the defaults of ./model.
import { useReducer } from "react";
import { Alert, Button, Checkbox, Dialog, Field, Input, Select } from "../../components";
import { useRead } from "../../floor/useLoad";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { vcsBranches } from "../api";
import { runOperation } from "../operation";
import { vcsState } from "../state";
import { vcsAddWorktree } from "./api";
import type { NewWorktreeError } from "./model";
import { initialNewWorktree, newWorktree, sourceOf, worktreeProblem } from "./newWorktreeForm";
import { closeNewWorktree, worktreesUi } from "./store";
import { logFailure } from "../../floor/notifications";
// Its form takes the manager's rules, and it may open before the manager ever did.
import "./worktrees.css";

export function NewWorktreeHost() {
  const { newDialog } = useStore(worktreesUi);
  const { repo } = useStore(vcsState);
  if (!newDialog || !repo) return null;
  return <NewWorktreeDialog key={repo} repo={repo} onClose={closeNewWorktree} />;
}

function NewWorktreeDialog({ repo, onClose }: { repo: string; onClose: () => void }) {
  const [form, step] = useReducer(newWorktree, repo, initialNewWorktree);
  const { branches, sourceName, createBranch, branchName, folder, problem, failure, busy } = form;

  useRead(
    () => vcsBranches(repo),
    (b) => step({ type: "branches", branches: b }),
    (e) => step({ type: "added", failure: errorText(e) }),
    [repo],
  );

  const local = branches.filter((b) => !b.remote);
  const remote = branches.filter((b) => b.remote);
  const source = sourceOf(form);

  const create = async () => {
    const problem = worktreeProblem(form);
    step({ type: "checked", problem });
    if (problem || !source) return;
    const path = folder.trim();
    step({ type: "adding" });
    const result = await runOperation(
      text("vcs.worktrees.adding"),
      () => vcsAddWorktree(repo, path, source.name, createBranch ? branchName.trim() : null),
      { success: text("vcs.worktrees.created", { path }), handlesFailure: true },
    );
    step({ type: "added", failure: result.ok || result.cancelled ? null : errorText(result.error) });
    if (!result.ok) return;
    worktreesUi.update((s) => ({ ...s, changed: s.changed + 1 }));
    // A new branch shows in the branch lists.
    if (createBranch && vcsState.get().branchesLoaded) {
      void vcsBranches(repo).then(
        (b) => vcsState.update((s) => (s.repo === repo ? { ...s, branches: b } : s)),
        (e: unknown) => logFailure(`the branches of ${repo} could not be read`, e),
      );
    }
    onClose();
  };

  const errorOf = (field: NewWorktreeError["field"]) => (problem?.field === field ? problem.message : undefined);

  return (
    <Dialog
      title={text("vcs.worktrees.newTitle")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("vcs.cancel")}</Button>
          <Button variant="primary" busy={busy} onClick={() => void create()}>
            {text("vcs.worktrees.create")}
          </Button>
        </>
      }
    >
      <form
        className="vcs-worktrees-form"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <Field label={text("vcs.worktrees.checkOut")} htmlFor="vcs-worktree-source" error={errorOf("source")}>
          <Select
            id="vcs-worktree-source"
            aria-label={text("vcs.worktrees.checkOutAria")}
            value={sourceName}
            onChange={(e) => step({ type: "pick", name: e.currentTarget.value })}
            autoFocus
          >
            <option value="">{text("vcs.worktrees.selectBranch")}</option>
            {local.length > 0 && (
              <optgroup label={text("vcs.worktrees.localBranches")}>
                {local.map((b) => (
                  <option key={b.name} value={b.name}>
                    {b.name}
                  </option>
                ))}
              </optgroup>
            )}
            {remote.length > 0 && (
              <optgroup label={text("vcs.worktrees.remoteBranches")}>
                {remote.map((b) => (
                  <option key={b.name} value={b.name}>
                    {b.name}
                  </option>
                ))}
              </optgroup>
            )}
          </Select>
        </Field>
        <Checkbox
          label={text("vcs.worktrees.createBranch")}
          checked={createBranch}
          onChange={(e) => step({ type: "createBranch", on: e.currentTarget.checked })}
        />
        <Field label={text("vcs.worktrees.newBranchName")} htmlFor="vcs-worktree-branch" error={errorOf("branch")}>
          <Input
            id="vcs-worktree-branch"
            value={branchName}
            disabled={!createBranch}
            onChange={(e) => step({ type: "branchName", name: e.currentTarget.value })}
          />
        </Field>
        <Field
          label={text("vcs.worktrees.folder")}
          htmlFor="vcs-worktree-folder"
          hint={text("vcs.worktrees.folderHint")}
          error={errorOf("folder")}
        >
          <Input
            id="vcs-worktree-folder"
            aria-label={text("vcs.worktrees.folderAria")}
            className="tk-mono"
            value={folder}
            onChange={(e) => step({ type: "folder", folder: e.currentTarget.value })}
          />
        </Field>
        {failure && (
          <Alert tone="error" selectable>
            {failure}
          </Alert>
        )}
        <button type="submit" hidden />
      </form>
    </Dialog>
  );
}
