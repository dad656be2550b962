// The editor area of the active thread, under the stage: its groups in their splits, each with its
// tab strip and the viewer of its active tab. Hidden while the thread has no open file.
import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import type React from "react";
import { EditorView } from "@codemirror/view";
import { ContextMenu, Icon, IconButton, type MenuEntry } from "../components";
import { editorOverlays } from "../floor/editorOverlays";
import { typeKeysInto } from "./edit/heldKeys";
import { copyText } from "../floor/notifications";
import { pause, useRead } from "../floor/useLoad";
import { text, useCurrentLanguage } from "../i18n";
import { docOutline } from "../ipc/documents";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { shownPath } from "../vcs/pathText";
import { fsProbe, type FileProbe } from "./api";
import {
  activateTab,
  areas,
  closeInGroup,
  dragTab,
  focusGroup,
  moveToOpposite,
  setArea,
  split,
  unsplitGroup,
  areaOf,
  revealFolder,
} from "./area";
import { areaSize, FULL_FROM, MIN_SHARE, setAreaShare, toggleFullHeight } from "./areaSize";
import { baseName } from "./prefs";
import { dropIndex, groups, keepOpen, keysToClose, setPinned, tabKey, type Group, type Node, type Tab } from "./layout";
import { documentManager, documentsOpened, threadPrefs } from "./manager";
import { caret, cursorMemory, slotOf } from "./slots";
import { type OutlineItem } from "./api";
import { activeEditor } from "./service";
import { useSettledValue } from "./settled";
import { Store } from "../state";
import { chooseViewer, type ViewerProps } from "./viewers";
import { mergeChoices } from "./diff/merges";
import { showFileHistory } from "./history/store";
import { isVirtualPath, virtualName } from "./virtual";
import { drawnOrder, tabLabel } from "./tabLabels";
import "./editor.css";

function TabMark({ threadId, tab }: { threadId: string; tab: Tab }) {
  useStore(documentsOpened);
  const model = documentManager(threadId, tab.root).get(tab.path);
  const [, redraw] = useState(0);
  useEffect(() => model?.meta.subscribe(() => redraw((n) => n + 1)), [model]);
  const meta = model?.getMeta();
  if (meta?.conflict)
    return (
      <span
        className="editor-tab-mark editor-tab-mark--conflict"
        title={text("editor.area.tab.conflict")}
        aria-label={text("editor.area.tab.conflict")}
      />
    );
  if (meta?.dirty)
    return (
      <span
        className="editor-tab-mark"
        title={text("editor.area.tab.dirty")}
        aria-label={text("editor.area.tab.dirty")}
      />
    );
  return null;
}

// The tab's name, with an asterisk while its document has unsaved changes when the settings ask.
function TabName({ threadId, tab, label, mark }: { threadId: string; tab: Tab; label: string; mark: boolean }) {
  useStore(documentsOpened);
  const model = documentManager(threadId, tab.root).get(tab.path);
  const [, redraw] = useState(0);
  useEffect(() => (mark ? model?.meta.subscribe(() => redraw((n) => n + 1)) : undefined), [model, mark]);
  const dirty = mark && (model?.getMeta().dirty ?? false);
  return (
    <span className="editor-tab-name">
      {dirty ? "*" : ""}
      {tab.pinned ? text("editor.area.tab.pinnedName", { name: label }) : label}
    </span>
  );
}

