// A diff tab of the Git window: one file's working change (the index against the working tree, with
// the commit inclusion boxes and "Stage Change"), its staged change (HEAD against the index), a
// comparison with a revision, two files side by side, or a commit's whole diff; with the annotation
// gutter on demand.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Alert, Button, ContextMenu } from "../../components";
import { dropped, orAbsent } from "../../floor/drops";
import { copyText, logged, notifyWindow } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { vcsDiffHunks } from "../api";
import { gitCommitDiff, vcsBlame, vcsStageHunks } from "./api";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { consoleLine, runOperation } from "../operation";
import { refreshVcs } from "../refresh";
import { changelists } from "../changes/changelists";
import { inclusionNow } from "../commit/commit";
import { hunkIncluded, storedExclusions, withHunkToggled } from "../commit/hunkInclusion";
import { hunkKeys } from "../commit/hunkKeys";
import { revealCommit } from "../log/logStore";
import { commitState, displayKind, vcsState, type DiffTabSpec } from "../state";
import { annotate, blameFormat, type BlameLine, type LineAnnotation } from "./blame";
import { DiffView, type DiffGutterMark } from "./DiffView";
import { hunksMeeting, isStaleHunkRefusal, revisionLabel, shownHunk, type ChangeRange, type LineHunk } from "./hunks";
import { fileLabel } from "./compareFiles";
import { fileAt, indexText, relativeTo, rootOf, UnreadableWorkingText, unsavedText, workingText } from "./sources";

interface Loaded {
  left: { text: string; label: string };
  right: { text: string; label: string };
  // The working change: texts the stage and inclusion work on.
  working?: { index: string; head: string; inclusionHunks: LineHunk[] };
  // What the annotation gutter blames: the shown text, or a revision.
  blame: { text?: string; revision?: string };
}

type LoadState =
  | { kind: "loading" }
  | { kind: "failed"; message: string }
  | { kind: "commit"; diff: string }
  | { kind: "ready"; data: Loaded };

// Each file read as it is on disk, labelled by its path in its repository.
async function loadFiles(files: { left: string; right: string }): Promise<Loaded> {
  const read = (path: string) => {
    const root = rootOf(path, null);
    if (!root) throw new UnreadableWorkingText();
    return workingText(path, root);
  };
  const [left, right] = await Promise.all([read(files.left), read(files.right)]);
  return {
    left: { text: left, label: fileLabel(files.left) },
    right: { text: right, label: fileLabel(files.right) },
    blame: { text: right },
  };
}

async function loadSides(tab: DiffTabSpec, root: string): Promise<Loaded> {
  if (tab.files) return loadFiles(tab.files);
  const missing = text("vcs.diff.missing");
  const deleted = text("vcs.diff.deleted");
  const vcs = vcsState.get();
  const record = vcs.byPath[tab.path] ?? vcs.status.find((r) => r.path === tab.path);
  const isDeleted = record?.staged === "deleted" || record?.unstaged === "deleted";
  const readWorking = async () => {
    try {
      return await workingText(tab.path, root);
    } catch (e) {
      if (isDeleted) return null;
      throw e;
    }
  };
  if (tab.rev) {
    // Against a revision the right side is what the editor shows, unsaved edits included.
    const readShown = async () => unsavedText(tab.path) ?? readWorking();
    const [before, after] = await Promise.all([
      fileAt(tab.oldPath ?? tab.path, tab.rev),
      tab.toRev ? fileAt(tab.path, tab.toRev) : readShown(),
    ]);
    return {
      left: { text: before ?? "", label: before === null ? missing : revisionLabel(tab.rev) },
      right: {
        text: after ?? "",
        label:
          after === null
            ? tab.toRev
              ? missing
              : deleted
            : tab.toRev
              ? revisionLabel(tab.toRev)
              : text("vcs.diff.yourVersion"),
      },
      blame: tab.toRev ? { revision: tab.toRev } : { text: after ?? "" },
    };
  }
  const untracked = record?.unstaged === "untracked" && !record.staged;
  const [head, working] = await Promise.all([
    fileAt(tab.path, "HEAD"),
    // The staged view shows no working text: one that cannot be read leaves the index to git.
    tab.staged ? readWorking().catch(orAbsent(null)) : readWorking(),
  ]);
  // An untracked file has no index text; a tracked one is its working text with the unstaged hunks
  // taken back.
  const index = untracked ? null : await indexText(tab.path, root, working);
  if (tab.staged) {
    return {
      left: { text: head ?? "", label: head === null ? missing : text("editor.vcs.head") },
      right: { text: index ?? "", label: index === null ? deleted : text("editor.vcs.index") },
      blame: { text: index ?? "" },
    };
  }
  const current = working ?? "";
  const inclusionHunks = await vcsDiffHunks(head ?? "", current).catch(
    logged("the changes to stage could not be read", [] as LineHunk[]),
  );
  return {
    left: { text: index ?? "", label: index === null ? missing : text("editor.vcs.index") },
    right: { text: current, label: working === null ? deleted : text("editor.vcs.workingTree") },
    working: { index: index ?? "", head: head ?? "", inclusionHunks },
    blame: { text: current },
  };
}

