// The Problems window: the active file's or the whole thread's problems grouped by file, the level
// filter and sort, a row opening its file at the position; and the Inspect Code run's controls.
import { useEffect, useMemo, useState, useSyncExternalStore } from "react";
import { Button, Checkbox, Dialog, Tabs } from "../../components";
import { runAction } from "../../floor/actions";
import { openPopup } from "../../floor/dialogs";
import { menuItem } from "../../floor/menus";
import { copyText } from "../../floor/notifications";
import { writeOverride } from "../refactor/inspectionRows";
import { countText, text } from "../../i18n";
import { Store, useStore } from "../../state";
import { activeThreadId, openInEditor } from "../area";
import { threadPrefs } from "../manager";
import { activeEditor } from "../service";
import { fileOf } from "./context";
import { profileById, profileList } from "../problems/profiles";
import { inspectionProfile, levelName, problemsWindow, problemStore } from "./diagnostics";
import {
  hasLastInspection,
  inspectRun,
  rerunInspection,
  startInspection,
  stopInspection,
  type InspectRun,
  type InspectScope,
} from "./inspect";
import { LEVELS, levelRank, worstLevel, type Level, type ProblemEntry } from "./problems";

const noop = () => () => undefined;

// The store of the shown thread's problems, redrawn on its changes and on profile changes.
function useProblems(threadId: string | null) {
  const store = threadId ? problemStore(threadId) : null;
  useSyncExternalStore(store ? store.version.subscribe : noop, store ? store.version.get : () => 0);
  useSyncExternalStore(
    threadId ? threadPrefs(threadId).subscribe : noop,
    threadId ? threadPrefs(threadId).get : () => null,
  );
  return store;
}

/** @testOnly */
export function runStatus(run: InspectRun): string | null {
  switch (run.state) {
    case "running":
      return run.total === null
        ? countText("editor.problems.inspecting", run.files)
        : // The noun follows the total: "0 of 1 file".
          text(`editor.problems.inspectingOf.${run.total === 1 ? "one" : "other"}`, {
            count: String(run.files),
            total: String(run.total),
          });
    case "completed":
      return countText("editor.problems.inspected", run.files);
    case "cancelled":
      return countText("editor.problems.cancelled", run.files);
    case "failed":
      return run.error;
    default:
      return null;
  }
}

// The error count of the shown thread, the panel's badge.
export function useProblemsBadge(): number | null {
  const shown = useStore(problemsWindow);
  const store = useProblems(shown?.threadId ?? null);
  return shown && store ? store.errorCount(inspectionProfile(shown.threadId)) : null;
}

// A row's menu: open it, copy its message, and for a problem with a source turn its inspection off or
// give it another level in the profile in effect.
function rowMenu(threadId: string, e: ProblemEntry, open: () => void) {
  const code = e.diagnostic.code;
  const name = e.source ? (code !== undefined ? `${e.source}:${code}` : e.source) : null;
  return [
    menuItem("problems.jump", text("editor.problems.jump"), open),
    menuItem("problems.copy", text("editor.problems.copy"), () => {
      copyText(e.diagnostic.message);
    }),
    ...(name
      ? [
          menuItem(`problems.disable`, text("editor.intentions.disableInspection", { name }), () => {
            void writeOverride(threadId, name, { enabled: false });
          }),
          ...LEVELS.map((level) =>
            menuItem(
              `problems.severity.${level}`,
              text("editor.intentions.setSeverity", { name, level: text(`editor.intentions.level.${level}`) }),
              () => void writeOverride(threadId, name, { severity: level }),
            ),
          ),
        ]
      : []),
    menuItem("problems.settings", text("editor.problems.openInspections"), () => {
      runAction("file.settings", "menu", { context: { settingsPage: "editor.inspections" } });
    }),
  ];
}

export const inspectDialog = new Store<{ threadId: string; given?: InspectScope } | null>(null);