function tabMenu(threadId: string, group: Group, tab: Tab): MenuEntry[] {
  const key = tabKey(tab);
  const dirty = (t: Tab) => documentManager(threadId, t.root).get(t.path)?.getMeta().dirty ?? false;
  const close = (kind: Parameters<typeof keysToClose>[2]) => ({
    action: () => void closeInGroup(threadId, group.id, key, kind),
    disabled: keysToClose(group, key, kind, dirty).length === 0,
  });
  // A virtual document's path is its URI, and it has no local history.
  const virtual = isVirtualPath(tab.path);
  const full = virtual ? tab.path : `${tab.root.replace(/[/\\]+$/, "")}/${tab.path}`;
  const cursor = cursorMemory.get(`${threadId}\u0000${group.id}\u0000${key}`);
  return [
    { label: text("editor.tab.menu.close"), ...close("close") },
    { label: text("editor.tab.menu.closeOthers"), ...close("others") },
    { label: text("editor.tab.menu.closeLeft"), ...close("left") },
    { label: text("editor.tab.menu.closeRight"), ...close("right") },
    { label: text("editor.tab.menu.closeAll"), ...close("all") },
    { label: text("editor.tab.menu.closeUnmodified"), ...close("unmodified") },
    { separator: true },
    {
      label: text(tab.pinned ? "editor.tab.menu.unpin" : "editor.tab.menu.pin"),
      action: () => setArea(threadId, setPinned(areaOf(threadId), group.id, key, !tab.pinned)),
    },
    ...(tab.preview
      ? [
          {
            label: text("editor.tab.menu.keepOpen"),
            action: () => setArea(threadId, keepOpen(areaOf(threadId), group.id, key)),
          },
        ]
      : []),
    { separator: true },
    { label: text("editor.tab.menu.splitRight"), action: () => split(threadId, group.id, "row") },
    { label: text("editor.tab.menu.splitDown"), action: () => split(threadId, group.id, "column") },
    { label: text("editor.tab.menu.moveOpposite"), action: () => moveToOpposite(threadId, group.id, key) },
    { separator: true },
    { label: text("editor.tab.menu.copyPath"), action: () => copyText(full) },
    {
      label: text("editor.tab.menu.showHistory"),
      action: () => showFileHistory(threadId, tab.root, tab.path),
      disabled: virtual,
    },
    {
      label: text("editor.tab.menu.copyReference"),
      action: () => copyText(cursor ? `${tab.path}:${cursor.line + 1}` : tab.path),
    },
  ];
}

// The tab being dragged: drops are taken only from a strip of the same thread.
let dragged: { threadId: string; group: string; key: string } | null = null;
const TAB_DRAG = "application/x-tarnwick-tab";

// Whether the strip's tabs are wider than the strip, followed as either changes.
function useOverflow(strip: React.RefObject<HTMLElement | null>, count: number): boolean {
  const [over, setOver] = useState(false);
  useEffect(() => {
    const el = strip.current;
    if (!el) return;
    const check = () => setOver(el.scrollWidth > el.clientWidth + 1);
    check();
    if (typeof ResizeObserver === "undefined") return;
    const watch = new ResizeObserver(check);
    watch.observe(el);
    for (const child of el.children) watch.observe(child);
    return () => watch.disconnect();
  }, [strip, count]);
  return over;
}

