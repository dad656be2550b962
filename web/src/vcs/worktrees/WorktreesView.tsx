// The worktrees manager: the Git window's "Worktrees" tab, and the same in the "Worktrees" dialog.
// Lists the worktrees of the current repository; adds, removes (never the main one nor a thread's)
// and opens them in a new window.
import { useCallback, useEffect, useState, type KeyboardEvent } from "react";
import { Alert, Button, Confirm, Dialog, Field, Select } from "../../components";
import { notifyWindow } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { windowOpenProject } from "../../projects/api";
import { projectsState } from "../../projects/store";
import { projectScope, showProjectScope } from "../../threads/store";
import { windowState } from "../../windows/context";
import { useStore } from "../../state";
import { runOperation } from "../operation";
import { switchRepo } from "../refresh";
import { vcsState } from "../state";
import { vcsRemoveWorktree, vcsWorktrees, type WorktreeRecord } from "./api";
import { removable, worktreeMark, worktreeName, type WorktreeMark } from "./model";
import { closeWorktreesDialog, openNewWorktree, worktreesUi } from "./store";
import "./worktrees.css";

const MARK_KEY: Record<WorktreeMark, string> = {
  main: "vcs.worktrees.main",
  owned: "vcs.worktrees.owned",
  locked: "vcs.worktrees.locked",
  prunable: "vcs.worktrees.prunable",
};

type Removal = { path: string; force: false } | { path: string; force: true; error: string };

export function WorktreesView() {
  const vcs = useStore(vcsState);
  const { changed } = useStore(worktreesUi);
  const repo = vcs.repo;
  const [list, setList] = useState<WorktreeRecord[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [loading, setLoading] = useState(false);
  const [removal, setRemoval] = useState<Removal | null>(null);
  const [removing, setRemoving] = useState(false);

  const load = useCallback(async () => {
    if (!repo) return;
    setLoading(true);
    try {
      const listed = await vcsWorktrees(repo);
      if (vcsState.get().repo !== repo) return;
      setList(listed);
      setSelected((s) => (s !== null && listed.some((w) => w.path === s) ? s : null));
      setError(null);
    } catch (e) {
      setError(errorText(e));
    } finally {
      setLoading(false);
    }
  }, [repo]);

  useEffect(() => {
    void load();
  }, [load, changed]);

  const current = list.find((w) => w.path === selected) ?? null;

  const open = (w: WorktreeRecord) => {
    // The folder this window already shows opens no tab or window (a browser would flash a blank
    // tab for it): the window says so, and for the project's own main checkout takes it as its scope.
    if (samePath(w.path, windowFolder())) {
      shownHere(w);
      return;
    }
    windowOpenProject({ root: w.path, newWindow: true, worktree: true }).then(
      (answer) => answer.outcome === "current" && shownHere(w),
      (e: unknown) => setError(errorText(e)),
    );
  };

  const remove = async (r: Removal) => {
    if (!repo) return;
    setRemoving(true);
    const result = await runOperation(
      text("vcs.worktrees.removeTitle"),
      () => vcsRemoveWorktree(repo, r.path, r.force),
      { handlesFailure: true },
    );
    setRemoving(false);
    if (result.ok) {
      setRemoval(null);
      await load();
      return;
    }
    if (result.cancelled) {
      setRemoval(null);
      return;
    }
    const message = errorText(result.error);
    // The first refusal (changes, a lock) asks once more before removing by force.
    if (!r.force) setRemoval({ path: r.path, force: true, error: message });
    else {
      setRemoval(null);
      setError(message);
    }
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (list.length === 0) return;
    const at = list.findIndex((w) => w.path === selected);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = at < 0 ? 0 : Math.max(0, Math.min(list.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)));
      setSelected(list[next].path);
    } else if (e.key === "Enter" && current) {
      e.preventDefault();
      open(current);
    }
  };

  return (
    <div className="vcs-worktrees">
      <div className="vcs-worktrees-bar">
        {vcs.roots.length > 1 && (
          <Field label={text("vcs.worktrees.repository")} htmlFor="vcs-worktrees-repo" className="vcs-worktrees-repo">
            <Select id="vcs-worktrees-repo" value={repo ?? ""} onChange={(e) => void switchRepo(e.currentTarget.value)}>
              {vcs.roots.map((r) => (
                <option key={r} value={r}>
                  {r}
                </option>
              ))}
            </Select>
          </Field>
        )}
        <Button size="sm" busy={loading} onClick={() => void load()}>
          {text("vcs.worktrees.refresh")}
        </Button>
        <Button size="sm" onClick={openNewWorktree}>
          {text("vcs.worktrees.new")}
        </Button>
        <Button
          size="sm"
          disabled={!current || !removable(current)}
          onClick={() => current && setRemoval({ path: current.path, force: false })}
        >
          {text("vcs.worktrees.remove")}
        </Button>
        <Button size="sm" disabled={!current} onClick={() => current && open(current)}>
          {text("vcs.worktrees.open")}
        </Button>
      </div>
      <ul
        className="vcs-worktrees-list"
        role="listbox"
        aria-label={text("vcs.worktrees.list")}
        tabIndex={0}
        onKeyDown={onKeyDown}
      >
        {list.length === 0 && !loading && <li className="vcs-worktrees-empty">{text("vcs.worktrees.empty")}</li>}
        {list.map((w) => {
          const mark = worktreeMark(w);
          return (
            <li
              key={w.path}
              role="option"
              aria-selected={w.path === selected}
              className="vcs-worktrees-row"
              onClick={() => setSelected(w.path)}
              onDoubleClick={() => open(w)}
            >
              <span className="vcs-worktrees-name">{worktreeName(w) ?? text("vcs.worktrees.bare")}</span>
              <span className="vcs-worktrees-path tk-mono">{w.path}</span>
              {mark && <span className={`vcs-worktrees-mark vcs-worktrees-mark--${mark}`}>{text(MARK_KEY[mark])}</span>}
            </li>
          );
        })}
      </ul>
      {error && (
        <Alert tone="error" selectable>
          {error}
        </Alert>
      )}
      {removal && (
        <Confirm
          title={text("vcs.worktrees.removeTitle")}
          message={
            removal.force ? (
              <>
                <p className="tk-selectable">{removal.error}</p>
                <p>{text("vcs.worktrees.forceMessage")}</p>
              </>
            ) : (
              text("vcs.worktrees.removeMessage", { path: removal.path })
            )
          }
          severity={removal.force ? "severe" : "warning"}
          destructive
          busy={removing}
          confirmLabel={text(removal.force ? "vcs.worktrees.forceRemove" : "vcs.worktrees.removeOk")}
          onConfirm={() => void remove(removal)}
          onCancel={() => setRemoval(null)}
        />
      )}
    </div>
  );
}

