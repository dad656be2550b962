// Run Anything: a popup that runs a typed command line in the thread's first root, or a run
// configuration, with the command lines run before.
import { useEffect, useRef, useState } from "react";
import { useFocusLayer } from "../components";
import { useFieldHistory } from "../components/fieldHistory";
import { text } from "../i18n";
import { browserStorage, Store, useStore } from "../state";
import { threadsState } from "../threads/store";
import { windowState } from "../windows/context";
import { fuzzyMatches } from "./model";
import type { RunConfig } from "./record";
import { commandConfig, HISTORY_KEY, pushHistory, readHistory } from "./runAnything";
import { startConfig } from "./sessions";
import { makeTemporary, runConfigs } from "./store";
import { kindLabel } from "./types";

const runAnythingOpen = new Store(false);

export function openRunAnything(): void {
  if (!threadsState.get().active || runAnythingOpen.get()) return;
  runAnythingOpen.set(true);
}

function closeRunAnything(): void {
  runAnythingOpen.set(false);
}

function historyKey(): string {
  return HISTORY_KEY + (windowState.get().context.projectId ?? "global");
}

function loadHistory(): string[] {
  return readHistory(browserStorage()?.getItem(historyKey()) ?? null);
}

function saveHistory(list: readonly string[]): void {
  const storage = browserStorage();
  if (!storage) return;
  if (list.length === 0) storage.removeItem(historyKey());
  else storage.setItem(historyKey(), JSON.stringify(list));
}

type Row = { kind: "history"; line: string } | { kind: "config"; config: RunConfig };
type Section = { title: string; rows: Row[] };

function runCommandLine(line: string): void {
  const root = runConfigs.get().roots[0];
  if (!root || line.trim() === "") return;
  saveHistory(pushHistory(loadHistory(), line));
  const config = commandConfig(line, root);
  makeTemporary(config);
  void startConfig(config);
}

export function RunAnything() {
  const open = useStore(runAnythingOpen);
  const configs = useStore(runConfigs);
  const [query, setQuery] = useState("");
  const [history, setHistory] = useState<string[]>([]);
  const [selected, setSelected] = useState(-1);
  const input = useRef<HTMLInputElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  // The field's own undo; a new text shows the rows from the top.
  const undo = useFieldHistory(
    query,
    (q) => {
      setQuery(q);
      setSelected(-1);
    },
    () => input.current,
  );
  // Closed any way, it gives the focus back to where it was, the editor's caret kept.
  useFocusLayer(popup, open);
  useEffect(() => {
    if (!open) return;
    undo.clear();
    setQuery("");
    setSelected(-1);
    setHistory(loadHistory());
    input.current?.focus();
    // On the press, before the mouse's own default would drop the focus given back.
    const outside = (e: PointerEvent) => {
      if (popup.current && !popup.current.contains(e.target as Node)) closeRunAnything();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- on opening only; the field's history lives as long as the popup
  }, [open]);
  if (!open) return null;

  const sections: Section[] = [];
  const recent = history.filter((h) => fuzzyMatches(h, query)).slice(0, 8);
  if (recent.length > 0)
    sections.push({ title: text("runAnything.recent"), rows: recent.map((line) => ({ kind: "history", line })) });
  const byKind = new Map<string, RunConfig[]>();
  for (const c of configs.configs) {
    if (c.id.startsWith("runAnything:") || !fuzzyMatches(c.name, query)) continue;
    byKind.set(c.kind, [...(byKind.get(c.kind) ?? []), c]);
  }
  for (const [kind, list] of byKind)
    sections.push({ title: kindLabel(kind), rows: list.map((config) => ({ kind: "config", config })) });
  const rows = sections.flatMap((s) => s.rows);
  const rowText = (r: Row) => (r.kind === "history" ? r.line : r.config.name);

  const runRow = (r: Row) => {
    closeRunAnything();
    if (r.kind === "history") runCommandLine(r.line);
    else void startConfig(r.config);
  };
  const onKeyDown = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      if (rows.length > 0) setSelected((s) => (s + 1) % rows.length);
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      if (rows.length > 0) setSelected((s) => (s <= 0 ? rows.length - 1 : s - 1));
    } else if (e.key === "Tab") {
      e.preventDefault();
      const r = rows[selected] ?? rows[0];
      if (r) undo.replace(rowText(r));
    } else if (e.key === "Enter") {
      e.preventDefault();
      const r = rows[selected];
      if (r) runRow(r);
      else if (query.trim() !== "") {
        closeRunAnything();
        runCommandLine(query);
      }
    } else if (e.key === "Escape") {
      e.preventDefault();
      closeRunAnything();
    }
  };

  let index = 0;
  return (
    <div className="ra-popup tk-popup" ref={popup} role="dialog" aria-label={text("runAnything.title")}>
      <div className="ra-header">
        <span className="ra-title">{text("runAnything.title")}</span>
        {history.length > 0 && (
          <button
            type="button"
            className="tk-link ra-clear"
            onClick={() => {
              saveHistory([]);
              setHistory([]);
              input.current?.focus();
            }}
          >
            {text("runAnything.clearHistory")}
          </button>
        )}
      </div>
      <input
        ref={input}
        className="tk-input ra-input"
        aria-label={text("runAnything.commandLine")}
        placeholder={text("runAnything.placeholder")}
        value={query}
        onBeforeInput={undo.onBeforeInput}
        onChange={undo.onChange}
        onKeyDown={(e) => {
          undo.onKeyDown(e);
          if (!e.defaultPrevented) onKeyDown(e);
        }}
      />
      <div className="ra-rows" role="listbox" aria-label={text("runAnything.entries")}>
        {rows.length === 0 && (
          <div className="ra-empty">
            {query.trim() !== "" ? text("runAnything.emptyLine") : text("runAnything.emptyNothing")}
          </div>
        )}
        {sections.map((s) => (
          <div key={s.title} role="group" aria-label={s.title}>
            <div className="ra-section">{s.title}</div>
            {s.rows.map((r) => {
              const i = index++;
              return (
                <div
                  key={r.kind === "history" ? `h:${r.line}` : `c:${r.config.id}`}
                  role="option"
                  aria-selected={i === selected}
                  className={`ra-row${i === selected ? " is-selected" : ""}`}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => runRow(r)}
                >
                  {rowText(r)}
                </div>
              );
            })}
          </div>
        ))}
      </div>
      <div className="ra-hint">{text("runAnything.hint")}</div>
    </div>
  );
}