function TabStrip({
  threadId,
  group,
  index,
  splitLayout,
}: {
  threadId: string;
  group: Group;
  index: number;
  splitLayout: boolean;
}) {
  const [menu, setMenu] = useState<{ at: { x: number; y: number }; tab: Tab } | null>(null);
  const [more, setMore] = useState<{ x: number; y: number } | null>(null);
  // Where a dragged tab would land: the index in the strip.
  const [dropAt, setDropAt] = useState<number | null>(null);
  const strip = useRef<HTMLDivElement>(null);
  const overflow = useOverflow(strip, group.tabs.length);
  const accepts = (e: React.DragEvent) => dragged?.threadId === threadId && e.dataTransfer.types.includes(TAB_DRAG);
  const overTab = (e: React.DragEvent, at: number) => {
    if (!accepts(e)) return;
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = "move";
    const r = e.currentTarget.getBoundingClientRect();
    setDropAt(dropIndex(at, e.clientX, r.left, r.width));
  };
  const drop = (e: React.DragEvent, index: number) => {
    const from = dragged;
    setDropAt(null);
    if (!from || !accepts(e)) return;
    e.preventDefault();
    e.stopPropagation();
    dragged = null;
    dragTab(threadId, from.group, from.key, group.id, index);
  };
  useEffect(() => {
    strip.current
      ?.querySelector<HTMLElement>('[aria-selected="true"]')
      ?.scrollIntoView?.({ block: "nearest", inline: "nearest" });
  }, [group.active]);

  const onKey = (e: KeyboardEvent, tab: Tab, at: number) => {
    const key = tabKey(tab);
    const move = (to: number) => {
      const next = group.tabs[(to + group.tabs.length) % group.tabs.length];
      if (!next) return;
      activateTab(threadId, group.id, tabKey(next));
      requestAnimationFrame(() => strip.current?.querySelector<HTMLElement>('[aria-selected="true"]')?.focus());
    };
    if (e.key === "Enter" || e.key === " ") activateTab(threadId, group.id, key);
    else if (e.key === "Delete") void closeInGroup(threadId, group.id, key, "close");
    else if (e.key === "ArrowRight") move(at + 1);
    else if (e.key === "ArrowLeft") move(at - 1);
    else if (e.key === "Home") move(0);
    else if (e.key === "End") move(group.tabs.length - 1);
    else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
      setMenu({ at: { x: r.left, y: r.bottom }, tab });
    } else return;
    e.preventDefault();
  };

  const prefs = useStore(threadPrefs(threadId)).tabs;
  const rows = prefs.multipleRows
    ? " editor-tabs--rows"
    : prefs.oneRowOverflow === "squeeze"
      ? " editor-tabs--squeeze"
      : "";
  const drawn = drawnOrder(group.tabs, prefs);
  const lastPinned = prefs.pinnedSeparateRow ? drawn.filter((d) => d.tab.pinned).length - 1 : -1;
  return (
    <div className="editor-tabs-bar">
      <div
        className={`editor-tabs${rows}${lastPinned >= 0 && lastPinned < drawn.length - 1 ? " editor-tabs--pinned-row" : ""}`}
        role="tablist"
        aria-label={text("editor.area.tabs")}
        ref={strip}
        onDragOver={(e) => {
          if (!accepts(e)) return;
          e.preventDefault();
          e.dataTransfer.dropEffect = "move";
          setDropAt(group.tabs.length);
        }}
        onDragLeave={(e) => {
          if (!e.currentTarget.contains(e.relatedTarget as globalThis.Node | null)) setDropAt(null);
        }}
        onDrop={(e) => drop(e, dropAt ?? group.tabs.length)}
      >
        {drawn.map(({ tab, at }, place) => {
          const key = tabKey(tab);
          const name = isVirtualPath(tab.path) ? virtualName(tab.path) : baseName(tab.path);
          const label = tabLabel(tab, group.tabs, prefs, name);
          const selected = key === group.active;
          const close = prefs.closeButton !== "none" && (
            <IconButton
              icon="close"
              size="sm"
              tabIndex={-1}
              label={text("editor.area.tab.close", { name: shownPath(name) })}
              onClick={(e) => {
                e.stopPropagation();
                void closeInGroup(threadId, group.id, key, "close");
              }}
            />
          );
          return [
            <div
              key={key}
              role="tab"
              aria-selected={selected}
              tabIndex={selected ? 0 : -1}
              title={prefs.showFullPathOnHover ? shownPath(tab.path) : undefined}
              className={`editor-tab${selected ? " editor-tab--active" : ""}${tab.preview ? " editor-tab--preview" : ""}${
                dropAt === at ? " editor-tab--drop-before" : ""
              }${dropAt === at + 1 && at === group.tabs.length - 1 ? " editor-tab--drop-after" : ""}`}
              data-pinned={tab.pinned ? "" : undefined}
              draggable
              onDragStart={(e) => {
                dragged = { threadId, group: group.id, key };
                e.dataTransfer.setData(TAB_DRAG, key);
                e.dataTransfer.setData("text/plain", tab.path);
                e.dataTransfer.effectAllowed = "move";
              }}
              onDragEnd={() => {
                dragged = null;
                setDropAt(null);
              }}
              onDragOver={(e) => overTab(e, at)}
              onDrop={(e) => {
                const r = e.currentTarget.getBoundingClientRect();
                drop(e, dropIndex(at, e.clientX, r.left, r.width));
              }}
              onClick={() => activateTab(threadId, group.id, key)}
              onAuxClick={(e: MouseEvent) => e.button === 1 && void closeInGroup(threadId, group.id, key, "close")}
              onDoubleClick={() => setArea(threadId, keepOpen(areaOf(threadId), group.id, key))}
              onContextMenu={(e) => {
                e.preventDefault();
                // A tab partly out of the strip scrolls in first (the press focused it), and a menu
                // closes on a scroll: it opens once the scroll is over.
                e.currentTarget.scrollIntoView({ block: "nearest", inline: "nearest" });
                const at = { x: e.clientX, y: e.clientY };
                requestAnimationFrame(() => requestAnimationFrame(() => setMenu({ at, tab })));
              }}
              onKeyDown={(e) => onKey(e, tab, at)}
            >
              {prefs.closeButton === "left" && close}
              {prefs.showFileIcon && <Icon name="file" small className="editor-tab-icon" />}
              <TabName threadId={threadId} tab={tab} label={label} mark={prefs.markModified} />
              <TabMark threadId={threadId} tab={tab} />
              {prefs.closeButton === "right" && close}
            </div>,
            // The pinned tabs end their own row.
            place === lastPinned && place < drawn.length - 1 ? (
              <span key="pinned-row-end" className="editor-tabs-row-end" aria-hidden="true" />
            ) : null,
          ];
        })}
      </div>
      {overflow && (
        <IconButton
          icon="chevron"
          rotate={90}
          size="sm"
          label={text("editor.area.overflow")}
          aria-haspopup="menu"
          aria-expanded={more !== null}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            setMore(more ? null : { x: r.left, y: r.bottom });
          }}
        />
      )}
      {splitLayout && (
        <IconButton
          icon="close"
          size="sm"
          label={text("editor.area.unsplit")}
          onClick={() => unsplitGroup(threadId, group.id)}
        />
      )}
      {menu && (
        <ContextMenu
          at={menu.at}
          label={text("editor.tab.menu.label", { name: baseName(menu.tab.path) })}
          items={tabMenu(threadId, group, menu.tab)}
          onClose={() => setMenu(null)}
        />
      )}
      {more && (
        <ContextMenu
          at={more}
          label={text("editor.area.overflow")}
          items={group.tabs.map((t) => ({
            label: t.path,
            action: () => activateTab(threadId, group.id, tabKey(t)),
          }))}
          onClose={() => setMore(null)}
        />
      )}
      <span className="editor-group-index" hidden>
        {index}
      </span>
    </div>
  );
}

