// Comparing a selection with a branch or revision: where the selection falls (`vcs_compare_scope`),
// the revision chooser, then for a single file its diff against the working tree, and otherwise the
// comparison dialog listing the changed files per repository (`vcs_compare_paths`, cancellable).
import { useMemo, useState, type KeyboardEvent } from "react";
import { Alert, Button, Dialog, Input } from "../../components";
import { useLoad, useRead } from "../../floor/useLoad";
import { logged } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { vcsBranches, vcsTags } from "../api";
import {
  vcsComparePaths,
  vcsCompareScope,
  vcsDiffRevisions,
  vcsDiffWithWorktree,
  type ChangedFile,
  type ComparisonScope,
} from "./api";
import { countText, text } from "../../i18n";
import { cancelRequest, isCancelled, nextRequest } from "../operation";
import { KIND_COLOUR, KIND_TEXT_KEY, openDiffTab } from "../state";
import {
  baseName,
  comparisonNotices,
  compareRows,
  directoryEntries,
  fileCount,
  selectionLabel,
  type CompareRow,
  type DirectoryEntry,
  type PathsComparison,
} from "./compareModel";
import { revisionLabel } from "./hunks";
import { revisionEntries, type BranchRecord, type RepositoryRevisions } from "./revisions";

function joinPath(root: string, rel: string): string {
  return `${root.replace(/\/+$/, "")}/${rel}`;
}

const NO_REPOSITORIES: RepositoryRevisions[] = [];

function RevisionChooser({
  repositories,
  onChoose,
  onClose,
}: {
  repositories: readonly string[];
  onChoose: (revision: string) => void;
  onClose: () => void;
}) {
  const { data: repos = NO_REPOSITORIES } = useLoad(
    () =>
      Promise.all(
        repositories.map(async (root): Promise<RepositoryRevisions> => {
          const [branches, tags] = await Promise.all([
            vcsBranches(root).catch(logged(`the branches of ${root} could not be read`, [] as BranchRecord[])),
            vcsTags(root).catch(logged(`the tags of ${root} could not be read`, [] as string[])),
          ]);
          return { root, name: baseName(root), branches, tags };
        }),
      ),
    [repositories],
  );
  const [typed, setTyped] = useState("");
  const [at, setAt] = useState(0);
  const entries = useMemo(() => revisionEntries(repos, typed), [repos, typed]);
  const choices = entries.flatMap((e) => (e.kind === "revision" ? [e] : []));
  const current = Math.min(at, Math.max(choices.length - 1, 0));
  const onKey = (e: KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setAt(Math.max(0, Math.min(choices.length - 1, current + (e.key === "ArrowDown" ? 1 : -1))));
    } else if (e.key === "Enter" && choices[current]) {
      e.preventDefault();
      onChoose(choices[current].revision);
    }
  };
  let index = -1;
  return (
    <Dialog title={text("vcs.compare.chooseTitle")} onClose={onClose}>
      <Input
        autoFocus
        aria-label={text("vcs.revision.label")}
        placeholder={text("vcs.revision.placeholder")}
        value={typed}
        onChange={(e) => {
          setTyped(e.currentTarget.value);
          setAt(0);
        }}
        onKeyDown={onKey}
      />
      <ul className="vcs-compare-list" role="listbox" aria-label={text("vcs.revision.list")}>
        {entries.map((e, i) => {
          if (e.kind === "section")
            return (
              <li key={`s${i}`} role="presentation" className="vcs-revision-section">
                {e.label}
              </li>
            );
          index += 1;
          const mine = index;
          return (
            <li
              key={`r${i}`}
              role="option"
              aria-selected={mine === current}
              className="vcs-compare-row"
              onMouseEnter={() => setAt(mine)}
              onClick={() => onChoose(e.revision)}
            >
              <span>{e.revision}</span>
              <span className="vcs-compare-counts">{e.hint}</span>
            </li>
          );
        })}
      </ul>
    </Dialog>
  );
}

// What the dialog compares: a selection with a revision (line counts, cancellable), two revisions of
// a repository, or a revision of a repository with its working tree.
export type ComparisonSource =
  | { kind: "paths"; paths: readonly string[]; revision: string; repositories?: readonly string[] }
  | { kind: "revisions"; repo: string; from: string; to: string }
  | { kind: "worktree"; repo: string; rev: string };

function oneRepository(root: string, revision: string, files: ChangedFile[]): PathsComparison {
  return {
    repositories: [
      {
        root,
        revision,
        files: files.map((f) => ({ path: f.path, oldPath: f.oldPath, kind: f.kind })),
        error: null,
        missingRevision: false,
      },
    ],
    skippedPaths: [],
  };
}

