// The stash tab, the shelf tab, and the combined tab that shows both (stashes above, the shelf below).
import { useEffect, useMemo, useState, type MouseEvent, type ReactElement } from "react";
import { Alert, Button, ContextMenu, Empty, TreeRow, type MenuEntry } from "../../components";
import { text, useCurrentLanguage } from "../../i18n";
import { useStore } from "../../state";
import { plural } from "../changes/actions";
import { commitState, KIND_COLOUR, KIND_TEXT_KEY, vcsState, type DisplayKind } from "../state";
import type { ShelfEntry } from "./api";
import { lineCounts, stashDisplay, stashTooltip } from "./model";
import { openShelveDialog } from "./open";
import { nodeOf, SEP } from "./selection";
import {
  copyShelfPatch,
  importPatches,
  loadShelves,
  loadStashes,
  shelfDialog,
  shelfList,
  stashKey,
  stashList,
  applyStash,
  type StashItem,
} from "./store";
import "./shelf.css";

const when = (ms: number) => new Date(ms).toLocaleString(undefined, { hour12: false });

type Menu = { at: { x: number; y: number }; items: MenuEntry[] };

// What a list tab shows while it has nothing to list: its read error, "Loading…" or its empty text.
function listPlaceholder(
  list: { error: string | null; loaded: boolean },
  count: number,
  empty: string,
): ReactElement | null {
  if (list.error)
    return (
      <Alert tone="error" selectable>
        {list.error}
      </Alert>
    );
  if (!list.loaded) return <Empty panel>{text("vcs.loading")}</Empty>;
  return count === 0 ? <Empty panel>{empty}</Empty> : null;
}
export function StashView() {
  useCurrentLanguage();
  const list = useStore(stashList);
  const vcs = useStore(vcsState);
  const [selected, setSelected] = useState<string | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  useEffect(() => {
    void loadStashes();
  }, []);
  const several = vcs.roots.length > 1;
  const current = list.items.find((i) => stashKey(i) === selected) ?? list.items[0] ?? null;
  const apply = (item: StashItem | null, pop: boolean) => item && void applyStash(item, pop, false);
  const drop = (item: StashItem | null) => item && shelfDialog.set({ kind: "dropStash", item });
  const onMenu = (e: MouseEvent, item: StashItem) => {
    e.preventDefault();
    setSelected(stashKey(item));
    setMenu({
      at: { x: e.clientX, y: e.clientY },
      items: [
        { label: text("vcs.stash.applyMenu"), action: () => apply(item, false) },
        { label: text("vcs.stash.popMenu"), action: () => apply(item, true) },
        {
          label: text("vcs.stash.unstashMenu"),
          action: () => shelfDialog.set({ kind: "unstash", repo: item.repo, index: item.stash.index }),
        },
        { separator: true },
        { label: text("vcs.stash.dropMenu"), action: () => drop(item), danger: true },
      ],
    });
  };
  let body = listPlaceholder(list, list.items.length, text("vcs.stash.none"));
  if (!body)
    body = (
      <div className="vcs-stash-list" role="tree" aria-label={text("vcs.stash.list")}>
        {list.items.map((item) => {
          const shown = stashDisplay(item.stash.message);
          const tip = stashTooltip(item.stash.index, item.stash.message, several ? item.repo : null);
          return (
            <TreeRow
              key={stashKey(item)}
              level={1}
              label={<span title={tip}>{shown.text}</span>}
              description={when(item.stash.timeMs)}
              detail={shown.branch ?? undefined}
              data-tooltip={tip}
              selected={current !== null && stashKey(current) === stashKey(item)}
              onClick={() => setSelected(stashKey(item))}
              onDoubleClick={() => apply(item, false)}
              onContextMenu={(e) => onMenu(e, item)}
            />
          );
        })}
      </div>
    );
  return (
    <div className="vcs-stash-view">
      <div className="vcs-shelf-toolbar" role="toolbar" aria-label={text("vcs.stash.stashes")}>
        <Button size="sm" variant="ghost" onClick={() => shelfDialog.set({ kind: "stash" })}>
          {text("vcs.stash.stashButton")}
        </Button>
        <Button size="sm" variant="ghost" disabled={!current} onClick={() => apply(current, false)}>
          {text("vcs.stash.applyButton")}
        </Button>
        <Button size="sm" variant="ghost" disabled={!current} onClick={() => apply(current, true)}>
          {text("vcs.stash.popButton")}
        </Button>
        <Button size="sm" variant="ghost" disabled={!current} onClick={() => drop(current)}>
          {text("vcs.stash.dropButton")}
        </Button>
      </div>
      {body}
      {menu && <ContextMenu at={menu.at} items={menu.items} onClose={() => setMenu(null)} />}
    </div>
  );
}

function splitPath(path: string): { name: string; dir: string } {
  const at = path.lastIndexOf("/");
  return at < 0 ? { name: path, dir: "" } : { name: path.slice(at + 1), dir: path.slice(0, at) };
}