// The tab's file is probed to choose its viewer; text needs no probe when asked for as text.
function ViewerHost({ threadId, group, tab }: { threadId: string; group: Group; tab: Tab }) {
  const [probe, setProbe] = useState<{ key: string; probe: FileProbe | null } | null>(null);
  const { root, path, asText } = tab;
  const key = tabKey(tab);
  // A merge view asked for or ended chooses the viewer again.
  useStore(mergeChoices);
  useRead(
    () => {
      // A virtual document is text the back end holds: no file to probe.
      if (asText || isVirtualPath(path)) {
        setProbe({ key, probe: null });
        return null;
      }
      return fsProbe(threadId, root, path);
    },
    (p) => setProbe({ key, probe: p }),
    // Without a probe the text viewer opens it, and says so if it cannot.
    () => setProbe({ key, probe: null }),
    [threadId, root, path, key, asText],
  );
  if (!probe || probe.key !== key) return null;
  const viewer = chooseViewer(tab.path, probe.probe, tab.asText === true);
  if (!viewer) return null;
  const props: ViewerProps = {
    threadId,
    root: tab.root,
    path: tab.path,
    probe: probe.probe,
    groupId: group.id,
    tabKey: key,
    active: true,
  };
  return <viewer.View key={`${viewer.id} ${key}`} {...props} />;
}

