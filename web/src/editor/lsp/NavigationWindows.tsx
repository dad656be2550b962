// The windows of navigation: Find Usages (tabs of searches, entries grouped by file, with access
// filters, a preview and moves between entries). Go to Symbol is the goto area's dialog.
import { useState } from "react";
import { useRead } from "../../floor/useLoad";
import { Button, Checkbox, Tabs } from "../../components";
import { text } from "../../i18n";
import { Store, useStore } from "../../state";
import { accessFilter, passesAccess, previewShown } from "../navigation/access";
import { markActiveResults } from "../navigation/occurrences";
import { isVirtualPath } from "../virtual";
import {
  closeUsageTab,
  linesOf,
  openTarget,
  targetName,
  usageTabs,
  type UsageEntry,
  type UsagesKind,
  type UsagesTab,
} from "./navigation";

// A file's group goes by its path in the root, a virtual document's by its display name.
const groupName = (path: string) => (isVirtualPath(path) ? targetName({ path }) : path);

function groupByFile(entries: readonly UsageEntry[]): { path: string; entries: UsageEntry[] }[] {
  const groups = new Map<string, UsageEntry[]>();
  for (const e of entries) {
    const key = e.target.path;
    groups.set(key, [...(groups.get(key) ?? []), e]);
  }
  return [...groups].map(([path, list]) => ({ path, entries: list }));
}

const TAB_TITLE: Record<UsagesKind, string> = {
  usages: "editor.usages.tab.usages",
  declaration: "editor.usages.tab.declaration",
  implementation: "editor.usages.tab.implementation",
  type: "editor.usages.tab.type",
};
const HEADER: Record<UsagesKind, string> = {
  usages: "editor.navigation.locations.usages",
  declaration: "editor.navigation.locations.declaration",
  implementation: "editor.navigation.locations.implementation",
  type: "editor.navigation.locations.type",
};

// Per tab: the selected entry, the collapsed files and the excluded entries.
interface TabView {
  selected: string | null;
  collapsed: ReadonlySet<string>;
  excluded: ReadonlySet<string>;
}
const tabViews = new Store<Record<number, TabView>>({});
const EMPTY_VIEW: TabView = { selected: null, collapsed: new Set(), excluded: new Set() };
const entryKey = (e: UsageEntry) => `${e.target.root}\u0000${e.target.path}\u0000${e.target.line}\u0000${e.target.col}`;

function updateView(id: number, change: (v: TabView) => TabView): void {
  tabViews.update((all) => ({ ...all, [id]: change(all[id] ?? EMPTY_VIEW) }));
}

// The next or previous shown entry across files, expanding collapsed ones and skipping excluded ones.
/** @testOnly */
export function stepEntry(
  order: readonly UsageEntry[],
  excluded: ReadonlySet<string>,
  from: string | null,
  step: 1 | -1,
): UsageEntry | null {
  const shown = order.filter((e) => !excluded.has(entryKey(e)));
  if (shown.length === 0) return null;
  const at = shown.findIndex((e) => entryKey(e) === from);
  if (at < 0) return step === 1 ? shown[0] : shown[shown.length - 1];
  return shown[(at + step + shown.length) % shown.length];
}

// The tab shown: the selected one, else the newest.
const shownTab = (s: { tabs: UsagesTab[]; selected: number | null }) =>
  s.tabs.find((t) => t.id === s.selected) ?? s.tabs[s.tabs.length - 1];

// The entries of a tab in the order the window shows them (the access filters applied).
const shownOrder = (tab: UsagesTab) =>
  groupByFile(tab.entries.filter((e) => passesAccess(accessFilter.get(), e))).flatMap((g) => g.entries);

function selectEntry(tab: UsagesTab, e: UsageEntry | null, andOpen = false): boolean {
  if (!e) return false;
  updateView(tab.id, (v) => {
    const collapsed = new Set(v.collapsed);
    collapsed.delete(e.target.path);
    return { ...v, selected: entryKey(e), collapsed };
  });
  if (andOpen) openTarget(tab.threadId, e.target);
  return true;
}

// Previous/Next Occurrence in the shown tab: the entry beside the selected one, opened.
export function stepUsages(direction: 1 | -1): boolean {
  const tab = shownTab(usageTabs.get());
  if (!tab || tab.loading) return false;
  const view = tabViews.get()[tab.id] ?? EMPTY_VIEW;
  return selectEntry(tab, stepEntry(shownOrder(tab), view.excluded, view.selected, direction), true);
}

