// A plain Commit window for the project window until the shared version-control windows host the
// changes view and the commit panel: the changed files with their include boxes, each file's hunks
// with theirs, and the commit panel under them.
import { useEffect, useRef, useState } from "react";
import { Checkbox, IconButton } from "../../components";
import { useText } from "../../i18n";
import { subscribe } from "../../ipc";
import { useStore } from "../../state";
import { boxState, inclusionOf, toggleFiles } from "../inclusion";
import { refreshVcs } from "../refresh";
import { commitState, statusGroup, vcsState, type StatusRecord } from "../state";
import { CommitDialog } from "./CommitDialog";
import { CommitPanel } from "./CommitPanel";
import { rootOf } from "./commit";
import { diffHunks, textAt, workText } from "./fileTexts";
import { hunkIncluded, storedExclusions, withHunkToggled } from "./hunkInclusion";
import { hunkKeys, type LineHunk } from "./hunkKeys";

function FileHunks({ record }: { record: StatusRecord }) {
  const t = useText();
  const commit = useStore(commitState);
  const vcs = useStore(vcsState);
  const [hunks, setHunks] = useState<{ hunks: LineHunk[]; keys: string[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const root = rootOf(record.path, vcs.roots) ?? record.path.slice(0, record.path.length - record.relPath.length - 1);
    Promise.all([textAt(record.path, "HEAD"), workText(root, record.relPath)])
      .then(async ([head, now]) => {
        const found = await diffHunks(head ?? "", now);
        if (live) setHunks({ hunks: found, keys: hunkKeys(found, now) });
      })
      .catch((e: unknown) => live && setError(e instanceof Error ? e.message : String(e)));
    return () => {
      live = false;
    };
  }, [record.path, record.relPath, vcs.version, vcs.roots]);
  if (error) return <div className="tk-field-error">{error}</div>;
  if (!hunks) return null;
  const inclusion = inclusionOf(record, commit.checks);
  const stored = storedExclusions(commit.excludedHunks, record.path);
  return (
    <ul className="vcs-commit-host-hunks">
      {hunks.hunks.map((h, i) => (
        <li key={hunks.keys[i]}>
          <Checkbox
            label={`${t("vcs.commit.include")} (${h.start + 1}–${h.start + Math.max(h.lines, 1)})`}
            checked={hunkIncluded(inclusion, stored, hunks.keys, hunks.keys[i])}
            onChange={() => commitState.update((s) => withHunkToggled(s, record.path, inclusionOf(record, s.checks), hunks.keys, hunks.keys[i]))}
          />
        </li>
      ))}
    </ul>
  );
}

export function CommitHost() {
  const t = useText();
  const vcs = useStore(vcsState);
  const commit = useStore(commitState);
  const [open, setOpen] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => {
    void refreshVcs().catch(() => undefined);
    const stop = subscribe("vcs_changed", () => {
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => void refreshVcs().catch(() => undefined), 200);
    });
    return () => {
      stop();
      if (timer.current) clearTimeout(timer.current);
    };
  }, []);
  const files = vcs.status.filter((r) => {
    const g = statusGroup(r);
    return g !== null;
  });
  return (
    <aside className="vcs-commit-host" aria-label={t("vcs.tab.commit")}>
      <ul className="vcs-commit-host-files" aria-label={t("vcs.tab.localChanges")}>
        {files.map((r) => {
          const state = boxState([inclusionOf(r, commit.checks)]);
          return (
            <li key={r.path}>
              <div className="vcs-commit-host-file">
                <Checkbox
                  aria-label={r.relPath}
                  label={r.relPath}
                  checked={state === "checked"}
                  indeterminate={state === "mixed"}
                  onChange={() =>
                    commitState.update((s) => ({ ...s, ...toggleFiles({ checks: s.checks, excludedHunks: s.excludedHunks }, [r]) }))
                  }
                />
                <IconButton
                  icon="diff"
                  size="sm"
                  label={`${r.relPath}: ${t("vcs.commit.include")}`}
                  aria-expanded={open === r.path}
                  onClick={() => setOpen((o) => (o === r.path ? null : r.path))}
                />
              </div>
              {open === r.path && <FileHunks record={r} />}
            </li>
          );
        })}
      </ul>
      <CommitPanel />
      <CommitDialog />
    </aside>
  );
}
