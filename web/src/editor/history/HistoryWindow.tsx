// The Local History window: the versions of a file or a folder, two of them (or one and the file
// now) compared in the diff view, a version restored as a save, labels put and gone back to.
import { useEffect, useRef, useState } from "react";
import { Alert, Badge, Button, Checkbox, Confirm, Input } from "../../components";
import { notifyWindow } from "../../floor/notifications";
import { useLoad } from "../../floor/useLoad";
import { errorText } from "../../ipc";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { DiffView } from "../../vcs/diff/DiffView";
import { readFileText } from "../viewers";
import { areas, openInEditor } from "../area";
import { focusedGroup, tabKey } from "../layout";
import { threadsState } from "../../threads/store";
import { changeDocument } from "../diff/write";
import { documentManager } from "../manager";
import {
  historyContent,
  historyList,
  historyListDir,
  historyPutLabel,
  historyRestore,
  type HistoryVersion,
} from "./api";
import {
  comparedPair,
  hasContent,
  labelRestore,
  reasonText,
  sizeText,
  timeText,
  toggleSelection,
  type HistoryTarget,
  versionKey,
  type RestoreStep,
} from "./model";
import { historyTarget, labelFocus } from "./store";
import "./history.css";

const READ_LIMIT = 2 * 1024 * 1024;

// The file as it is now: the open document's text, else the file's first 2 MiB; empty when unreadable.
async function currentText(t: HistoryTarget, path: string): Promise<string> {
  const open = documentManager(t.threadId, t.root).get(path);
  if (open) return open.text().toString();
  try {
    return (await readFileText(t.threadId, t.root, path, READ_LIMIT)).replace(/\r\n?/g, "\n");
  } catch {
    return "";
  }
}

interface Listing {
  versions: HistoryVersion[];
  deleted: string[];
}

async function readListing(t: HistoryTarget): Promise<Listing> {
  if (t.kind === "file") return { versions: await historyList(t.threadId, t.root, t.path), deleted: [] };
  return historyListDir(t.threadId, t.root, t.path);
}

type Asking =
  | { kind: "restore"; version: HistoryVersion; path: string; unsaved: boolean }
  | { kind: "label"; label: string; steps: RestoreStep[] };

// The file of the active tab, when nothing else was asked for.
function useActiveFile(): HistoryTarget | null {
  const threadId = useStore(threadsState).active;
  const all = useStore(areas);
  const area = threadId ? all[threadId] : undefined;
  if (!threadId || !area) return null;
  const g = focusedGroup(area);
  const tab = g.tabs.find((t) => tabKey(t) === g.active);
  return tab ? { threadId, root: tab.root, path: tab.path, kind: "file", recent: false } : null;
}

export function HistoryWindow() {
  const asked = useStore(historyTarget);
  const active = useActiveFile();
  const target = asked ?? active;
  if (!target) return <p className="editor-history-empty">{text("editor.history.nothing")}</p>;
  return <History key={`${target.threadId}\n${target.root}\n${target.path}\n${target.kind}`} target={target} />;
}

function heading(t: HistoryTarget): string {
  if (t.recent) return text("editor.history.recentChanges");
  if (t.kind === "file") return text("editor.history.headingFile", { path: t.path });
  return text("editor.history.headingFolder", { path: t.path || text("editor.history.wholeRoot") });
}