// Keys typed while the file just shown is still being read (the editor's text not there yet) are
// held by the group and given to its editor as it takes the focus, as keys through the editor's own
// key handling (Vim's normal mode moves by them): after Enter in Go to File, the next keys are not
// lost. Only while the focus has nowhere else to be.
function useHeldKeys(activeKey: string | null, focused: boolean) {
  const body = useRef<HTMLDivElement>(null);
  const typed = useRef<globalThis.KeyboardEvent[]>([]);
  useLayoutEffect(() => {
    typed.current = [];
    const at = document.activeElement;
    if (!focused || activeKey === null || (at && at !== document.body && at.isConnected)) return;
    body.current?.focus({ preventScroll: true });
  }, [activeKey, focused]);
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.target !== e.currentTarget || e.ctrlKey || e.metaKey || e.altKey || e.nativeEvent.isComposing) return;
    if (e.key !== "Backspace" && e.key !== "Enter" && [...e.key].length !== 1) return;
    typed.current.push(e.nativeEvent);
    e.preventDefault();
  };
  const onFocus = (e: React.FocusEvent<HTMLDivElement>) => {
    if (e.target === e.currentTarget || typed.current.length === 0) return;
    const keys = typed.current;
    typed.current = [];
    const editor = e.target.closest(".cm-editor");
    const view = editor instanceof HTMLElement ? EditorView.findFromDOM(editor) : null;
    if (view) typeKeysInto(view, keys);
  };
  const onBlur = (e: React.FocusEvent<HTMLDivElement>) => {
    if (!(e.relatedTarget instanceof Node) || !e.currentTarget.contains(e.relatedTarget)) typed.current = [];
  };
  return { ref: body, tabIndex: -1, onKeyDown, onFocus, onBlur };
}

function GroupView({
  threadId,
  group,
  index,
  splitLayout,
  focused,
}: {
  threadId: string;
  group: Group;
  index: number;
  splitLayout: boolean;
  focused: boolean;
}) {
  const tab = group.tabs.find((t) => tabKey(t) === group.active) ?? null;
  const placement = useStore(threadPrefs(threadId)).tabs.placement;
  const held = useHeldKeys(group.active ?? null, focused);
  return (
    <section
      className={`editor-group editor-group--tabs-${placement}${focused ? " editor-group--focused" : ""}`}
      aria-label={text("editor.area.group", { n: index + 1 })}
      onFocusCapture={() => focusGroup(threadId, group.id)}
      onMouseDown={() => focusGroup(threadId, group.id)}
    >
      <TabStrip threadId={threadId} group={group} index={index} splitLayout={splitLayout} />
      <div className="editor-group-body" {...held}>
        {tab ? (
          <ViewerHost threadId={threadId} group={group} tab={tab} />
        ) : (
          <div className="editor-viewer-message">{text("editor.area.empty")}</div>
        )}
      </div>
    </section>
  );
}

function NodeView({
  threadId,
  node,
  order,
  splitLayout,
  focus,
}: {
  threadId: string;
  node: Node;
  order: Group[];
  splitLayout: boolean;
  focus: string;
}) {
  if (node.kind === "group")
    return (
      <GroupView
        threadId={threadId}
        group={node}
        index={order.indexOf(node)}
        splitLayout={splitLayout}
        focused={node.id === focus}
      />
    );
  return (
    <div className={`editor-split editor-split--${node.direction}`}>
      <NodeView threadId={threadId} node={node.first} order={order} splitLayout={splitLayout} focus={focus} />
      <NodeView threadId={threadId} node={node.second} order={order} splitLayout={splitLayout} focus={focus} />
    </div>
  );
}

// The thread's header over the editor area, in the stage they share.
const HEADER_ABOVE = ".session-bar";

