// The details beside the log: the files changed by the selected commits, as a tree by directory or
// a flat list, and the message of each selected commit.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { ContextMenu, IconButton, TreeRow, type MenuEntry } from "../../components";
import { copyText } from "../../floor/notifications";
import { errorText } from "../../ipc";
import { readCommitFiles, readCommitsChanges, type RawFile } from "./api";
import {
  getFromRevision,
  setDetailsChoice,
  jumpToSource,
  revertDetails,
  showDetailsDiff,
  type DetailFile,
  type DetailsChoice,
} from "./detailsActions";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { KIND_COLOUR, type DisplayKind } from "../state";
import { logOptions, openHistoryTab, setLogOption, type LogModel } from "./logStore";
import { refLabels, type LogCommit } from "./model";

function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

// Untracked is shown as added; one commit's files know their sides from the commit and its parent.
function detailFiles(raw: readonly RawFile[], single: LogCommit | null): DetailFile[] {
  return raw.map((f) => {
    const kind = (f.kind === "untracked" ? "added" : f.kind) as DisplayKind;
    if (!single) return { path: f.path, oldPath: f.oldPath, kind, before: f.before ?? null, after: f.after ?? null };
    return {
      path: f.path,
      oldPath: f.oldPath,
      kind,
      before: kind === "added" ? null : (single.parents[0] ?? null),
      after: kind === "deleted" ? null : single.id,
    };
  });
}

// Flat order: by file name, then by relative path.
function flatOrder(files: readonly DetailFile[]): DetailFile[] {
  return [...files].sort((a, b) => baseName(a.path).localeCompare(baseName(b.path)) || a.path.localeCompare(b.path));
}

interface Dir {
  dirs: Map<string, Dir>;
  files: DetailFile[];
}

function byDirectory(files: readonly DetailFile[]): Dir {
  const root: Dir = { dirs: new Map(), files: [] };
  for (const f of files) {
    const parts = f.path.split("/");
    let at = root;
    for (const p of parts.slice(0, -1)) {
      if (!at.dirs.has(p)) at.dirs.set(p, { dirs: new Map(), files: [] });
      at = at.dirs.get(p)!;
    }
    at.files.push(f);
  }
  return root;
}

// A folder with one folder inside reads as one row ("src/vcs"): the row's label and the folder it ends at.
function folderRow(name: string, dir: Dir): { label: string; at: Dir } {
  let label = name;
  let at = dir;
  while (at.files.length === 0 && at.dirs.size === 1) {
    const [n, s] = [...at.dirs.entries()][0];
    label += `/${n}`;
    at = s;
  }
  return { label, at };
}

function Message({ commit }: { commit: LogCommit }) {
  const [copied, setCopied] = useState(false);
  const body = commit.message.slice(commit.summary.length).replace(/^\s*\n/, "");
  const labels = refLabels(commit.refs, commit.remoteNames, false, true);
  return (
    <article className="vcs-log-message" aria-label={commit.summary}>
      <div className="vcs-log-message-subject">{commit.summary}</div>
      {body.trim() !== "" && <pre className="vcs-log-message-body">{body.trimEnd()}</pre>}
      <div className="vcs-log-message-meta">
        <button
          type="button"
          className="tk-btn tk-btn--link"
          title={text("vcs.log.copyRevisionTitle")}
          onClick={() => {
            copyText(commit.id, () => setCopied(true));
          }}
        >
          {commit.shortId}
          {copied ? " ✓" : ""}
        </button>{" "}
        <span>
          {commit.author} &lt;{commit.email}&gt;
        </span>{" "}
        <span>{text("vcs.log.on", { date: new Date(commit.timeMs).toLocaleString() })}</span>
      </div>
      {commit.parents.length > 1 && (
        <div>{text("vcs.log.mergeOf", { ids: commit.parents.map((p) => p.slice(0, 8)).join(", ") })}</div>
      )}
      {labels.length > 0 && (
        <div className="vcs-log-refs">
          {labels.map((l, i) => (
            <span key={i} className={`vcs-log-ref is-${l.kind}`}>
              {l.text}
            </span>
          ))}
        </div>
      )}
    </article>
  );
}

