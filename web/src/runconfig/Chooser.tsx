// "Run Configurations": the configurations by root and kind under a search, the save entry of a
// temporary selection, and "Edit Configurations…"; Up and Down skip the headings.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import { portalLayer, SearchBox, useFocusLayer } from "../components";
import { actionShortcut } from "../floor/actions";
import { text } from "../i18n";
import { Store, useStore } from "../state";
import { shownConfigs } from "./editorModel";
import { commandLineText, fuzzyMatches, rootName } from "./model";
import type { RunConfig } from "./record";
import { openEditor, runConfigs, saveTemporary, selectConfig, toggleChooser, type RunConfigStore } from "./store";
import { kindLabel } from "./types";
import { revealRow, useRowWindow } from "./windowed";

type ChooserEntry =
  | { kind: "heading"; key: string; label: string; level: number }
  | { kind: "save"; key: string; config: RunConfig }
  | { kind: "config"; key: string; config: RunConfig }
  | { kind: "edit"; key: string };

function chooserEntries(s: RunConfigStore, query: string): ChooserEntry[] {
  const out: ChooserEntry[] = [];
  const selected = s.configs.find((c) => c.id === s.selectedId);
  if (query === "" && selected && s.temporary.includes(selected.id))
    out.push({ kind: "save", key: "save", config: selected });
  const configs = shownConfigs(s).filter((c) => query === "" || fuzzyMatches(c.name, query));
  const several = s.roots.length > 1;
  for (const root of s.roots) {
    const mine = configs.filter((c) => c.root === root);
    if (mine.length === 0) continue;
    if (several) out.push({ kind: "heading", key: `root:${root}`, label: rootName(root), level: 0 });
    const kinds: string[] = [];
    for (const c of mine) if (!kinds.includes(c.kind)) kinds.push(c.kind);
    for (const kind of kinds) {
      out.push({ kind: "heading", key: `kind:${root}:${kind}`, label: kindLabel(kind), level: several ? 1 : 0 });
      for (const config of mine) if (config.kind === kind) out.push({ kind: "config", key: config.id, config });
    }
  }
  out.push({ kind: "edit", key: "edit" });
  return out;
}

function tags(s: RunConfigStore, c: RunConfig): string {
  const out: string[] = [];
  if (c.isTest) out.push(text("run.chooser.test"));
  if (!c.detected && !s.temporary.includes(c.id)) out.push(text("run.chooser.user"));
  if (s.temporary.includes(c.id)) out.push(text("run.chooser.temporary"));
  return out.join(" · ");
}

function choose(entry: ChooserEntry): void {
  toggleChooser(false);
  if (entry.kind === "config") selectConfig(entry.config.id);
  else if (entry.kind === "save") void saveTemporary(entry.config.id);
  else if (entry.kind === "edit") openEditor();
}

export function Chooser({ anchor }: { anchor: HTMLElement | null }) {
  const s = useStore(runConfigs);
  const [query, setQuery] = useState("");
  const entries = useMemo(() => chooserEntries(s, query), [s, query]);
  const choosable = entries.filter((e) => e.kind !== "heading");
  const [active, setActive] = useState<string | null>(null);
  const activeKey = choosable.some((e) => e.key === active)
    ? active
    : (choosable.find((e) => e.kind === "config" && e.config.id === s.selectedId) ?? choosable[0])?.key;
  const box = useRef<HTMLDivElement>(null);
  // Closed any way, it gives the focus back to where it was (the editor it was opened from).
  useFocusLayer(box);
  const [at, setAt] = useState({ x: 0, y: 0 });

  useLayoutEffect(() => {
    // Without the title bar's widget (off the toolbar), it opens under the title bar, centred.
    if (!anchor) return setAt({ x: Math.max(8, window.innerWidth / 2 - 210), y: 48 });
    const r = anchor.getBoundingClientRect();
    setAt({ x: Math.max(8, Math.min(r.left, window.innerWidth - 420)), y: r.bottom + 4 });
  }, [anchor]);
  useEffect(() => {
    const onDown = (e: PointerEvent) => {
      const target = e.target as Node;
      if (box.current?.contains(target) || anchor?.contains(target)) return;
      toggleChooser(false);
    };
    document.addEventListener("pointerdown", onDown);
    return () => document.removeEventListener("pointerdown", onDown);
  }, [anchor]);
  const list = useRef<HTMLDivElement>(null);
  const rows = useRowWindow(list, entries.length);
  useEffect(() => {
    revealRow(
      list.current,
      entries.findIndex((e) => e.key === activeKey),
    );
  }, [activeKey, entries]);

  const editChord = actionShortcut("run.editConfigs");
  return createPortal(
    <div
      ref={box}
      className="run-chooser"
      role="dialog"
      aria-label={text("run.chooser.label")}
      style={{ left: at.x, top: at.y }}
    >
      <SearchBox
        value={query}
        label={text("run.chooser.search")}
        placeholder={text("run.chooser.search")}
        autoFocus
        onChange={setQuery}
        onKeyDown={(e) => {
          const i = choosable.findIndex((c) => c.key === activeKey);
          if (e.key === "ArrowDown" || e.key === "ArrowUp") {
            e.preventDefault();
            const next = choosable[Math.max(0, Math.min(choosable.length - 1, i + (e.key === "ArrowDown" ? 1 : -1)))];
            if (next) setActive(next.key);
          } else if (e.key === "Enter" && choosable[i]) {
            e.preventDefault();
            choose(choosable[i]);
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            toggleChooser(false);
          }
        }}
      />
      <div
        ref={list}
        role="listbox"
        aria-label={text("run.chooser.list")}
        className="run-list"
        data-entries={entries.length}
      >
        <div style={{ height: rows.before }} aria-hidden="true" />
        {entries.slice(rows.start, rows.end).map((e) => {
          if (e.kind === "heading")
            return (
              <div key={e.key} role="presentation" className={`run-heading run-heading--${e.level}`}>
                {e.label}
              </div>
            );
          const label =
            e.kind === "save"
              ? text("run.chooser.save", { name: e.config.name })
              : e.kind === "edit"
                ? text("run.editConfigs")
                : e.config.name || text("run.config.unnamed");
          const tagText = e.kind === "config" ? tags(s, e.config) : "";
          return (
            <div
              key={e.key}
              data-key={e.key}
              role="option"
              aria-selected={e.key === activeKey}
              aria-current={e.kind === "config" && e.config.id === s.selectedId ? "true" : undefined}
              className="run-option"
              data-tooltip={e.kind === "config" ? commandLineText(e.config) || undefined : undefined}
              onPointerMove={() => setActive(e.key)}
              onClick={() => choose(e)}
            >
              <span className="run-option-label">{label}</span>
              {tagText && <span className="run-tags">{tagText}</span>}
              {e.kind === "edit" && editChord && <span className="run-tags">{editChord}</span>}
            </div>
          );
        })}
        <div style={{ height: rows.after }} aria-hidden="true" />
      </div>
    </div>,
    portalLayer(),
  );
}

// The run widgets drawn now: with none (the widget is off the toolbar), the chooser opens on its own.
export const runWidgetsShown = new Store(0);

export function ChooserWithoutWidget() {
  const open = useStore(runConfigs).chooserOpen;
  const widgets = useStore(runWidgetsShown);
  return open && widgets === 0 ? <Chooser anchor={null} /> : null;
}