// The line between the session view and the editor area: dragged, it gives the area its share of
// the height (to the top: all of it); a double click or Enter gives it the whole height and back.
function AreaDivider({ area }: { area: React.RefObject<HTMLElement | null> }) {
  const size = useStore(areaSize);
  const shareAt = (clientY: number) => {
    const box = area.current?.parentElement?.getBoundingClientRect();
    if (!box || box.height <= 0) return null;
    return (box.bottom - clientY) / box.height;
  };
  // The highest the area's edge goes short of the whole height: below the thread's header, whose
  // buttons stay in reach.
  const highest = () => {
    const header = area.current?.parentElement?.querySelector(HEADER_ABOVE);
    return header ? shareAt(header.getBoundingClientRect().bottom) : null;
  };
  const clamped = (share: number) => {
    const most = highest();
    return most !== null && share < FULL_FROM && share > most ? most : share;
  };
  const startDrag = (e: React.PointerEvent) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const before = areaSize.get().share;
    const move = (m: PointerEvent) => {
      const share = shareAt(m.clientY);
      if (share !== null) setAreaShare(clamped(share), before);
    };
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const onKey = (e: KeyboardEvent) => {
    const step = 0.05;
    if (e.key === "ArrowUp") setAreaShare(size.full ? 1 : clamped(size.share + step));
    else if (e.key === "ArrowDown") setAreaShare(size.full ? 1 - step : clamped(size.share) - step);
    else if (e.key === "Home") setAreaShare(1);
    else if (e.key === "End") setAreaShare(MIN_SHARE);
    else if (e.key === "Enter") toggleFullHeight();
    else return;
    e.preventDefault();
  };
  return (
    <div
      className="editor-area-divider"
      role="separator"
      aria-orientation="horizontal"
      aria-label={text("editor.area.divider")}
      aria-valuemin={Math.round(MIN_SHARE * 100)}
      aria-valuemax={100}
      aria-valuenow={Math.round((size.full ? 1 : size.share) * 100)}
      tabIndex={0}
      onPointerDown={startDrag}
      onDoubleClick={toggleFullHeight}
      onKeyDown={onKey}
    />
  );
}

// The outline entries that hold a position, outermost first.
function enclosingSymbols(items: readonly OutlineItem[], at: { line: number; col: number }): OutlineItem[] {
  const before = (a: { line: number; col: number }, b: { line: number; col: number }) =>
    a.line < b.line || (a.line === b.line && a.col <= b.col);
  const inside = items.find((i) => before(i.range.start, at) && before(at, i.range.end));
  return inside ? [inside, ...enclosingSymbols(inside.children, at)] : [];
}

const NO_VERSION = new Store(0);
const OUTLINE_PAUSE_MS = 300;

// The navigation bar and the breadcrumbs ask for the outline of one document at the same pause:
// while a call for a text version is out, the others asking for that version take its answer. The
// back end is asked at the version it holds (`synced`), so it refuses rather than walk a tree the
// typing has already left.
const outlineCalls = new Map<number, { version: number; call: Promise<OutlineItem[]> }>();

function outlineAt(doc: number, version: number, synced: number): Promise<OutlineItem[]> {
  const out = outlineCalls.get(doc);
  if (out && out.version === version) return out.call;
  const call = docOutline(doc, synced);
  outlineCalls.set(doc, { version, call });
  const done = () => {
    if (outlineCalls.get(doc)?.call === call) outlineCalls.delete(doc);
  };
  call.then(done, done);
  return call;
}

// The symbols around the caret of the tab's document, from the back end's outline: asked again
// once typing pauses and the back end holds the text, and not while nothing shows them (`shown`).
// The bar is drawn again only when they change, not at every keystroke.
function useCurrentSymbols(threadId: string, groupId: string, tab: Tab, shown = true): OutlineItem[] {
  useStore(documentsOpened);
  const model = documentManager(threadId, tab.root).get(tab.path) ?? null;
  const version = useSettledValue(model?.textVersion ?? NO_VERSION, OUTLINE_PAUSE_MS);
  const focused = useStore(activeEditor);
  const [outline, setOutline] = useState<{ doc: number; items: OutlineItem[] } | null>(null);
  useRead(
    (signal) => {
      // A heavy document's outline is not asked for at every pause in typing.
      if (!shown || !model || model.heavy) return null;
      const doc = model.id;
      // The first answer after opening waits as long as those after typing.
      return pause(outline?.doc === doc ? 0 : OUTLINE_PAUSE_MS, signal)
        .then(() => model.whenSynced())
        .then(() => outlineAt(doc, version, model.sync.serverVersion))
        .then(
          (items) => ({ doc, items }),
          // A refusal for a text typed past keeps what is shown until the pause after the typing
          // asks again; a document with no outline shows no symbol.
          () => ({ doc, items: outline?.doc === doc ? outline.items : [] }),
        );
    },
    setOutline,
    () => {},
    // Asked again for a new text, not for the answer it set.
    [model, version, shown],
  );
  const memoryKey = `${threadId}\u0000${groupId}\u0000${tabKey(tab)}`;
  const [symbols, setSymbols] = useState<OutlineItem[]>([]);
  useEffect(() => {
    const show = () => {
      const at =
        !model || outline?.doc !== model.id
          ? null
          : focused?.ctx.doc === model.id
            ? caret.get()
            : (cursorMemory.get(memoryKey) ?? null);
      const next = at && outline ? enclosingSymbols(outline.items, at) : [];
      setSymbols((now) => (now.length === next.length && now.every((s, i) => s === next[i]) ? now : next));
    };
    show();
    return caret.subscribe(show);
  }, [model, outline, focused, memoryKey]);
  return symbols;
}