export function ShelfView() {
  useCurrentLanguage();
  const list = useStore(shelfList);
  const selected = useStore(commitState).selectedShelf;
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const [menu, setMenu] = useState<Menu | null>(null);
  useEffect(() => {
    void loadShelves();
  }, []);
  const select = (id: string | null) => commitState.update((s) => ({ ...s, selectedShelf: id }));
  const node = nodeOf(list.entries, selected);
  const counts = useMemo(() => {
    const out: Record<string, string> = {};
    for (const [id, diff] of Object.entries(list.diffs)) {
      for (const d of diff as { path?: unknown; patch?: unknown }[]) {
        if (typeof d?.path === "string" && typeof d.patch === "string") {
          const c = lineCounts(d.patch);
          out[id + SEP + d.path] = `+${c.added} −${c.removed}`;
        }
      }
    }
    return out;
  }, [list.diffs]);
  const unshelve = (n: { entry: ShelfEntry; path?: string } | null) =>
    n && shelfDialog.set({ kind: "unshelve", entry: n.entry, path: n.path });
  const remove = (n: { entry: ShelfEntry; path?: string } | null) =>
    n && shelfDialog.set({ kind: "deleteShelf", entry: n.entry, path: n.path });
  const onMenu = (e: MouseEvent, id: string) => {
    e.preventDefault();
    select(id);
    const n = nodeOf(list.entries, id);
    if (!n) return;
    const items: MenuEntry[] = [
      { label: text("vcs.shelf.unshelve"), action: () => unshelve(n) },
      {
        label: text("vcs.shelf.createPatch"),
        action: () => shelfDialog.set({ kind: "createPatch", origin: { from: "shelf", id: n.entry.id, path: n.path } }),
      },
      { label: text("vcs.shelf.copyPatch"), action: () => void copyShelfPatch(n.entry, n.path) },
      { label: text("vcs.shelf.import"), action: () => void importPatches() },
      { separator: true },
    ];
    if (n.path === undefined)
      items.push({
        label: text("vcs.shelf.rename"),
        action: () => shelfDialog.set({ kind: "renameShelf", entry: n.entry }),
      });
    items.push({ label: text("vcs.shelf.deleteEllipsis"), action: () => remove(n), danger: true });
    setMenu({ at: { x: e.clientX, y: e.clientY }, items });
  };
  const toggle = (id: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  let body = listPlaceholder(list, list.entries.length, text("vcs.shelf.none"));
  if (!body)
    body = (
      <div className="vcs-shelf-tree" role="tree" aria-label={text("vcs.shelf.shelved")}>
        {list.entries.map((entry) => {
          const open = !collapsed.has(entry.id);
          return [
            <TreeRow
              key={entry.id}
              level={1}
              label={entry.name}
              description={`${plural("vcs.files.one", "vcs.files.other", entry.files.length)} · ${when(entry.timeMs)}`}
              expandable={entry.files.length > 0}
              expanded={open}
              onToggle={() => toggle(entry.id)}
              selected={selected === entry.id}
              onClick={() => select(entry.id)}
              onDoubleClick={() => unshelve({ entry })}
              onContextMenu={(e) => onMenu(e, entry.id)}
            />,
            ...(open
              ? entry.files.map((f) => {
                  const id = entry.id + SEP + f.path;
                  const { name, dir } = splitPath(f.path);
                  const kind = f.kind as DisplayKind;
                  const kindText = KIND_TEXT_KEY[kind] ? text(KIND_TEXT_KEY[kind]) : f.kind;
                  return (
                    <TreeRow
                      key={id}
                      level={2}
                      label={
                        <span style={{ color: KIND_COLOUR[kind] }} title={kindText}>
                          {name}
                        </span>
                      }
                      detail={dir || undefined}
                      marks={counts[id] ? <span className="vcs-shelf-counts">{counts[id]}</span> : undefined}
                      selected={selected === id}
                      onClick={() => select(id)}
                      onDoubleClick={() => unshelve({ entry, path: f.path })}
                      onContextMenu={(e) => onMenu(e, id)}
                    />
                  );
                })
              : []),
          ];
        })}
      </div>
    );
  return (
    <div className="vcs-shelf-view">
      <div className="vcs-shelf-toolbar" role="toolbar" aria-label={text("vcs.shelf.shelved")}>
        <Button size="sm" variant="ghost" onClick={() => void loadShelves()}>
          {text("vcs.shelf.refresh")}
        </Button>
        <Button size="sm" variant="ghost" onClick={() => openShelveDialog()}>
          {text("vcs.shelf.shelveButton")}
        </Button>
        <Button size="sm" variant="ghost" disabled={!node} onClick={() => unshelve(node)}>
          {text("vcs.shelf.unshelve")}
        </Button>
        <Button size="sm" variant="ghost" disabled={!node} onClick={() => remove(node)}>
          {text("vcs.shelf.delete")}
        </Button>
      </div>
      {body}
      {menu && <ContextMenu at={menu.at} items={menu.items} onClose={() => setMenu(null)} />}
    </div>
  );
}

export function StashesAndShelves() {
  return (
    <div className="vcs-stashes-shelves">
      <StashView />
      <ShelfView />
    </div>
  );
}

// The tabs' counts: the stashes of all roots and the shelves.
export function useShelfCounts(): { stashes: number; shelves: number } {
  const stashes = useStore(stashList).items.length;
  const shelves = useStore(shelfList).entries.length;
  return { stashes, shelves };
}
