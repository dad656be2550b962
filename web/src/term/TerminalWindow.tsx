// The Terminal tool window: the tab strip in its header, each tab's panes split across or down, the
// pane's context menu and the question before a running program is ended.
import { Fragment, useEffect, useLayoutEffect, useRef, useState } from "react";
import { Confirm, cx, IconButton, useFocusLayer } from "../components";
import { openPopup } from "../floor/dialogs";
import { orAbsent } from "../floor/drops";
import { menuItem, SEPARATOR, type MenuItem } from "../floor/menus";
import { text, useCurrentLanguage } from "../i18n";
import { openSettings } from "../settings/open";
import { useStore } from "../state";
import { resizePair, tabLabel, type LayoutNode, type Split, type Tab } from "./tabs";
import {
  activatePane,
  closeOtherTabs,
  closePaneAsking,
  closeTabAsking,
  confirmClose,
  openPredefined,
  openTerminalTab,
  paneOf,
  paneStates,
  renameTab,
  reorderTab,
  selectTab,
  shellName,
  splitActive,
  tabsState,
  termAvailableShells,
} from "./store";
import { FindBar } from "./FindBar";
import "./terminal.css";

function RenamePopup({ tab, onClose }: { tab: Tab; onClose: () => void }) {
  const [value, setValue] = useState(tab.customName ?? tab.name);
  const field = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);
  // Closed any way, it gives the focus back to where it was.
  useFocusLayer(box);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    // After the pane the click selected has taken the focus.
    const frame = requestAnimationFrame(() => {
      field.current?.focus();
      field.current?.select();
    });
    // A click outside cancels.
    const outside = (e: PointerEvent) => {
      if (!box.current?.contains(e.target as Node)) close.current();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => {
      cancelAnimationFrame(frame);
      document.removeEventListener("pointerdown", outside, true);
    };
  }, []);
  return (
    <div className="terminal-rename" role="dialog" aria-label={text("term.rename.popup")} ref={box}>
      <input
        ref={field}
        className="tk-input"
        aria-label={text("term.rename.field")}
        value={value}
        onChange={(e) => setValue(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            renameTab(tab.id, value);
            onClose();
          } else if (e.key === "Escape") onClose();
        }}
      />
    </div>
  );
}

export function TerminalTabs() {
  useCurrentLanguage();
  const model = useStore(tabsState);
  const states = useStore(paneStates);
  const [renaming, setRenaming] = useState<string | null>(null);
  const dragging = useRef<string | null>(null);
  const tabMenu = (e: React.MouseEvent, tab: Tab) => {
    e.preventDefault();
    openPopup({
      x: e.clientX,
      y: e.clientY,
      label: text("term.menu.tab"),
      items: [
        menuItem("term.rename", text("term.menu.renameSession"), () => setRenaming(tab.id)),
        menuItem("term.closeTab", text("term.menu.closeTab"), () => void closeTabAsking(tab.id)),
        menuItem("term.closeOthers", text("term.menu.closeOthers"), () => void closeOtherTabs(tab.id), {
          disabled: model.tabs.length < 2,
        }),
      ],
    });
  };
  return (
    <div className="terminal-tabs" role="tablist" aria-label={text("term.tabs.label")}>
      {model.tabs.map((tab) => {
        const active = states[tab.activePane];
        const label = tabLabel(tab, active);
        const ended = tab.panes.every((p) => ["exited", "error"].includes(states[p]?.status ?? ""));
        return (
          <div
            key={tab.id}
            className={cx("terminal-tab", tab.id === model.activeTab && "is-active", ended && "is-ended")}
            draggable
            onDragStart={() => (dragging.current = tab.id)}
            onDragOver={(e) => e.preventDefault()}
            onDrop={(e) => {
              e.preventDefault();
              const from = dragging.current;
              dragging.current = null;
              if (!from) return;
              const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
              const i = model.tabs.findIndex((t) => t.id === tab.id);
              const before = e.clientX < r.left + r.width / 2 ? tab.id : (model.tabs[i + 1]?.id ?? null);
              reorderTab(from, before);
            }}
          >
            <button
              type="button"
              role="tab"
              aria-selected={tab.id === model.activeTab}
              className="terminal-tab-label"
              title={active?.cwd ? `${label}\n${active.cwd}` : label}
              onClick={() => selectTab(tab.id)}
              onDoubleClick={() => setRenaming(tab.id)}
              onAuxClick={(e) => {
                if (e.button === 1) void closeTabAsking(tab.id);
              }}
              onKeyDown={(e) => {
                if (e.key === "Delete" || e.key === "Backspace") void closeTabAsking(tab.id);
              }}
              onContextMenu={(e) => tabMenu(e, tab)}
            >
              {label}
            </button>
            <IconButton
              icon="close"
              size="sm"
              label={text("term.tab.close", { name: label })}
              onClick={() => void closeTabAsking(tab.id)}
            />
            {renaming === tab.id && <RenamePopup tab={tab} onClose={() => setRenaming(null)} />}
          </div>
        );
      })}
    </div>
  );
}