// The active file's path as segments: a folder shows itself in the project view, the file's own
// name puts the focus back in its editor; the symbols around the caret follow, each placing the
// caret at its name.
function NavigationBar({ threadId, groupId, tab }: { threadId: string; groupId: string; tab: Tab }) {
  const rootName = baseName(tab.root.replace(/\/+$/, "")) || tab.root;
  // A virtual document has no folders of the root: its display name alone.
  const parts = isVirtualPath(tab.path) ? [virtualName(tab.path)] : tab.path.split("/").filter((p) => p !== "");
  const base = tab.root.replace(/\/+$/, "");
  const folders = parts.slice(0, -1);
  const symbols = useCurrentSymbols(threadId, groupId, tab);
  const focusEditor = () => slotOf(threadId, groupId, tabKey(tab))?.focus();
  const goToSymbol = (symbol: OutlineItem) => {
    const view = slotOf(threadId, groupId, tabKey(tab))?.editorView();
    if (!view) return;
    const { line, col } = symbol.selectionRange.start;
    const at = Math.min(
      view.state.doc.line(Math.min(line + 1, view.state.doc.lines)).from + col,
      view.state.doc.length,
    );
    view.dispatch({ selection: { anchor: at }, scrollIntoView: true, userEvent: "select.reveal" });
    view.focus();
  };
  return (
    <nav className="editor-navbar" aria-label={text("editor.navBar.label")}>
      <button type="button" className="editor-navbar-segment" onClick={() => revealFolder(base)}>
        {rootName}
      </button>
      {folders.map((name, i) => (
        <span key={i} className="editor-navbar-item">
          <span className="editor-navbar-chevron" aria-hidden="true">
            ›
          </span>
          <button
            type="button"
            className="editor-navbar-segment"
            onClick={() => revealFolder(`${base}/${folders.slice(0, i + 1).join("/")}`)}
          >
            {name}
          </button>
        </span>
      ))}
      <span className="editor-navbar-item">
        <span className="editor-navbar-chevron" aria-hidden="true">
          ›
        </span>
        <button type="button" className="editor-navbar-segment" aria-current="page" onClick={focusEditor}>
          {parts[parts.length - 1] ?? tab.path}
        </button>
      </span>
      {symbols.map((symbol, i) => (
        <span key={i} className="editor-navbar-item">
          <span className="editor-navbar-chevron" aria-hidden="true">
            ›
          </span>
          <button
            type="button"
            className="editor-navbar-segment editor-navbar-symbol"
            title={symbol.kind}
            onClick={() => goToSymbol(symbol)}
          >
            {symbol.name}
          </button>
        </span>
      ))}
    </nav>
  );
}