export function FindUsagesWindow() {
  const { tabs, selected } = useStore(usageTabs);
  const filter = useStore(accessFilter);
  const preview = useStore(previewShown);
  const views = useStore(tabViews);
  if (tabs.length === 0) return <p className="editor-usages">{text("editor.usages.none")}</p>;
  const tab = shownTab({ tabs, selected });
  const kind = tab.kind ?? "usages";
  const view = views[tab.id] ?? EMPTY_VIEW;
  const shown = tab.entries.filter((e) => passesAccess(filter, e));
  const groups = groupByFile(shown);
  const order = groups.flatMap((g) => g.entries);
  const count = (n: number) =>
    n === 1 ? text("editor.usages.count.one") : text("editor.usages.count.other", { count: String(n) });
  const header = text(HEADER[kind], { name: tab.name, count: count(tab.entries.length) });
  const chosen = order.find((e) => entryKey(e) === view.selected) ?? null;
  const open = (e: UsageEntry) => openTarget(tab.threadId, e.target);
  const select = (e: UsageEntry | null, andOpen = false) => void selectEntry(tab, e, andOpen);
  const step = (d: 1 | -1) => stepUsages(d);
  const pinned = (t: UsagesTab) => (t.pinned ? ` ${text("editor.usages.pinned")}` : "");
  return (
    <section
      className="editor-usages"
      aria-label={text("editor.usages.title")}
      onPointerDown={() => markActiveResults("usages")}
      onFocus={() => markActiveResults("usages")}
    >
      <div className="editor-problems-head">
        <Tabs
          label={text("editor.usages.tabs")}
          variant="bottom"
          tabs={tabs.map((t) => ({
            id: String(t.id),
            label: `${text(TAB_TITLE[t.kind ?? "usages"], { name: t.name })}${pinned(t)}`,
            closable: true,
            closeLabel: text("editor.usages.closeTab"),
          }))}
          selected={String(tab.id)}
          onSelect={(id) => usageTabs.update((s) => ({ ...s, selected: Number(id) }))}
          onClose={(id) => closeUsageTab(Number(id))}
        />
      </div>
      <div className="editor-problems-head" role="toolbar" aria-label={text("editor.usages.actions")}>
        <Button variant="link" disabled={!tab.rerun || tab.loading} onClick={() => tab.rerun?.()}>
          {text("editor.usages.rerun")}
        </Button>
        <Button variant="link" onClick={() => updateView(tab.id, (v) => ({ ...v, collapsed: new Set() }))}>
          {text("editor.usages.expandAll")}
        </Button>
        <Button
          variant="link"
          onClick={() => updateView(tab.id, (v) => ({ ...v, collapsed: new Set(groups.map((g) => g.path)) }))}
        >
          {text("editor.usages.collapseAll")}
        </Button>
        <Button
          variant="link"
          aria-pressed={tab.pinned}
          onClick={() =>
            usageTabs.update((s) => ({
              ...s,
              tabs: s.tabs.map((t) => (t.id === tab.id ? { ...t, pinned: !t.pinned } : t)),
            }))
          }
        >
          {text("editor.usages.pinTab")}
        </Button>
        <Button variant="link" onClick={() => step(-1)}>
          {text("editor.navigation.hierarchy.previous")}
        </Button>
        <Button variant="link" onClick={() => step(1)}>
          {text("editor.navigation.hierarchy.next")}
        </Button>
        <span role="group" aria-label={text("editor.usages.accessFilter")}>
          <Checkbox
            label={text("editor.usages.showRead")}
            checked={filter.read}
            onChange={(e) => accessFilter.set({ ...filter, read: e.target.checked })}
          />
          <Checkbox
            label={text("editor.usages.showWrite")}
            checked={filter.write}
            onChange={(e) => accessFilter.set({ ...filter, write: e.target.checked })}
          />
        </span>
        <Checkbox
          label={text("editor.usages.preview")}
          checked={preview}
          onChange={(e) => previewShown.set(e.target.checked)}
        />
      </div>
      {tab.loading ? (
        <p role="status">{text("editor.usages.searching", { name: tab.name })}</p>
      ) : tab.entries.length === 0 ? (
        <p>{text("editor.usages.noneOf", { name: tab.name })}</p>
      ) : (
        <div className="nav-usages-body">
          <div
            role="tree"
            aria-label={header}
            tabIndex={0}
            className="nav-usages-tree"
            onKeyDown={(k) => {
              if (k.key === "ArrowDown") select(stepEntry(order, new Set(), view.selected, 1));
              else if (k.key === "ArrowUp") select(stepEntry(order, new Set(), view.selected, -1));
              else if (k.key === "Enter" && chosen) open(chosen);
              else if (k.key === "Delete" && chosen)
                updateView(tab.id, (v) => {
                  const excluded = new Set(v.excluded);
                  if (excluded.has(entryKey(chosen))) excluded.delete(entryKey(chosen));
                  else excluded.add(entryKey(chosen));
                  return { ...v, excluded };
                });
              else return;
              k.preventDefault();
            }}
          >
            <div className="editor-problems-file">
              {header}
              {shown.length < tab.entries.length
                ? ` — ${text("editor.usages.shownOf", { shown: String(shown.length), count: String(tab.entries.length) })}`
                : ""}
            </div>
            {tab.note ? <p role="note">{tab.note}</p> : null}
            {tab.incomplete ? (
              <p role="note">
                {text("editor.navigation.locations.incomplete", {
                  reason: text(`editor.navigation.locations.incomplete.${tab.incomplete}`),
                })}
              </p>
            ) : null}
            {shown.length === 0 ? <p>{text("editor.usages.noneMatchAccess")}</p> : null}
            {groups.map((g) => {
              const collapsed = view.collapsed.has(g.path);
              return (
                <div key={g.path} role="group" aria-label={groupName(g.path)}>
                  <div
                    role="treeitem"
                    aria-selected={false}
                    aria-expanded={!collapsed}
                    className="editor-problems-file"
                    onClick={() =>
                      updateView(tab.id, (v) => {
                        const c = new Set(v.collapsed);
                        if (c.has(g.path)) c.delete(g.path);
                        else c.add(g.path);
                        return { ...v, collapsed: c };
                      })
                    }
                  >
                    {collapsed ? "▸" : "▾"} {groupName(g.path)} ({g.entries.length})
                  </div>
                  {!collapsed &&
                    g.entries.map((e) => (
                      <UsageRow
                        key={entryKey(e)}
                        entry={e}
                        selected={entryKey(e) === view.selected}
                        excluded={view.excluded.has(entryKey(e))}
                        onSelect={() => select(e)}
                        onOpen={() => open(e)}
                      />
                    ))}
                </div>
              );
            })}
          </div>
          {preview ? <UsagePreview threadId={tab.threadId} entry={chosen} /> : null}
        </div>
      )}
    </section>
  );
}

