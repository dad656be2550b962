// The TODO tool window: the notes of the current file or of the project, grouped by file, by marker
// or not at all, filtered as typed, with a preview of the selected note.
import { useEffect, useMemo, useState } from "react";
import { useRead } from "../../floor/useLoad";
import { Button, SearchBox, Select, Tabs } from "../../components";
import { text } from "../../i18n";
import { Store, useStore } from "../../state";
import { activeThreadId, openInEditor } from "../area";
import { fileOf } from "../lsp/context";
import { linesOf } from "../lsp/navigation";
import { modelById } from "../manager";
import { activeEditor } from "../service";
import { useSettledValue } from "../settled";
import { todoSettings } from "./notes";
import { notesOfText, scanTodos, todoScan, type TodoNote } from "./scan";

type TodoTab = "current" | "project";
type TodoGrouping = "file" | "pattern" | "none";
export const todoView = new Store<{ shown: boolean; tab: TodoTab }>({ shown: false, tab: "project" });

export function showTodo(tab?: TodoTab): void {
  todoView.update((v) => ({ shown: true, tab: tab ?? v.tab }));
  const threadId = activeThreadId();
  if (threadId && (tab ?? todoView.get().tab) === "project" && todoScan.get().threadId !== threadId)
    void scanTodos(threadId);
}

export function refreshTodo(): void {
  const threadId = activeThreadId();
  if (threadId) void scanTodos(threadId);
}

const NO_VERSION = new Store(0);
const keyOf = (n: TodoNote) => `${n.root}\u0000${n.path}\u0000${n.line}`;

export function TodoWindow() {
  const { tab } = useStore(todoView);
  const scan = useStore(todoScan);
  const settings = useStore(todoSettings);
  const active = useStore(activeEditor);
  const model = active ? modelById(active.ctx.doc) : null;
  // The notes of the text are read again once typing pauses, not at every keystroke.
  const version = useSettledValue(model?.textVersion ?? NO_VERSION, 300);
  const [grouping, setGrouping] = useState<TodoGrouping>("file");
  const [filter, setFilter] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const threadId = activeThreadId();
  const current = useMemo(() => {
    if (!active || !model) return null;
    const here = fileOf(active.ctx);
    return notesOfText(here.root, here.path, model.text().toString());
    // The text version and the settings say when the notes change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [active, model, version, settings]);
  useEffect(() => {
    if (tab === "project" && threadId && scan.threadId !== threadId && !scan.scanning) void scanTodos(threadId);
  }, [tab, threadId, scan.threadId, scan.scanning]);
  if (!threadId) return <p className="editor-usages">{text("editor.todo.noThread")}</p>;
  const all = tab === "current" ? (current ?? []) : scan.notes;
  const want = filter.trim().toLowerCase();
  const notes = want ? all.filter((n) => `${n.path} ${n.text}`.toLowerCase().includes(want)) : all;
  const groups = new Map<string, TodoNote[]>();
  for (const n of notes) {
    const g = grouping === "file" ? n.path : grouping === "pattern" ? text(`editor.todo.pattern.${n.pattern}`) : "";
    groups.set(g, [...(groups.get(g) ?? []), n]);
  }
  const chosen = notes.find((n) => keyOf(n) === selected) ?? null;
  const open = (n: TodoNote) =>
    openInEditor(threadId, n.root, n.path, { explicit: true, at: { line: n.line, col: n.col } });
  const body =
    tab === "current" && !current ? (
      <p>{text("editor.todo.noFile")}</p>
    ) : tab === "project" && scan.scanning && scan.notes.length === 0 ? (
      <p role="status">{text("editor.todo.scanning")}</p>
    ) : all.length === 0 ? (
      <p>{text("editor.todo.none")}</p>
    ) : notes.length === 0 ? (
      <p>{text("editor.todo.noMatches")}</p>
    ) : (
      <div role="tree" aria-label={text("editor.todo.list")} className="nav-usages-tree">
        {[...groups].map(([g, list]) => (
          <div key={g} role="group" aria-label={g || text("editor.todo.list")}>
            {g ? <div className="editor-problems-file">{g}</div> : null}
            {list.map((n) => (
              <div
                key={keyOf(n)}
                role="treeitem"
                aria-selected={keyOf(n) === selected}
                tabIndex={0}
                className={`editor-problems-row cm-tk-todo-${n.pattern}`}
                onClick={() => setSelected(keyOf(n))}
                onDoubleClick={() => open(n)}
                onKeyDown={(e) => e.key === "Enter" && open(n)}
              >
                <span className="editor-problems-pos">
                  {grouping === "file" ? "" : `${n.path}:`}
                  {n.line + 1}
                </span>{" "}
                {n.text}
              </div>
            ))}
          </div>
        ))}
      </div>
    );
  return (
    <section className="editor-usages" aria-label={text("editor.todo.title")}>
      <div className="editor-problems-head">
        <Tabs
          label={text("editor.todo.tabs")}
          variant="bottom"
          tabs={[
            { id: "current", label: text("editor.todo.tab.current") },
            { id: "project", label: text("editor.todo.tab.project") },
          ]}
          selected={tab}
          onSelect={(id) => showTodo(id as TodoTab)}
        />
        <Button variant="link" onClick={refreshTodo}>
          {text("editor.todo.refresh")}
        </Button>
        <label>
          {text("editor.todo.group")}{" "}
          <Select value={grouping} onChange={(e) => setGrouping(e.target.value as TodoGrouping)}>
            <option value="file">{text("editor.todo.group.file")}</option>
            <option value="pattern">{text("editor.todo.group.pattern")}</option>
            <option value="none">{text("editor.todo.group.none")}</option>
          </Select>
        </label>
        <SearchBox
          label={text("editor.todo.filter")}
          placeholder={text("editor.todo.filter.placeholder")}
          value={filter}
          onChange={setFilter}
        />
        {filter ? (
          <Button variant="link" onClick={() => setFilter("")}>
            {text("editor.todo.filter.clear")}
          </Button>
        ) : null}
      </div>
      <div className="nav-usages-body">
        {body}
        <TodoPreview threadId={threadId} note={chosen} />
      </div>
    </section>
  );
}

function TodoPreview({ threadId, note }: { threadId: string; note: TodoNote | null }) {
  const [lines, setLines] = useState<string[] | null>(null);
  useRead(
    () => {
      setLines(null);
      return note ? linesOf(threadId, note.root, note.path) : null;
    },
    setLines,
    () => {},
    [threadId, note],
  );
  const from = note ? Math.max(0, note.line - 2) : 0;
  return (
    <div role="region" aria-label={text("editor.todo.preview")} className="nav-usages-preview">
      {!note || !lines ? (
        <p>{text("editor.todo.preview.none")}</p>
      ) : (
        <pre className="nav-preview-text">
          {lines.slice(from, note.line + 3).map((l, i) => (
            <div key={i} className={from + i === note.line ? "nav-preview-line is-usage" : "nav-preview-line"}>
              <span className="editor-problems-pos">{from + i + 1}</span> {l}
            </div>
          ))}
        </pre>
      )}
    </div>
  );
}