export function ProblemsWindow() {
  const shown = useStore(problemsWindow);
  const editor = useStore(activeEditor);
  const run = useStore(inspectRun);
  const threadId = shown ? shown.threadId : null;
  const store = useProblems(threadId);
  const [hidden, setHidden] = useState<ReadonlySet<Level>>(new Set());
  const [sort, setSort] = useState<"severity" | "position">("severity");
  const [autoscroll, setAutoscroll] = useState(false);
  if (!shown) return null;
  const profile = inspectionProfile(shown.threadId);
  const file = editor && editor.ctx.threadId === shown.threadId && !editor.ctx.virtual ? fileOf(editor.ctx) : null;
  const all = store!.all(profile);
  const files = (shown.tab === "file" ? all.filter((f) => file && f.root === file.root && f.path === file.path) : all)
    .map((f) => ({ ...f, entries: f.entries.filter((e) => !hidden.has(e.level)) }))
    .filter((f) => f.entries.length > 0);
  const byPos = (a: ProblemEntry, b: ProblemEntry) =>
    a.diagnostic.range.start.line - b.diagnostic.range.start.line ||
    a.diagnostic.range.start.character - b.diagnostic.range.start.character;
  for (const f of files)
    f.entries.sort(sort === "severity" ? (a, b) => levelRank(a.level) - levelRank(b.level) || byPos(a, b) : byPos);
  if (sort === "severity")
    files.sort(
      (a, b) => levelRank(worstLevel(a.entries)!) - levelRank(worstLevel(b.entries)!) || a.path.localeCompare(b.path),
    );
  const errors = store!.errorCount(profile);
  const status = runStatus(run);
  const open = (e: ProblemEntry) =>
    openInEditor(shown.threadId, e.root, e.path, {
      explicit: true,
      at: { line: e.diagnostic.range.start.line, col: e.diagnostic.range.start.character },
    });
  const empty =
    shown.tab === "file" && !file
      ? text("editor.problems.noFile")
      : shown.tab === "file"
        ? text("editor.problems.noneInFile")
        : text("editor.problems.none");
  return (
    <section className="editor-problems" aria-label={text("editor.problems.title")}>
      <div className="editor-problems-head">
        <Tabs
          label={text("editor.problems.tabs")}
          variant="bottom"
          tabs={[
            { id: "file", label: text("editor.problems.tab.file") },
            { id: "project", label: text("editor.problems.tab.project") },
          ]}
          selected={shown.tab}
          onSelect={(id) => problemsWindow.set({ ...shown, tab: id as "file" | "project" })}
        />
        {errors > 0 && (
          <span className="editor-problems-badge">{text("editor.problems.badgeTitle", { count: String(errors) })}</span>
        )}
        <span role="group" aria-label={text("editor.problems.controls")} className="editor-problems-controls">
          <Button variant="link" onClick={() => inspectDialog.set({ threadId: shown.threadId })}>
            {text("editor.problems.inspect")}
          </Button>
          {/* Keyed apart: a click on Stop as the run ends must not land on Rerun in its place. */}
          {run.state === "running" ? (
            <Button key="stop" variant="link" onClick={stopInspection}>
              {text("editor.problems.stop")}
            </Button>
          ) : (
            hasLastInspection() && (
              <Button key="rerun" variant="link" onClick={rerunInspection}>
                {text("editor.problems.rerun")}
              </Button>
            )
          )}
          <label>
            {text("editor.problems.sort")}{" "}
            <select
              className="tk-input"
              value={sort}
              onChange={(e) => setSort(e.target.value as "severity" | "position")}
            >
              <option value="severity">{text("editor.problems.sort.severity")}</option>
              <option value="position">{text("editor.problems.sort.position")}</option>
            </select>
          </label>
          <span role="group" aria-label={text("editor.problems.show")}>
            {LEVELS.filter((l) => l !== "none").map((l) => (
              <label key={l} className="editor-problems-level">
                <input
                  type="checkbox"
                  checked={!hidden.has(l)}
                  onChange={() => {
                    const next = new Set(hidden);
                    if (next.has(l)) next.delete(l);
                    else next.add(l);
                    setHidden(next);
                  }}
                />
                {levelName(l)}
              </label>
            ))}
          </span>
          <Checkbox
            label={text("editor.problems.autoscroll")}
            checked={autoscroll}
            onChange={(ev) => setAutoscroll(ev.target.checked)}
          />
          <Button variant="link" onClick={() => problemsWindow.set(null)}>
            {text("editor.find.close")}
          </Button>
        </span>
      </div>
      {status && (
        <p role="status" className="editor-problems-status">
          {status}
        </p>
      )}
      {files.length === 0 ? (
        <p>{empty}</p>
      ) : (
        <div role="tree" aria-label={text("editor.problems.tree")} className="editor-problems-list">
          {files.map((f) => (
            <div key={`${f.root}\u0000${f.path}`} role="group" aria-label={f.path}>
              <div className="editor-problems-file">{f.path}</div>
              {f.entries.map((e, i) => (
                <div
                  key={i}
                  role="treeitem"
                  tabIndex={0}
                  aria-selected={false}
                  className={`editor-problems-row editor-problems-${e.level}`}
                  onClick={() => autoscroll && open(e)}
                  onDoubleClick={() => open(e)}
                  onKeyDown={(k) => k.key === "Enter" && open(e)}
                  onContextMenu={(ev) => {
                    ev.preventDefault();
                    openPopup({ x: ev.clientX, y: ev.clientY, items: rowMenu(shown.threadId, e, () => open(e)) });
                  }}
                >
                  <span className="editor-problems-levelname">{levelName(e.level)}</span> {e.diagnostic.message}{" "}
                  <span className="editor-problems-source">
                    {e.source.replace(/^(lsp|inspect):/, "")}
                    {e.diagnostic.code !== undefined ? ` (${e.diagnostic.code})` : ""}
                  </span>{" "}
                  <span className="editor-problems-pos">
                    {e.diagnostic.range.start.line + 1}:{e.diagnostic.range.start.character + 1}
                  </span>
                </div>
              ))}
            </div>
          ))}
        </div>
      )}
    </section>
  );
}