async function moreMenu(e: React.MouseEvent): Promise<void> {
  const r = (e.currentTarget as HTMLElement).getBoundingClientRect();
  const shells = await termAvailableShells().catch(orAbsent([] as string[]));
  const names = shells.map(shellName);
  const items: MenuItem[] = [
    menuItem("term.newTab", text("term.menu.newTab"), () => void openTerminalTab()),
    menuItem("term.predefined", text("term.menu.predefined"), undefined, { disabled: true }),
    ...shells.map((path, i) =>
      menuItem(
        `term.shell.${path}`,
        names.filter((n) => n === names[i]).length > 1 ? `${names[i]} (${path})` : names[i],
        () => void openPredefined(path),
      ),
    ),
    SEPARATOR,
    menuItem("term.splitRight", text("term.menu.splitRight"), () => splitActive("horizontal")),
    menuItem("term.splitDown", text("term.menu.splitDown"), () => splitActive("vertical")),
    SEPARATOR,
    menuItem("term.settings", text("term.menu.settings"), () => void openSettings("tools.terminal")),
  ];
  openPopup({ x: r.left, y: r.bottom, items });
}

export function TerminalActions() {
  return (
    <>
      <IconButton icon="plus" size="sm" label={text("term.newTab")} onClick={() => void openTerminalTab()} />
      <IconButton icon="more" size="sm" label={text("term.moreOptions")} onClick={(e) => void moreMenu(e)} />
    </>
  );
}

function PaneView({ paneKey, shown }: { paneKey: string; shown: boolean }) {
  const host = useRef<HTMLDivElement>(null);
  const state = useStore(paneStates)[paneKey];
  useLayoutEffect(() => {
    const pane = paneOf(paneKey);
    if (pane && host.current) pane.attach(host.current);
  }, [paneKey]);
  useEffect(() => {
    const pane = paneOf(paneKey);
    pane?.setShown(shown);
    if (shown) pane?.scheduleFit();
  }, [paneKey, shown]);
  const menu = (e: React.MouseEvent) => {
    e.preventDefault();
    const pane = paneOf(paneKey);
    if (!pane) return;
    const ended = state?.status === "exited" || state?.status === "error";
    openPopup({
      x: e.clientX,
      y: e.clientY,
      label: text("term.menu.pane"),
      items: [
        ...(ended ? [menuItem("term.restart", text("term.menu.restartSession"), () => pane.type("\r"))] : []),
        menuItem(
          "term.copy",
          text("term.menu.copy"),
          () => void navigator.clipboard?.writeText(pane.term.getSelection()),
          { disabled: !pane.term.hasSelection() },
        ),
        menuItem("term.paste", text("term.menu.paste"), () => void pane.pasteFromClipboard()),
        menuItem("term.selectAll", text("term.menu.selectAll"), () => pane.term.selectAll()),
        menuItem("term.clear", text("term.menu.clearBuffer"), () => pane.term.clear()),
        SEPARATOR,
        menuItem("term.splitRight", text("term.menu.splitRight"), () => splitActive("horizontal")),
        menuItem("term.splitDown", text("term.menu.splitDown"), () => splitActive("vertical")),
        menuItem("term.closeSession", text("term.menu.closeSession"), () => void closePaneAsking(paneKey)),
      ],
    });
  };
  return (
    <div className="terminal-pane-box">
      <div
        className="terminal-pane"
        ref={host}
        data-pane={paneKey}
        data-status={state?.status}
        data-cwd={state?.cwd}
        aria-label={text("term.menu.pane")}
        onFocus={() => activatePane(paneKey)}
        onContextMenu={menu}
      />
      <div className="terminal-pane-actions" role="toolbar" aria-label={text("term.pane.actions")}>
        <IconButton
          icon="chevron"
          rotate={90}
          size="sm"
          label={text("term.pane.scrollToEnd")}
          aria-pressed={state?.follow ?? true}
          onClick={() => paneOf(paneKey)?.scrollToEnd()}
        />
      </div>
    </div>
  );
}