function History({ target }: { target: HistoryTarget }) {
  const listing = useLoad(() => readListing(target), [target]);
  const [selected, setSelected] = useState<string[]>([]);
  const [label, setLabel] = useState("");
  const [asking, setAsking] = useState<Asking | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const labelField = useRef<HTMLInputElement>(null);
  const focus = useStore(labelFocus);
  useEffect(() => {
    if (focus > 0) labelField.current?.focus();
  }, [focus]);

  const versions = listing.data?.versions ?? [];
  const deleted = new Set(listing.data?.deleted ?? []);
  const pathOf = (v: HistoryVersion) => (target.kind === "file" ? target.path : v.path);

  const addLabel = async () => {
    const trimmed = label.trim();
    if (!trimmed) return;
    try {
      await historyPutLabel(target.threadId, trimmed);
      setLabel("");
      notifyWindow({ level: "info", title: text("editor.history.labelled", { label: trimmed }) });
      listing.reload();
    } catch (e) {
      setFailure(errorText(e));
    }
  };

  const askRestore = (v: HistoryVersion) => {
    const path = pathOf(v);
    const open = documentManager(target.threadId, target.root).get(path);
    setAsking({ kind: "restore", version: v, path, unsaved: open?.getMeta().dirty === true });
  };

  const goToLabel = (index: number) => {
    const v = versions[index];
    const steps = labelRestore(versions, index, target.kind === "file" ? target.path : null);
    const name = v.label ?? "";
    if (steps.length === 0) {
      notifyWindow({ level: "info", title: text("editor.history.noLabelState", { label: name }) });
      return;
    }
    setAsking({ kind: "label", label: name, steps });
  };

  // One file after another; the first failure stops and is shown; the list is read again after.
  const restore = async (steps: RestoreStep[]) => {
    setAsking(null);
    setBusy(true);
    setFailure(null);
    try {
      for (const s of steps) await historyRestore(target.threadId, target.root, s.path, s.id);
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
      listing.reload();
    }
  };

  return (
    <div className="editor-history">
      <h3 className="editor-history-heading">{heading(target)}</h3>
      <div className="editor-history-label">
        <Input
          ref={labelField}
          aria-label={text("editor.history.labelField")}
          placeholder={text("editor.history.labelPlaceholder")}
          value={label}
          onChange={(e) => setLabel(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") void addLabel();
          }}
        />
        <Button size="sm" disabled={label.trim() === ""} onClick={() => void addLabel()}>
          {text("editor.history.addLabel")}
        </Button>
      </div>
      {failure && <Alert tone="error">{failure}</Alert>}
      {listing.error && <Alert tone="error">{listing.error}</Alert>}
      <div className="editor-history-split">
        {listing.loading && !listing.data ? (
          <p>{text("editor.history.loading")}</p>
        ) : versions.length === 0 ? (
          <p>{text("editor.history.empty")}</p>
        ) : (
          <ul className="editor-history-list" aria-label={text("editor.history.versions")}>
            {versions.map((v, i) => {
              const time = timeText(v.timestampMs);
              const content = hasContent(v) && v.kind !== "label";
              return (
                <li key={`${v.id}:${i}`} className="editor-history-row" aria-label={`${reasonText(v)} ${time}`}>
                  <Checkbox
                    aria-label={text("editor.history.select", { time })}
                    checked={selected.includes(versionKey(v))}
                    disabled={!content}
                    onChange={() => setSelected((s) => toggleSelection(s, versionKey(v)))}
                  />
                  <span className="editor-history-time">{time}</span>
                  <span className="editor-history-reason">{reasonText(v)}</span>
                  {target.kind === "folder" && v.path && <span className="tk-mono">{v.path}</span>}
                  {content && <span className="editor-history-size">{sizeText(v.size)}</span>}
                  {v.kind === "label" && v.label && <span className="editor-history-labeltext">{v.label}</span>}
                  {v.path && deleted.has(v.path) && <Badge tone="warn">{text("editor.history.deleted")}</Badge>}
                  {v.kind === "label" && (
                    <Button size="sm" variant="ghost" disabled={busy} onClick={() => goToLabel(i)}>
                      {text("editor.history.goToLabel")}
                    </Button>
                  )}
                  {content && (
                    <>
                      <Button size="sm" variant="ghost" onClick={() => setSelected([versionKey(v)])}>
                        {text("editor.history.compare")}
                      </Button>
                      <Button size="sm" variant="ghost" disabled={busy} onClick={() => askRestore(v)}>
                        {text("editor.history.restore")}
                      </Button>
                    </>
                  )}
                </li>
              );
            })}
          </ul>
        )}
        <Comparison target={target} versions={versions} selected={selected} pathOf={pathOf} />
      </div>
      {asking?.kind === "restore" && (
        <Confirm
          title={text("editor.history.confirmTitle")}
          message={
            <>
              <p>
                {text("editor.history.confirmRestore", {
                  path: asking.path,
                  time: timeText(asking.version.timestampMs),
                })}
              </p>
              {asking.unsaved && <p>{text("editor.history.confirmUnsaved", { path: asking.path })}</p>}
            </>
          }
          confirmLabel={text("editor.history.restore")}
          onCancel={() => setAsking(null)}
          onConfirm={() => void restore([{ path: asking.path, id: asking.version.id }])}
        />
      )}
      {asking?.kind === "label" && (
        <Confirm
          title={text("editor.history.confirmTitle")}
          message={text("editor.history.confirmLabel", { label: asking.label })}
          paths={asking.steps.map((s) => s.path)}
          confirmLabel={text("editor.history.restore")}
          onCancel={() => setAsking(null)}
          onConfirm={() => void restore(asking.steps)}
        />
      )}
    </div>
  );
}

function Comparison({
  target,
  versions,
  selected,
  pathOf,
}: {
  target: HistoryTarget;
  versions: HistoryVersion[];
  selected: string[];
  pathOf: (v: HistoryVersion) => string;
}) {
  const pair = comparedPair(versions, selected);
  const key = pair ? `${versionKey(pair.older)}\n${pair.newer ? versionKey(pair.newer) : ""}` : null;
  const texts = useLoad(async () => {
    if (!pair) return null;
    const older = await historyContent(pair.older.id);
    const newer = pair.newer ? await historyContent(pair.newer.id) : await currentText(target, pathOf(pair.older));
    return { key, older, newer };
  }, [key]);
  if (!pair) return <p className="editor-history-pick">{text("editor.history.pick")}</p>;
  if (texts.error) return <Alert tone="error">{texts.error}</Alert>;
  // The texts of the pair chosen before are not shown under this pair's names: their Revert would
  // write the other pair's change into the open document.
  if (!texts.data || texts.data.key !== key) return <p>{text("editor.history.loading")}</p>;
  const versionOf = (v: HistoryVersion) => text("editor.history.versionOf", { time: timeText(v.timestampMs) });
  const path = pathOf(pair.older);
  // Against the file now, the file is the editable side: its open document takes the revert.
  const open = pair.newer ? null : documentManager(target.threadId, target.root).get(path);
  return (
    <div className="editor-history-diff">
      <DiffView
        left={{ text: texts.data.older, label: versionOf(pair.older) }}
        right={{ text: texts.data.newer, label: pair.newer ? versionOf(pair.newer) : text("editor.history.current") }}
        onGoToCode={
          pair.newer
            ? undefined
            : (line) => openInEditor(target.threadId, target.root, path, { explicit: true, at: { line, col: 0 } })
        }
        onRevert={
          open && !open.getMeta().readOnly
            ? (change) => {
                changeDocument(open, change);
                texts.reload();
              }
            : undefined
        }
      />
    </div>
  );
}