export function DetailsPane({ model }: { model: LogModel }) {
  const data = useStore(model.store);
  const options = useStore(logOptions);
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the model answers from the selection and list in its store
  const commits = useMemo(() => model.selectedCommits(), [model, data.selection, data.commits]);
  const [files, setFiles] = useState<DetailFile[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [picked, setPicked] = useState<string[]>([]);
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const sequence = useRef(0);
  const repos = new Set(commits.map((c) => c.repo));
  const oneRepo = repos.size === 1;
  const chosen = commits.map((c) => `${c.repo}\u0000${c.id}`).join("|");

  useEffect(() => {
    const n = ++sequence.current;
    setFiles(null);
    setError(null);
    setPicked([]);
    if (commits.length === 0 || !oneRepo) return;
    const repo = commits[0].repo;
    // Oldest first: the list is newest first.
    const ordered = [...commits].sort((a, b) => data.commits.indexOf(b) - data.commits.indexOf(a));
    const ask =
      commits.length === 1
        ? readCommitFiles(repo, commits[0].id)
        : readCommitsChanges(
            repo,
            ordered.map((c) => c.id),
          );
    ask.then(
      (raw) => n === sequence.current && setFiles(detailFiles(raw, commits.length === 1 ? commits[0] : null)),
      (e) => n === sequence.current && setError(errorText(e)),
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- by the commits chosen: a longer list keeps what is shown
  }, [chosen]);

  useEffect(() => {
    const repo = oneRepo && commits.length > 0 ? commits[0].repo : null;
    const oldestFirst = [...commits].sort((a, b) => data.commits.indexOf(b) - data.commits.indexOf(a));
    setDetailsChoice(
      model,
      repo ? { repo, files: (files ?? []).filter((f) => picked.includes(f.path)), commits: oldestFirst } : null,
    );
    // eslint-disable-next-line react-hooks/exhaustive-deps -- by the commits chosen, as the file list
  }, [model, files, picked, chosen]);
  useEffect(() => () => setDetailsChoice(model, null), [model]);

  if (commits.length === 0 || !oneRepo) {
    return <div className="vcs-log-details tk-caption vcs-log-empty">{text("vcs.log.selectCommit")}</div>;
  }
  const repo = commits[0].repo;
  const fileRow = (f: DetailFile, level: number, label: string) => (
    <TreeRow
      key={f.path}
      level={level}
      icon="file"
      label={<span style={{ color: KIND_COLOUR[f.kind] }}>{label}</span>}
      description={f.oldPath && f.kind === "renamed" ? text("vcs.log.renamedFrom", { name: f.oldPath }) : undefined}
      selected={picked.includes(f.path)}
      tabIndex={-1}
      aria-label={f.path}
      onClick={(e) =>
        setPicked((p) =>
          e.ctrlKey || e.metaKey ? (p.includes(f.path) ? p.filter((x) => x !== f.path) : [...p, f.path]) : [f.path],
        )
      }
      onContextMenu={(e) => {
        e.preventDefault();
        if (!picked.includes(f.path)) setPicked([f.path]);
        setMenu({ x: e.clientX, y: e.clientY });
      }}
    />
  );
  const renderDir = (dir: Dir, level: number, path: string): ReactNode[] => {
    const out: ReactNode[] = [];
    for (const [name, sub] of [...dir.dirs.entries()].sort(([a], [b]) => a.localeCompare(b))) {
      const { label, at } = folderRow(name, sub);
      const id = `${path}/${label}`;
      const open = !collapsed.has(id);
      out.push(
        <TreeRow
          key={id}
          level={level}
          icon="folder"
          label={label}
          expandable
          expanded={open}
          toggleLabel={label}
          onToggle={() =>
            setCollapsed((c) => {
              const next = new Set(c);
              if (next.has(id)) next.delete(id);
              else next.add(id);
              return next;
            })
          }
        />,
      );
      if (open) out.push(...renderDir(at, level + 1, id));
    }
    out.push(
      ...[...dir.files].sort((a, b) => a.path.localeCompare(b.path)).map((f) => fileRow(f, level, baseName(f.path))),
    );
    return out;
  };
  const rows = files
    ? options.groupByDirectory
      ? renderDir(byDirectory(files), 1, "")
      : flatOrder(files).map((f) => fileRow(f, 1, f.path))
    : [];
  const count = files ? text(files.length === 1 ? "vcs.files.one" : "vcs.files.other", { n: files.length }) : "";
  const ordered = [...commits].sort((a, b) => data.commits.indexOf(b) - data.commits.indexOf(a)).map((c) => c.id);
  const choice: DetailsChoice | null = repo
    ? {
        repo,
        files: (files ?? []).filter((f) => picked.includes(f.path)),
        commits: ordered.flatMap((id) => commits.filter((c) => c.id === id)),
      }
    : null;
  const none = !choice || choice.files.length === 0;
  const menuItems: MenuEntry[] = [
    {
      label: text("vcs.log.jumpToSource"),
      disabled: none || choice.files.every((f) => f.after === null),
      action: () => choice && jumpToSource(choice),
    },
    { label: text("vcs.log.showDiff"), disabled: none, action: () => choice && showDetailsDiff(choice) },
    {
      label: text("vcs.log.getFromRevision"),
      disabled: none,
      action: () => choice && void getFromRevision(choice),
    },
    { label: text("vcs.log.revertSelected"), disabled: none, action: () => choice && void revertDetails(choice) },
    {
      label: text("vcs.log.showHistory"),
      disabled: picked.length !== 1 || !repo,
      action: () => repo && openHistoryTab(`${repo.replace(/\/+$/, "")}/${picked[0]}`, repo),
    },
  ];
  return (
    <div className="vcs-log-details">
      <div className="vcs-log-strip" role="toolbar" aria-label={text("vcs.log.changedFiles")}>
        <span className="tk-caption" role="status">
          {count}
          {files && commits.length > 1 ? ` ${text("vcs.log.inCommits", { n: commits.length })}` : ""}
        </span>
        <IconButton
          icon="folder"
          size="sm"
          label={text("vcs.log.groupByDirectory")}
          aria-pressed={options.groupByDirectory}
          onClick={() => setLogOption("groupByDirectory", !options.groupByDirectory)}
        />
        <IconButton
          icon="expand-all"
          size="sm"
          label={text("vcs.log.expandAll")}
          onClick={() => setCollapsed(new Set())}
        />
        <IconButton
          icon="collapse-all"
          size="sm"
          label={text("vcs.log.collapseAll")}
          onClick={() => {
            const ids = new Set<string>();
            const walk = (dir: Dir, path: string) => {
              for (const [name, sub] of dir.dirs) {
                const { label, at } = folderRow(name, sub);
                ids.add(`${path}/${label}`);
                walk(at, `${path}/${label}`);
              }
            };
            if (files) walk(byDirectory(files), "");
            setCollapsed(ids);
          }}
        />
      </div>
      {error && (
        <div className="vcs-log-error" role="alert">
          {error}
        </div>
      )}
      <div role="tree" aria-label={text("vcs.log.changedFiles")} className="vcs-log-files">
        {rows}
      </div>
      <div className="vcs-log-messages">
        {commits.map((c) => (
          <Message key={`${c.repo}\u0000${c.id}`} commit={c} />
        ))}
      </div>
      {menu && <ContextMenu at={menu} items={menuItems} onClose={() => setMenu(null)} />}
    </div>
  );
}