// A split's panes side by side or stacked, with a handle between each two that resizes them.
function SplitView({ node, shown }: { node: Split; shown: boolean }) {
  const row = node.orientation === "horizontal";
  const cells = useRef<(HTMLDivElement | null)[]>([]);
  const [sizes, setSizes] = useState<number[] | null>(null);
  const keys = node.children.map((c) => (typeof c === "string" ? c : c.id));
  // A pane added or closed shares the space equally again.
  const shape = keys.join(" ");
  useEffect(() => setSizes(null), [shape]);
  const measured = () =>
    cells.current
      .slice(0, keys.length)
      .map((el) => (el ? (row ? el.getBoundingClientRect().width : el.getBoundingClientRect().height) : 0));
  const move = (at: number, delta: number, from = sizes ?? measured()) => setSizes(resizePair(from, at, delta));
  const drag = (at: number) => (e: React.PointerEvent) => {
    e.preventDefault();
    const start = row ? e.clientX : e.clientY;
    const from = measured();
    const follow = (m: PointerEvent) => move(at, (row ? m.clientX : m.clientY) - start, from);
    const stop = () => {
      window.removeEventListener("pointermove", follow);
      window.removeEventListener("pointerup", stop);
    };
    window.addEventListener("pointermove", follow);
    window.addEventListener("pointerup", stop);
  };
  return (
    <div className={cx("terminal-split", row ? "is-row" : "is-column")}>
      {node.children.map((c, i) => (
        <Fragment key={keys[i]}>
          {i > 0 && (
            <div
              className="terminal-split-handle"
              role="separator"
              tabIndex={0}
              aria-orientation={row ? "vertical" : "horizontal"}
              aria-label={text("toolwindow.resizeSplit")}
              onPointerDown={drag(i - 1)}
              onKeyDown={(e) => {
                const step = { ArrowLeft: -10, ArrowUp: -10, ArrowRight: 10, ArrowDown: 10 }[e.key];
                if (step === undefined || (row ? /Up|Down/ : /Left|Right/).test(e.key)) return;
                e.preventDefault();
                move(i - 1, step);
              }}
            />
          )}
          <div
            className="terminal-split-cell"
            ref={(el) => (cells.current[i] = el)}
            style={sizes ? { flexGrow: sizes[i] } : undefined}
          >
            <NodeView node={c} shown={shown} />
          </div>
        </Fragment>
      ))}
    </div>
  );
}

function NodeView({ node, shown }: { node: LayoutNode; shown: boolean }) {
  if (typeof node === "string") return <PaneView paneKey={node} shown={shown} />;
  return <SplitView node={node} shown={shown} />;
}

function CloseQuestion() {
  const ask = useStore(confirmClose);
  if (!ask) return null;
  const answer = (ok: boolean) => {
    confirmClose.set(null);
    ask.resolve(ok);
  };
  return (
    <Confirm
      title={text("term.close.title", { name: ask.name })}
      message={text("term.close.message", { name: ask.name })}
      confirmLabel={text("term.close.terminate")}
      destructive
      onCancel={() => answer(false)}
      onConfirm={() => answer(true)}
    />
  );
}

export function TerminalWindow() {
  useCurrentLanguage();
  const model = useStore(tabsState);
  return (
    <div className="terminal-window">
      <FindBar />
      {model.tabs.map((tab) => (
        <div key={tab.id} className="terminal-tab-body" hidden={tab.id !== model.activeTab}>
          <NodeView node={tab.layout} shown={tab.id === model.activeTab} />
        </div>
      ))}
      <CloseQuestion />
    </div>
  );
}
