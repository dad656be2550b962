// The New Worktree dialog: a branch to check out (local, then remote), an optional new branch and the
// folder, with the defaults of ./model.
import { useState } from "react";
import { Alert, Button, Checkbox, Dialog, Field, Input, Select } from "../../components";
import { useRead } from "../../floor/useLoad";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { vcsBranches, type BranchRecord } from "../api";
import { branchNameError } from "../branches";
import { runOperation } from "../operation";
import { vcsState } from "../state";
import { vcsAddWorktree } from "./api";
import {
  defaultBranchName,
  defaultFolder,
  folderBranch,
  newWorktreeError,
  type NewWorktreeError,
  type SourceBranch,
  worktreeFolderProblem,
} from "./model";
import { closeNewWorktree, worktreesUi } from "./store";
import { logFailure } from "../../floor/notifications";

export function NewWorktreeHost() {
  const { newDialog } = useStore(worktreesUi);
  const { repo } = useStore(vcsState);
  if (!newDialog || !repo) return null;
  return <NewWorktreeDialog key={repo} repo={repo} onClose={closeNewWorktree} />;
}

function NewWorktreeDialog({ repo, onClose }: { repo: string; onClose: () => void }) {
  const [branches, setBranches] = useState<BranchRecord[]>([]);
  const [sourceName, setSourceName] = useState("");
  const [createBranch, setCreateBranch] = useState(true);
  const [branchName, setBranchName] = useState("");
  const [folder, setFolder] = useState("");
  const [folderEdited, setFolderEdited] = useState(false);
  const [problem, setProblem] = useState<NewWorktreeError | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  useRead(
    () => vcsBranches(repo),
    (b) => setBranches(b),
    (e) => setFailure(errorText(e)),
    [repo],
  );

  const local = branches.filter((b) => !b.remote);
  const remote = branches.filter((b) => b.remote);
  const source: SourceBranch | null = branches.find((b) => b.name === sourceName) ?? null;

  // The folder follows the branch until it is typed by hand.
  const follow = (src: SourceBranch | null, create: boolean, name: string) => {
    if (!folderEdited) setFolder(defaultFolder(repo, folderBranch(src, create, name)));
  };

  const pick = (name: string) => {
    setSourceName(name);
    const src = branches.find((b) => b.name === name) ?? null;
    const proposed = src ? defaultBranchName(src) : "";
    setBranchName(proposed);
    follow(src, createBranch, proposed);
    setProblem(null);
  };

  const create = async () => {
    const localNames = local.map((b) => b.name);
    const found = newWorktreeError(
      { source, createBranch, branchName, folder },
      (name) => branchNameError(name, localNames),
      {
        chooseSource: text("vcs.worktrees.chooseSource"),
        enterFolder: text("vcs.worktrees.enterFolder"),
      },
    );
    const outside = found ? null : worktreeFolderProblem(folder, repo);
    const problem: NewWorktreeError | null =
      found ??
      (outside && {
        field: "folder",
        message: text(outside === "relative" ? "vcs.worktrees.folderRelative" : "vcs.worktrees.folderInside"),
      });
    setProblem(problem);
    if (problem || !source) return;
    const path = folder.trim();
    setBusy(true);
    setFailure(null);
    const result = await runOperation(
      text("vcs.worktrees.adding"),
      () => vcsAddWorktree(repo, path, source.name, createBranch ? branchName.trim() : null),
      { success: text("vcs.worktrees.created", { path }), handlesFailure: true },
    );
    setBusy(false);
    if (!result.ok) {
      if (!result.cancelled) setFailure(errorText(result.error));
      return;
    }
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
            onChange={(e) => pick(e.currentTarget.value)}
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
          onChange={(e) => {
            const on = e.currentTarget.checked;
            setCreateBranch(on);
            follow(source, on, branchName);
          }}
        />
        <Field label={text("vcs.worktrees.newBranchName")} htmlFor="vcs-worktree-branch" error={errorOf("branch")}>
          <Input
            id="vcs-worktree-branch"
            value={branchName}
            disabled={!createBranch}
            onChange={(e) => {
              const name = e.currentTarget.value;
              setBranchName(name);
              follow(source, createBranch, name);
            }}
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
            onChange={(e) => {
              setFolder(e.currentTarget.value);
              setFolderEdited(true);
            }}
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
