// "Add New Configuration": the types, searched by label or group, picked by click or Enter.
import { useState } from "react";
import { Dialog, SearchBox } from "../components";
import { text } from "../i18n";
import { runConfigTypes, type RunConfigType } from "./types";

function pickerEntries(query: string): { heading?: string; type?: RunConfigType }[] {
  const q = query.trim().toLowerCase();
  const matching = runConfigTypes().filter(
    (t) => q === "" || t.label.toLowerCase().includes(q) || (t.group ?? "").toLowerCase().includes(q),
  );
  const out: { heading?: string; type?: RunConfigType }[] = matching.filter((t) => !t.group).map((type) => ({ type }));
  const groups = [...new Set(matching.filter((t) => t.group).map((t) => t.group!))].sort();
  for (const g of groups) {
    out.push({ heading: g });
    for (const type of matching.filter((t) => t.group === g)) out.push({ type });
  }
  return out;
}

export function TypePicker({ onPick, onClose }: { onPick: (type: RunConfigType) => void; onClose: () => void }) {
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const entries = pickerEntries(query);
  const types = entries.filter((e) => e.type).map((e) => e.type!);
  const at = Math.min(active, types.length - 1);
  return (
    <Dialog title={text("run.edit.addNew")} onClose={onClose} className="run-picker">
      <SearchBox
        value={query}
        label={text("run.add.searchLabel")}
        placeholder={text("run.add.search")}
        autoFocus
        onChange={(v) => {
          setQuery(v);
          setActive(0);
        }}
        onKeyDown={(e) => {
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            const step = e.key === "ArrowDown" ? 1 : -1;
            setActive(Math.max(0, Math.min(types.length - 1, at + step)));
          } else if (e.key === "Enter" && types[at]) {
            e.preventDefault();
            onPick(types[at]);
          }
        }}
      />
      <div role="listbox" aria-label={text("run.add.list")} className="run-list">
        {types.length === 0 && <p className="run-note">{text("run.popup.nothing")}</p>}
        {entries.map((e) =>
          e.heading ? (
            <div key={`h-${e.heading}`} className="run-heading" role="presentation">
              {e.heading}
            </div>
          ) : (
            <div
              key={e.type!.id}
              role="option"
              aria-selected={types[at] === e.type}
              className="run-option"
              title={e.type!.description}
              onClick={() => onPick(e.type!)}
            >
              {e.type!.label}
            </div>
          ),
        )}
      </div>
    </Dialog>
  );
}