// Why a file has no repository to compare in: "no version control" only where the window has none.
function outsideText(path: string): string {
  return vcsState.get().available ? text("editor.vcs.compareOutside", { path }) : text("editor.vcs.compareUnavailable");
}

export function DiffTab({ tab }: { tab: DiffTabSpec }) {
  const vcs = useStore(vcsState);
  const commit = useStore(commitState);
  // The boxes start from the file's default inclusion, which the changelists take part in.
  const lists = useStore(changelists);
  const root = rootOf(tab.path, tab.repo);
  const [state, setState] = useState<LoadState>({ kind: "loading" });
  const [notice, setNotice] = useState<{ tone: "info" | "error"; text: string } | null>(null);
  const [staging, setStaging] = useState(false);
  const [blame, setBlame] = useState<BlameLine[] | null>(null);
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; line: number } | null>(null);
  const generation = useRef(0);
  const label = root ? relativeTo(root, tab.path) : tab.path;

  const load = useCallback(async () => {
    const mine = ++generation.current;
    const apply = (s: LoadState) => {
      if (mine === generation.current) setState(s);
    };
    if (tab.sha) {
      if (!tab.repo) return apply({ kind: "failed", message: outsideText(tab.path) });
      try {
        const got = await gitCommitDiff(tab.repo, tab.sha);
        apply({ kind: "commit", diff: got.diff });
      } catch (e) {
        apply({ kind: "failed", message: errorText(e) });
      }
      return;
    }
    // The repositories are still being read for the shown thread: the read comes again when they are.
    if (!root && vcsState.get().loading && !vcsState.get().available) return apply({ kind: "loading" });
    if (!root) return apply({ kind: "failed", message: outsideText(tab.path) });
    // A conflicted file has no index version to compare with: it belongs to the merge editor.
    const vcs = vcsState.get();
    const record = vcs.byPath[tab.path] ?? vcs.status.find((r) => r.path === tab.path);
    if (!tab.files && !tab.rev && !tab.staged && record && displayKind(record) === "conflicted")
      return apply({ kind: "failed", message: text("vcs.diff.conflicted", { path: label }) });
    try {
      apply({ kind: "ready", data: await loadSides(tab, root) });
    } catch (e) {
      apply({
        kind: "failed",
        message: e instanceof UnreadableWorkingText ? outsideText(tab.files?.right ?? tab.path) : errorText(e),
      });
    }
  }, [tab, root, label]);

  // Read again whenever the repository state moved on (a refresh after staging, a commit, an event).
  useEffect(() => {
    void load();
  }, [load, vcs.version]);

  const data = state.kind === "ready" ? state.data : null;

  // A read still under way when the annotations close (or a newer read starts) must not show them
  // again: only the newest read of annotations the user still wants lands.
  const blameReads = useRef(0);
  const blameWanted = useRef(false);
  const readBlame = useCallback(async () => {
    if (!data) return;
    const read = ++blameReads.current;
    blameWanted.current = true;
    try {
      const lines = await vcsBlame(tab.path, data.blame);
      if (read === blameReads.current && blameWanted.current) setBlame(lines);
    } catch (e) {
      if (read !== blameReads.current) return;
      setBlame(null);
      notifyWindow({
        key: "vcs.diff.failed",
        level: "error",
        title: text("vcs.blame.cannotAnnotate"),
        body: errorText(e),
      });
    }
  }, [data, tab.path]);
  const closeBlame = () => {
    blameWanted.current = false;
    blameReads.current++;
    setBlame(null);
  };

  // Open annotations follow the text they annotate.
  const blameOn = blame !== null;
  useEffect(() => {
    if (blameOn) void readBlame();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- new text only: opening the annotations reads them itself
  }, [data]);

  const annotations: LineAnnotation[] | null = useMemo(() => (blame ? annotate(blame, blameFormat()) : null), [blame]);

  const working = data?.working;
  const keys = useMemo(
    () => (working && data ? hunkKeys(working.inclusionHunks, data.right.text) : []),
    [working, data],
  );
  const marks: DiffGutterMark[] | undefined = useMemo(() => {
    if (!working) return undefined;
    const inclusion = inclusionNow(tab.path, commit.checks);
    const stored = storedExclusions(commit.excludedHunks, tab.path);
    return working.inclusionHunks.map((h, i) => ({
      line: h.start,
      label: text("vcs.diff.include"),
      checked: hunkIncluded(inclusion, stored, keys, keys[i]),
      onToggle: () =>
        commitState.update((s) => withHunkToggled(s, tab.path, inclusionNow(tab.path, s.checks), keys, keys[i])),
    }));
    // eslint-disable-next-line react-hooks/exhaustive-deps -- vcs, lists: the status and changelists decide the default
  }, [working, keys, commit.checks, commit.excludedHunks, tab.path, vcs, lists]);

  const stage = async (change: ChangeRange) => {
    if (!data?.working) return;
    const { index } = data.working;
    const current = data.right.text;
    setStaging(true);
    setNotice(null);
    const result = await runOperation(
      text("vcs.diff.stageTitle", { path: label }),
      async () => {
        const hunks = await vcsDiffHunks(index, current);
        const chosen = hunksMeeting(hunks, change);
        if (chosen.length === 0) {
          consoleLine("info", text("vcs.diff.nothingToStage"));
          return;
        }
        await vcsStageHunks(
          tab.path,
          chosen,
          chosen.map((i) => shownHunk(hunks[i])),
        );
      },
      { noRefresh: true, handlesFailure: true },
    );
    await refreshVcs().catch(dropped("the refresh after a change in the diff"));
    await load();
    setStaging(false);
    if (!result.ok && !result.cancelled) {
      const message = errorText(result.error);
      setNotice(
        isStaleHunkRefusal(message)
          ? { tone: "info", text: text("vcs.diff.fileChanged", { path: label }) }
          : {
              tone: "error",
              text: text("vcs.failed", { title: text("vcs.diff.stageTitle", { path: label }) }) + `: ${message}`,
            },
      );
    }
  };

  const annotateButton = data && (
    <Button
      size="sm"
      variant="ghost"
      aria-pressed={blameOn}
      onClick={() => (blameOn ? closeBlame() : void readBlame())}
    >
      {blameOn ? text("vcs.blame.close") : text("vcs.blame.annotate")}
    </Button>
  );

  // The commit of an annotated line, shown in the log.
  const showInLog = (line: BlameLine | undefined) => {
    if (line && !/^0+$/.test(line.commit) && root) void revealCommit(root, line.commit);
  };
  const menuLine = menu ? blame?.[menu.line] : undefined;

  return (
    <section className="vcs-difftab" aria-label={tab.title}>
      {notice && (
        <Alert tone={notice.tone} selectable>
          {notice.text}
        </Alert>
      )}
      {state.kind === "loading" && <p className="vcs-difftab-message">{text("editor.vcs.loading")}</p>}
      {state.kind === "failed" && (
        <div className="vcs-difftab-message">
          <Alert tone="error" selectable>
            {state.message}
          </Alert>
          <Button size="sm" onClick={() => void load()}>
            {text("vcs.diff.refresh")}
          </Button>
        </div>
      )}
      {state.kind === "commit" && (
        <pre className="vcs-difftab-commit" aria-label={text("vcs.diff.commit", { sha: (tab.sha ?? "").slice(0, 8) })}>
          {state.diff}
        </pre>
      )}
      {data && (
        <DiffView
          left={data.left}
          right={data.right}
          marks={marks}
          annotations={annotations}
          onAnnotationClick={(line) => {
            showInLog(blame?.[line]);
          }}
          onAnnotationMenu={(line, at) => setMenu({ line, at })}
          onStage={data.working ? (c) => void stage(c) : undefined}
          staging={staging}
          tools={annotateButton}
        />
      )}
      {menu && (
        <ContextMenu
          at={menu.at}
          onClose={() => setMenu(null)}
          items={[
            {
              label: text("vcs.blame.showCommit"),
              disabled: !menuLine || /^0+$/.test(menuLine.commit),
              action: () => showInLog(menuLine),
            },
            {
              label: text("vcs.blame.copyRevision"),
              disabled: !menuLine || /^0+$/.test(menuLine.commit),
              action: () => copyText(menuLine?.commit ?? ""),
            },
            { separator: true },
            { label: text("vcs.blame.close"), action: closeBlame },
          ]}
        />
      )}
    </section>
  );
}