export function ComparisonDialog({ source, onClose }: { source: ComparisonSource; onClose: () => void }) {
  const [answer, setAnswer] = useState<PathsComparison | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  useRead(
    (signal) => {
      if (source.kind === "paths") {
        const request = nextRequest();
        // Closed before the answer: the comparison is cancelled in the back end.
        signal.addEventListener("abort", () => void cancelRequest(request));
        return vcsComparePaths(source.paths, source.revision, source.repositories ?? null, request);
      }
      return source.kind === "revisions"
        ? vcsDiffRevisions(source.repo, source.from, source.to).then((f) => oneRepository(source.repo, source.from, f))
        : vcsDiffWithWorktree(source.repo, source.rev).then((f) => oneRepository(source.repo, source.rev, f));
    },
    setAnswer,
    (e) => {
      if (!isCancelled(e)) setFailure(errorText(e));
    },
    [source],
  );

  const revision = source.kind === "paths" ? source.revision : source.kind === "revisions" ? source.from : source.rev;
  const rows = useMemo(() => (answer ? compareRows(answer) : []), [answer]);
  const files = rows.filter((r): r is Extract<CompareRow, { kind: "file" }> => r.kind === "file");
  const chosen = files.find((r) => r.key === selected) ?? null;
  const base =
    source.kind === "revisions"
      ? text("vcs.compare.between", { from: revisionLabel(source.from), to: revisionLabel(source.to) })
      : text("vcs.compare.betweenLocal", { from: revisionLabel(revision) });
  const title = answer
    ? text("vcs.compare.files", {
        title: base,
        files: countText("vcs.files", fileCount(answer), { n: fileCount(answer) }),
      })
    : base;

  const show = (row: Extract<CompareRow, { kind: "file" }>) => {
    const path = joinPath(row.root, row.file.path);
    openDiffTab({
      path,
      repo: row.root,
      rev: revision,
      staged: false,
      title:
        source.kind === "revisions"
          ? `${row.name} (${revisionLabel(source.from)}..${revisionLabel(source.to)})`
          : `${row.name} (${revisionLabel(revision)})`,
      oldPath: row.file.oldPath ? joinPath(row.root, row.file.oldPath) : null,
      toRev: source.kind === "revisions" ? source.to : null,
    });
    onClose();
  };
  const onKey = (e: KeyboardEvent) => {
    const at = files.findIndex((r) => r.key === selected);
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = files[Math.max(0, Math.min(files.length - 1, at + (e.key === "ArrowDown" ? 1 : -1)))];
      if (next) setSelected(next.key);
    } else if (e.key === "Enter" && chosen) {
      e.preventDefault();
      show(chosen);
    }
  };

  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={
        <>
          <Button variant="primary" disabled={!chosen} onClick={() => chosen && show(chosen)}>
            {text("vcs.compare.showDiff")}
          </Button>
          <Button onClick={onClose}>{text("vcs.close")}</Button>
        </>
      }
    >
      {source.kind === "paths" && (
        // The names may be cut by the dialog's width: the whole paths are its tooltip.
        <p className="vcs-compare-selection" title={source.paths.join("\n")}>
          {selectionLabel(source.paths)}
        </p>
      )}
      {!answer && !failure && <p>{text("vcs.compare.loading")}</p>}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
      {answer &&
        comparisonNotices(answer, revision).map((n) => (
          <Alert key={n} tone="info" selectable>
            {n}
          </Alert>
        ))}
      {files.length > 0 && (
        <ul className="vcs-compare-list" role="tree" aria-label={base} tabIndex={0} onKeyDown={onKey}>
          {rows.map((r) =>
            r.kind === "file" ? (
              <li
                key={r.key}
                role="treeitem"
                aria-selected={r.key === selected}
                aria-label={r.file.path}
                className="vcs-compare-row"
                style={{ paddingLeft: `${8 + r.depth * 16}px` }}
                onClick={() => setSelected(r.key)}
                onDoubleClick={() => show(r)}
              >
                <span style={{ color: KIND_COLOUR[r.file.kind] }}>{r.name}</span>
                <span className="vcs-compare-kind">{text(KIND_TEXT_KEY[r.file.kind])}</span>
                {r.file.added !== undefined && r.file.removed !== undefined && (
                  <span className="vcs-compare-counts">
                    <span className="vcs-compare-added">{text("vcs.compare.added", { n: r.file.added })}</span>
                    <span className="vcs-compare-removed">{text("vcs.compare.removed", { n: r.file.removed })}</span>
                  </span>
                )}
              </li>
            ) : (
              <li
                key={r.kind === "repo" ? r.root : r.key}
                role="treeitem"
                aria-expanded
                className="vcs-compare-row"
                style={{ paddingLeft: `${8 + r.depth * 16}px` }}
              >
                <strong>{r.name}</strong>
              </li>
            ),
          )}
        </ul>
      )}
    </Dialog>
  );
}