function UsageRow(props: {
  entry: UsageEntry;
  selected: boolean;
  excluded: boolean;
  onSelect: () => void;
  onOpen: () => void;
}) {
  const { entry, selected, excluded } = props;
  return (
    <div
      role="treeitem"
      aria-selected={selected}
      data-access={entry.access ?? "read"}
      className={`editor-problems-row${excluded ? " nav-usage-excluded" : ""}`}
      onClick={props.onSelect}
      onDoubleClick={props.onOpen}
    >
      <span className="editor-problems-pos">{entry.target.line + 1}</span> {entry.text}
    </div>
  );
}

// The lines around the selected usage, its own marked.
function UsagePreview({ threadId, entry }: { threadId: string; entry: UsageEntry | null }) {
  const [lines, setLines] = useState<string[] | null>(null);
  useRead(
    () => {
      setLines(null);
      return entry ? linesOf(threadId, entry.target.root, entry.target.path) : null;
    },
    setLines,
    () => {},
    [threadId, entry],
  );
  const from = entry ? Math.max(0, entry.target.line - 3) : 0;
  return (
    <div role="region" aria-label={text("editor.usages.preview")} className="nav-usages-preview">
      {!entry || !lines ? (
        <p>{text("editor.usages.noPreview")}</p>
      ) : (
        <>
          <Button variant="link" onClick={() => openTarget(threadId, entry.target)}>
            {text("editor.usages.previewSource")}
          </Button>
          <pre className="nav-preview-text">
            {lines.slice(from, entry.target.line + 4).map((l, i) => (
              <div
                key={i}
                className={from + i === entry.target.line ? "nav-preview-line is-usage" : "nav-preview-line"}
              >
                <span className="editor-problems-pos">{from + i + 1}</span> {l}
              </div>
            ))}
          </pre>
        </>
      )}
    </div>
  );
}