const bare = (p: string) => p.replace(/\\/g, "/").replace(/\/+$/, "");
const samePath = (a: string, b: string | null) => b !== null && bare(a) === bare(b);

// The folder this window shows: its project's, or the worktree folder a window without one was
// opened on.
function windowFolder(): string | null {
  const { context } = windowState.get();
  if (context.folder) return context.folder;
  return projectsState.get().listed.find((p) => p.id === context.projectId)?.root ?? null;
}

// Opening what this window shows: it says so. The main checkout of the project's own folder is the
// window's own scope: the thread's selection is dropped and the Git menu and the Project window work
// on the main checkout.
function shownHere(w: WorktreeRecord): void {
  const toProject = w.main && !projectScope.get() && samePath(w.path, windowFolder());
  // The message line belongs to the thread shown: the notice is given once the scope has changed.
  if (toProject) showProjectScope(null);
  notifyWindow({
    group: "vcs",
    level: "info",
    title: text("vcs.worktrees.shownHere", { path: w.path }),
    body: toProject ? text("vcs.worktrees.shownHereScope") : undefined,
  });
}

export function WorktreesDialogHost() {
  const { dialog } = useStore(worktreesUi);
  const { repo } = useStore(vcsState);
  if (!dialog || !repo) return null;
  return (
    <Dialog
      id="vcs.worktrees"
      resizable
      width={720}
      className="vcs-worktrees-dialog"
      title={text("vcs.worktrees.title")}
      onClose={closeWorktreesDialog}
      footer={<Button onClick={closeWorktreesDialog}>{text("common.close")}</Button>}
    >
      <WorktreesView />
    </Dialog>
  );
}
