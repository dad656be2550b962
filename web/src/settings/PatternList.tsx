// The settings pages' pattern list ("tk-set-glob"): a toolbar with Add, Remove and Edit over a list
// box of patterns, edited in place.
import { useRef, useState, type KeyboardEvent } from "react";
import { Button } from "../components";
import { text } from "../i18n";
import { committedPatterns } from "./patternList";

export function PatternList({
  label,
  patterns,
  onChange,
  placeholder,
}: {
  label: string;
  patterns: readonly string[];
  onChange: (next: string[]) => void;
  placeholder?: string;
}) {
  const [selected, setSelected] = useState<number | null>(null);
  // The row being edited (patterns.length for a new one) and its text.
  const [editing, setEditing] = useState<{ index: number; text: string } | null>(null);
  const box = useRef<HTMLUListElement>(null);
  // Escape ends the edit before the field loses the focus: that blur commits nothing.
  const cancelled = useRef(false);
  const start = (index: number, typed: string) => {
    cancelled.current = false;
    setEditing({ index, text: typed });
  };
  const edit = (index: number) => start(index, patterns[index] ?? "");
  const commit = () => {
    if (!editing || cancelled.current) return;
    const next = committedPatterns(patterns, editing.index, editing.text);
    setEditing(null);
    onChange(next);
    setSelected(next.length === 0 ? null : Math.min(editing.index, next.length - 1));
    box.current?.focus();
  };
  const remove = () => {
    if (selected === null) return;
    const next = patterns.filter((_, i) => i !== selected);
    onChange(next);
    setSelected(next.length === 0 ? null : Math.min(selected, next.length - 1));
  };
  const onKey = (e: KeyboardEvent) => {
    if (editing) return;
    const last = patterns.length - 1;
    if (e.key === "ArrowDown") setSelected((s) => (s === null ? 0 : Math.min(s + 1, last)));
    else if (e.key === "ArrowUp") setSelected((s) => (s === null ? last : Math.max(s - 1, 0)));
    else if ((e.key === "Enter" || e.key === "F2") && selected !== null) edit(selected);
    else if ((e.key === "Delete" || e.key === "Backspace") && selected !== null) remove();
    else return;
    e.preventDefault();
  };
  const field = (
    <input
      className="tk-input tk-set-glob-input"
      autoFocus
      aria-label={label}
      placeholder={placeholder ?? text("settings.form.pattern")}
      value={editing?.text ?? ""}
      onChange={(e) => setEditing((s) => s && { ...s, text: e.target.value })}
      onBlur={commit}
      onKeyDown={(e) => {
        e.stopPropagation();
        if (e.key === "Enter") commit();
        if (e.key === "Escape") {
          cancelled.current = true;
          setEditing(null);
          box.current?.focus();
        }
      }}
    />
  );
  const rows = editing && editing.index >= patterns.length ? [...patterns, ""] : patterns;
  return (
    <div className="tk-set-glob">
      <div role="toolbar" aria-label={label} className="tk-set-glob-tools">
        <Button size="sm" onClick={() => start(patterns.length, "")}>
          {text("settings.form.add")}
        </Button>
        <Button size="sm" disabled={selected === null} onClick={remove}>
          {text("settings.form.remove")}
        </Button>
        <Button size="sm" disabled={selected === null} onClick={() => selected !== null && edit(selected)}>
          {text("settings.form.edit")}
        </Button>
      </div>
      <ul ref={box} role="listbox" aria-label={label} tabIndex={0} className="tk-set-glob-list" onKeyDown={onKey}>
        {rows.length === 0 && <li className="tk-set-glob-empty">{text("settings.form.noPatterns")}</li>}
        {rows.map((p, i) => (
          <li
            key={`${i}:${p}`}
            role="option"
            aria-selected={selected === i}
            className="tk-set-glob-row"
            onClick={() => setSelected(i)}
            onDoubleClick={() => edit(i)}
          >
            {editing?.index === i ? field : p}
          </li>
        ))}
      </ul>
    </div>
  );
}