const folderOf = (path: string) => path.split("/").slice(0, -1).join("/");

// Inspect Code: the scope given, the active file, the whole thread.
export function InspectCodeDialog() {
  const asked = useStore(inspectDialog);
  const editor = activeEditor.get();
  const scopes = useMemo(() => {
    if (!asked) return [];
    const out: { id: string; label: string; scope: InspectScope }[] = [];
    const file = editor && editor.ctx.threadId === asked.threadId && !editor.ctx.virtual ? fileOf(editor.ctx) : null;
    // Until the project tree gives a folder, the active file's folder stands for it.
    const given: InspectScope | undefined =
      asked.given ??
      (file && folderOf(file.path) ? { kind: "folder", root: file.root, path: folderOf(file.path) } : undefined);
    if (given && given.kind !== "root")
      out.push({
        id: "given",
        label: text(given.kind === "folder" ? "editor.inspect.scope.folder" : "editor.inspect.scope.file", {
          path: given.path,
        }),
        scope: given,
      });
    if (file && !(given?.kind === "file" && given.path === file.path))
      out.push({
        id: "file",
        label: text("editor.inspect.scope.file", { path: file.path }),
        scope: { kind: "file", root: file.root, path: file.path },
      });
    out.push({ id: "root", label: text("editor.inspect.scope.root"), scope: { kind: "root" } });
    return out;
  }, [asked, editor]);
  // The scope picked in this opening of the dialog; the first one until the user picks. The scopes are
  // worked out again as the page changes around the dialog (the active editor's state), which must
  // not take the user's pick away.
  const [choice, setChoice] = useState<{ asked: typeof asked; id: string } | null>(null);
  const chosen =
    choice && choice.asked === asked && scopes.some((s) => s.id === choice.id) ? choice.id : (scopes[0]?.id ?? "root");
  // The profiles to choose from: the two defaults and the named ones of both layers.
  const setting = asked
    ? (threadPrefs(asked.threadId).get().lsp.inspections as { profile?: unknown } | undefined)
    : undefined;
  const profiles = profileList(
    { global: setting, project: setting },
    { default: text("editor.inspect.profile.default"), project: text("editor.inspect.profile.project") },
    true,
  );
  const [profile, setProfile] = useState("default");
  // Each time the dialog opens it offers the profile in effect.
  const inEffect = profileById(profiles, setting?.profile).id;
  useEffect(() => setProfile(inEffect), [asked, inEffect]);
  if (!asked) return null;
  const close = () => inspectDialog.set(null);
  const run = () => {
    const s = scopes.find((x) => x.id === chosen) ?? scopes[scopes.length - 1];
    close();
    problemsWindow.set({ threadId: asked.threadId, tab: s.scope.kind === "file" ? "file" : "project" });
    void startInspection(asked.threadId, s.scope, profile);
  };
  return (
    <Dialog
      title={text("editor.inspect.title")}
      onClose={close}
      footer={
        <Button variant="primary" onClick={run}>
          {text("editor.inspect.run")}
        </Button>
      }
    >
      <label className="editor-dialog-field">
        {text("editor.inspect.profile")}{" "}
        <select className="tk-input" value={profile} onChange={(e) => setProfile(e.target.value)}>
          {profiles.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </select>
      </label>
      <fieldset className="editor-dialog-field">
        <legend>{text("editor.inspect.scope")}</legend>
        {scopes.map((s) => (
          <label key={s.id} className="editor-inspect-scope">
            <input
              type="radio"
              name="inspect-scope"
              checked={chosen === s.id}
              onChange={() => setChoice({ asked, id: s.id })}
            />
            {s.label}
          </label>
        ))}
      </fieldset>
    </Dialog>
  );
}

export function openInspectCode(): void {
  const t = activeThreadId();
  if (t) inspectDialog.set({ threadId: t });
}