// The symbols around the caret of the active file, as the breadcrumbs settings ask: above or below
// the editors, not for a language they leave out.
function Breadcrumbs({
  threadId,
  groupId,
  tab,
  placement,
}: {
  threadId: string;
  groupId: string;
  tab: Tab;
  placement: "top" | "bottom";
}) {
  const prefs = useStore(threadPrefs(threadId)).breadcrumbs;
  useStore(documentsOpened);
  const model = documentManager(threadId, tab.root).get(tab.path) ?? null;
  const meta = useStore(model?.meta ?? NO_META);
  const language = model ? (meta as { language?: string }).language : undefined;
  const shown =
    model !== null &&
    prefs.show &&
    prefs.placement === placement &&
    !(language && prefs.disabledLanguages.includes(language));
  const symbols = useCurrentSymbols(threadId, groupId, tab, shown);
  if (!shown) return null;
  const goTo = (symbol: OutlineItem) => {
    const view = slotOf(threadId, groupId, tabKey(tab))?.editorView();
    if (!view) return;
    const { line, col } = symbol.selectionRange.start;
    const doc = view.state.doc;
    const at = Math.min(doc.line(Math.min(line + 1, doc.lines)).from + col, doc.length);
    view.dispatch({ selection: { anchor: at }, scrollIntoView: true, userEvent: "select.reveal" });
    view.focus();
  };
  return (
    <nav
      className={`editor-navbar editor-breadcrumbs editor-breadcrumbs--${placement}`}
      aria-label={text("editor.breadcrumbs.label")}
    >
      {symbols.map((symbol, i) => (
        <span key={i} className="editor-navbar-item">
          {i > 0 && (
            <span className="editor-navbar-chevron" aria-hidden="true">
              ›
            </span>
          )}
          <button type="button" className="editor-navbar-segment" title={symbol.kind} onClick={() => goTo(symbol)}>
            {symbol.name}
          </button>
        </span>
      ))}
    </nav>
  );
}

const NO_META = new Store<unknown>({});

// What other areas draw over the editor area, by their order.
function Overlays({ threadId }: { threadId: string }) {
  const list = useStore(editorOverlays);
  if (list.length === 0) return null;
  return (
    <div className="editor-overlays">
      {list.map((o) => (
        <o.View key={o.id} threadId={threadId} />
      ))}
    </div>
  );
}

// How far down the stage the thread's header ends, followed as either changes size: a share kept
// from before, or a window made smaller, never puts the area's edge over it.
function useHeaderRoom(self: React.RefObject<HTMLElement | null>, shown: string | null): number | null {
  const [room, setRoom] = useState<number | null>(null);
  useLayoutEffect(() => {
    const stage = self.current?.parentElement;
    const header = stage?.querySelector(HEADER_ABOVE);
    if (!shown || !stage || !header) return setRoom(null);
    const measure = () =>
      setRoom(Math.max(0, Math.ceil(header.getBoundingClientRect().bottom - stage.getBoundingClientRect().top)));
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(header);
    observer.observe(stage);
    return () => observer.disconnect();
  }, [self, shown]);
  return room;
}

export function EditorArea() {
  useCurrentLanguage();
  const threadId = useStore(threadsState).active;
  const all = useStore(areas);
  const size = useStore(areaSize);
  const self = useRef<HTMLElement>(null);
  const area = threadId ? all[threadId] : undefined;
  const order = area ? groups(area.layout) : [];
  const shown = !!threadId && order.some((g) => g.tabs.length > 0);
  // Measured again for each thread shown: its own header.
  const room = useHeaderRoom(self, shown ? threadId : null);
  if (!threadId || !area || !shown) return null;
  const share = `${size.full ? 100 : size.share * 100}%`;
  const focused = order.find((g) => g.id === area.focus) ?? order[0];
  const activeTab = focused.tabs.find((t) => tabKey(t) === focused.active) ?? null;
  return (
    <section
      ref={self}
      className={`editor-area${size.full ? " editor-area--full" : ""}`}
      aria-label={text("editor.area.label")}
      style={{ flexBasis: size.full || room === null ? share : `min(${share}, calc(100% - ${room}px))` }}
    >
      <AreaDivider area={self} />
      {activeTab && <NavigationBar threadId={threadId} groupId={focused.id} tab={activeTab} />}
      {activeTab && <Breadcrumbs threadId={threadId} groupId={focused.id} tab={activeTab} placement="top" />}
      <NodeView
        threadId={threadId}
        node={area.layout}
        order={order}
        splitLayout={order.length > 1}
        focus={area.focus}
      />
      {activeTab && <Breadcrumbs threadId={threadId} groupId={focused.id} tab={activeTab} placement="bottom" />}
      <Overlays threadId={threadId} />
    </section>
  );
}
