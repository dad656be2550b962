// The find bar over the active tab: searches the active pane as it is typed in, steps through the
// matches, and selects the current one.
import { useEffect, useRef, useState } from "react";
import { cx, IconButton } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { counterText, findMatches, type Match } from "./find";
import { findState, paneOf, tabsState } from "./store";

function activePane() {
  const model = tabsState.get();
  const tab = model.tabs.find((t) => t.id === model.activeTab);
  return tab ? paneOf(tab.activePane) : undefined;
}

function linesOf(): string[] {
  const pane = activePane();
  if (!pane) return [];
  const buffer = pane.term.buffer.active;
  const lines: string[] = [];
  for (let i = 0; i < buffer.length; i++) lines.push(buffer.getLine(i)?.translateToString(true) ?? "");
  return lines;
}

export function FindBar() {
  const find = useStore(findState);
  const field = useRef<HTMLInputElement>(null);
  const [matches, setMatches] = useState<Match[]>([]);
  const [current, setCurrent] = useState<number | null>(null);
  useEffect(() => {
    if (!find.open) return;
    field.current?.focus();
    field.current?.select();
  }, [find.open, find.seq]);
  const { open, query, caseSensitive, regex, wholeWord } = find;
  useEffect(() => {
    if (!open) return;
    const found = findMatches(linesOf(), query, { caseSensitive, regex, wholeWord });
    setMatches(found);
    setCurrent(null);
    activePane()?.term.clearSelection();
  }, [open, query, caseSensitive, regex, wholeWord]);
  // Every match is marked while the bar is open, the current one apart.
  useEffect(() => {
    const pane = activePane();
    if (!find.open || !pane) return;
    pane.highlight(matches, current);
    return () => pane.clearHighlights();
  }, [find.open, matches, current]);
  if (!find.open) return null;
  const go = (step: 1 | -1) => {
    if (matches.length === 0) return;
    const next =
      current === null ? (step === 1 ? 0 : matches.length - 1) : (current + step + matches.length) % matches.length;
    setCurrent(next);
    const m = matches[next];
    const pane = activePane();
    pane?.term.select(m.col, m.row, m.length);
    pane?.term.scrollToLine(Math.max(0, m.row - Math.floor(pane.term.rows / 2)));
  };
  const close = () => {
    findState.update((f) => ({ ...f, open: false }));
    const pane = activePane();
    pane?.term.clearSelection();
    pane?.focus();
  };
  const toggle = (key: "caseSensitive" | "regex" | "wholeWord") => findState.update((f) => ({ ...f, [key]: !f[key] }));
  const none = text("term.find.noResults");
  return (
    <div className="terminal-find" role="search">
      <input
        ref={field}
        className={cx("tk-input", find.query && matches.length === 0 && "is-invalid")}
        aria-label={text("term.find.field")}
        aria-invalid={!!find.query && matches.length === 0}
        value={find.query}
        onChange={(e) => findState.update((f) => ({ ...f, query: e.target.value }))}
        onKeyDown={(e) => {
          const next = e.key === "Enter" || e.key === "F3" || (e.key.toLowerCase() === "g" && (e.ctrlKey || e.metaKey));
          if (next) {
            e.preventDefault();
            go(e.shiftKey ? -1 : 1);
          } else if (e.metaKey && e.key.toLowerCase() === "f") {
            e.preventDefault();
            field.current?.select();
          } else if (e.key === "Escape") {
            e.preventDefault();
            close();
          } else if (e.altKey && ["c", "w", "x"].includes(e.key.toLowerCase())) {
            e.preventDefault();
            toggle(
              ({ c: "caseSensitive", w: "wholeWord", x: "regex" } as const)[e.key.toLowerCase() as "c" | "w" | "x"],
            );
          }
        }}
      />
      {find.query && (
        <IconButton
          icon="close"
          size="sm"
          label={text("term.find.clear")}
          onClick={() => {
            findState.update((f) => ({ ...f, query: "" }));
            field.current?.focus();
          }}
        />
      )}
      <span className="terminal-find-count">{find.query ? counterText(current, matches.length, none) : ""}</span>
      <IconButton icon="chevron" rotate={180} size="sm" label={text("term.find.previous")} onClick={() => go(-1)} />
      <IconButton icon="chevron" size="sm" label={text("term.find.next")} onClick={() => go(1)} />
      {(
        [
          ["caseSensitive", "term.find.matchCase", "Cc"],
          ["wholeWord", "term.find.words", "W"],
          ["regex", "term.find.regex", ".*"],
        ] as const
      ).map(([key, label, mark]) => (
        <button
          key={key}
          type="button"
          className={cx("terminal-find-toggle", find[key] && "is-on")}
          aria-pressed={find[key]}
          aria-label={text(label)}
          onClick={() => toggle(key)}
        >
          {mark}
        </button>
      ))}
      <IconButton icon="close" size="sm" label={text("term.find.close")} onClick={close} />
    </div>
  );
}