// A folder against a revision: its differing files, each only on one side or differing in content.
function DirectoryComparison({ folder, revision, onClose }: { folder: string; revision: string; onClose: () => void }) {
  const [answer, setAnswer] = useState<PathsComparison | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [filter, setFilter] = useState("");
  const [tick, setTick] = useState(0);
  useRead(
    (signal) => {
      const request = nextRequest();
      setAnswer(null);
      setFailure(null);
      // Closed or asked again before the answer: the comparison is cancelled in the back end.
      signal.addEventListener("abort", () => void cancelRequest(request));
      return vcsComparePaths([folder], revision, null, request);
    },
    setAnswer,
    (e) => {
      if (!isCancelled(e)) setFailure(errorText(e));
    },
    [folder, revision, tick],
  );
  const entries = useMemo(() => (answer ? directoryEntries(answer, filter) : []), [answer, filter]);
  const show = (e: DirectoryEntry) => {
    if (e.status !== "different") return;
    openDiffTab({
      path: joinPath(e.root, e.path),
      repo: e.root,
      rev: revision,
      staged: false,
      title: `${baseName(e.path)} (${revision})`,
      oldPath: e.file.oldPath ? joinPath(e.root, e.file.oldPath) : null,
      toRev: null,
    });
  };
  return (
    <Dialog
      title={text("vcs.directory.title")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={() => setTick((n) => n + 1)}>{text("vcs.directory.refresh")}</Button>
          <Button onClick={onClose}>{text("vcs.close")}</Button>
        </>
      }
    >
      <p>{text("vcs.directory.left", { path: `${folder} @ ${revision}` })}</p>
      <p>{text("vcs.directory.right", { path: folder })}</p>
      <Input
        aria-label={text("vcs.directory.filter")}
        placeholder={text("vcs.directory.filter")}
        value={filter}
        onChange={(e) => setFilter(e.currentTarget.value)}
      />
      {!answer && !failure && <p>{text("vcs.directory.comparing")}</p>}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
      {answer && entries.length === 0 && <p>{text("vcs.directory.noDifferences")}</p>}
      {entries.length > 0 && (
        <ul className="vcs-compare-list" aria-label={text("vcs.directory.title")}>
          {entries.map((e) => (
            <li
              key={`${e.root}\u0000${e.path}`}
              aria-label={e.path}
              className="vcs-compare-row"
              onDoubleClick={() => show(e)}
            >
              <span style={{ color: KIND_COLOUR[e.file.kind] }}>{e.path}</span>
              <span className="vcs-compare-counts">{text(`vcs.directory.${e.status}`)}</span>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

// The whole flow from a selection of paths; `directory` shows a folder's comparison as directories.
export function CompareWithRevision({
  paths,
  directory,
  onClose,
}: {
  paths: readonly string[];
  directory?: boolean;
  onClose: () => void;
}) {
  const { data: scope = null, error: failure } = useLoad<ComparisonScope | null>(() => vcsCompareScope(paths), [paths]);
  const [revision, setRevision] = useState<string | null>(null);
  if (failure || (scope && scope.repositories.length === 0))
    return (
      <Dialog
        title={text("vcs.compare.chooseTitle")}
        onClose={onClose}
        footer={<Button onClick={onClose}>{text("vcs.close")}</Button>}
      >
        <Alert tone="error" selectable>
          {failure ?? text("vcs.compare.outside", { paths: paths.join(", ") })}
        </Alert>
      </Dialog>
    );
  if (!scope) return null;
  if (!revision)
    return (
      <RevisionChooser
        repositories={scope.repositories}
        onClose={onClose}
        onChoose={(rev) => {
          if (scope.singleFile && paths.length === 1 && !directory) {
            openDiffTab({
              path: paths[0],
              repo: scope.repositories[0] ?? null,
              rev,
              staged: false,
              title: `${baseName(paths[0])} (${revisionLabel(rev)})`,
              toRev: null,
            });
            onClose();
          } else setRevision(rev);
        }}
      />
    );
  if (directory && paths.length === 1)
    return <DirectoryComparison folder={paths[0]} revision={revision} onClose={onClose} />;
  return (
    <ComparisonSourceDialog paths={paths} revision={revision} repositories={scope.repositories} onClose={onClose} />
  );
}

// The source object is kept stable so the comparison runs once per dialog.
function ComparisonSourceDialog({
  paths,
  revision,
  repositories,
  onClose,
}: {
  paths: readonly string[];
  revision: string;
  repositories: readonly string[];
  onClose: () => void;
}) {
  const source = useMemo<ComparisonSource>(
    () => ({ kind: "paths", paths, revision, repositories }),
    [paths, revision, repositories],
  );
  return <ComparisonDialog source={source} onClose={onClose} />;
}
