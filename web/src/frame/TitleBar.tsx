// The title bar: the welcome bar in a window without project or thread; otherwise the menus, the main
// toolbar, the problem button and the gear. The window controls sit at the end of both, except on macOS.
import { useEffect, useReducer, useState, useSyncExternalStore } from "react";
import { Button, Icon, IconButton, MenuBar } from "../components";
import { actionById, actionEnabled, actionShortcut, listActions, onActionsChanged, runAction } from "../floor/actions";
import { openPopup } from "../floor/dialogs";
import { menuOpened, onMenusChanged } from "../floor/menus";
import { showFailure } from "../floor/notifications";
import { isToolWindowVisible } from "../floor/toolWindows";
import { titleBarWidget } from "../floor/titleBarWidgets";
import { refreshing } from "../governance/store";
import { text } from "../i18n";
import { BUILTIN_KEYMAP_IDS, keymapNameKey } from "../keymap/presets";
import { customKeymapsOf } from "../keymap/resolve";
import { currentKeymap, keymapSettingsOf } from "../keymap/store";
import { projectsState } from "../projects/store";
import { ProjectTile } from "../projects/ProjectTile";
import { changeGlobalSetting, globalSettings } from "../settings/store";
import { minimizeWindow, shellState, toggleMaximized } from "../shell/store";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { runConfigs, runningIds } from "../runconfig/store";
import { frameState } from "../toolwindows/store";
import { clearProblem, windowState } from "../windows/context";
import { AppIcon } from "./AppIcon";
import { requestClose } from "./closing";
import { entryTitle } from "./CustomizeToolbar";
import { openDialog } from "./dialogs";
import { frameHandlers, KEYMAP_PAGE, openSettingsPage } from "./menuHandlers";
import { menuEntries } from "./menuEntries";
import { buildMenus, type MenuItem } from "./menuModel";
import { ProjectWidgetPopup } from "./ProjectWidget";
import { shownTheme, useShownProject, useWelcome } from "./shown";
import { actionIdOf, contextMenuItems, toggleEntry } from "./toolbar";
import { saveToolbar, useToolbarLayout } from "./toolbarSetting";

export const isMac = () => /Mac/i.test(globalThis.navigator?.platform ?? "");

// Registered actions show in the menus and the toolbar: a change draws them again.
export function useActionsChanged(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onActionsChanged(bump), []);
}

// The areas' menu items are drawn from their own stores: a change draws the menus again.
function useMenusChanged(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onMenusChanged(bump), []);
}

// A shell whose windows are browser tabs neither minimizes nor maximizes them: those controls are
// not drawn there.
function WindowControls() {
  const { maximized, canMinimize, canMaximize } = useStore(shellState);
  return (
    <div className="frame-window-controls">
      {canMinimize && (
        <IconButton
          icon="minimize"
          label={text("window.minimize")}
          className="frame-caption"
          onClick={minimizeWindow}
        />
      )}
      {canMaximize && (
        <IconButton
          icon={maximized ? "restore" : "maximize"}
          label={text(maximized ? "window.restore" : "window.maximize")}
          className="frame-caption"
          onClick={toggleMaximized}
        />
      )}
      <IconButton
        icon="close"
        label={text("window.close")}
        className="frame-caption frame-caption--close"
        onClick={requestClose}
      />
    </div>
  );
}

// The gear: the settings window, the plugins page and the keymaps with a check on the one in force.
function gearItems(): MenuItem[] {
  const settings = keymapSettingsOf(globalSettings.get());
  const active = currentKeymap.get().id;
  const keymaps: { id: string; name: string }[] = [
    ...BUILTIN_KEYMAP_IDS.map((id) => ({ id, name: text(keymapNameKey(id)) })),
    ...Object.entries(customKeymapsOf(settings)).map(([id, k]) => ({
      id,
      name: typeof k.name === "string" ? k.name : id,
    })),
  ];
  return [
    {
      kind: "item",
      id: "settings.gear.settings",
      label: text("settings.gear.settings"),
      disabled: false,
      shortcut: actionShortcut("file.settings"),
      run: () => openSettingsPage(),
    },
    {
      kind: "item",
      id: "settings.gear.plugins",
      label: text("settings.gear.plugins"),
      disabled: false,
      run: () => void runAction("plugins.settings", "menu"),
    },
    {
      kind: "item",
      id: "settings.gear.keymap",
      label: text("settings.gear.keymap"),
      disabled: false,
      items: [
        ...keymaps.map((k): MenuItem => ({
          kind: "item",
          id: `settings.gear.keymap.${k.id}`,
          label: k.name,
          checked: k.id === active,
          disabled: false,
          run: () => void changeGlobalSetting("keymap", k.id).catch(showFailure),
        })),
        { kind: "separator" },
        {
          kind: "item",
          id: "settings.gear.configureKeymap",
          label: text("settings.gear.configureKeymap"),
          disabled: false,
          run: () => openSettingsPage(KEYMAP_PAGE),
        },
      ],
    },
  ];
}

// With the run widget on neither side of the toolbar, a run that is going still shows: a compact mark
// floating below the title bar, left of the middle.
function RunIndicator() {
  const running = useStore(runningIds);
  const { configs } = useStore(runConfigs);
  if (running.size === 0) return null;
  const names = configs.filter((c) => running.has(c.id)).map((c) => c.name);
  return (
    <div className="frame-run-indicator" role="status" aria-label={text("titlebar.widget.run")}>
      <Icon name="run" />
      <span>{names.join(", ")}</span>
    </div>
  );
}

function ProjectWidgetButton({ entry, project }: { entry: string; project: { id: string; name: string } | null }) {
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  return (
    <>
      <button
        type="button"
        className="frame-widget frame-widget--project"
        data-entry={entry}
        aria-label={text("projectWidget.label")}
        aria-expanded={at !== null}
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          setAt((open) => (open ? null : { x: r.left, y: r.bottom }));
        }}
      >
        {project && <ProjectTile name={project.name} />}
        {project?.name ?? ""}
      </button>
      {at && <ProjectWidgetPopup at={at} current={project?.id ?? null} onClose={() => setAt(null)} />}
    </>
  );
}

function ToolbarEntry({ id }: { id: string }) {
  const project = useShownProject();
  const threads = useStore(threadsState);
  const actionId = actionIdOf(id);
  if (actionId !== null) {
    const action = actionById(actionId);
    if (!action) return null;
    return (
      <Button
        variant="ghost"
        size="sm"
        data-entry={id}
        data-tooltip={action.title}
        data-tooltip-shortcut={actionShortcut(actionId)}
        disabled={!actionEnabled(action)}
        onClick={() => runAction(actionId, "toolbar")}
      >
        {action.title}
      </Button>
    );
  }
  switch (id) {
    case "project":
      return <ProjectWidgetButton entry={id} project={project} />;
    case "build.project":
      return (
        <IconButton
          icon="build-project"
          label={text("titlebar.widget.build")}
          data-entry={id}
          disabled={threads.active === null}
          onClick={() => runAction("build.buildProject", "toolbar")}
        />
      );
    case "run.widget": {
      // The run configurations draw it once loaded; until then a plain Run button.
      const Widget = titleBarWidget(id);
      if (Widget) return <Widget entry={id} />;
      return (
        <IconButton
          icon="run"
          label={text("titlebar.widget.run")}
          data-entry={id}
          disabled={threads.active === null}
          onClick={() => runAction("run.run", "toolbar")}
        />
      );
    }
    default: {
      const Widget = titleBarWidget(id);
      return Widget ? <Widget entry={id} /> : null;
    }
  }
}

export function TitleBar() {
  useActionsChanged();
  useMenusChanged();
  const welcome = useWelcome();
  const project = useShownProject();
  const { context, problem } = useStore(windowState);
  const projects = useStore(projectsState);
  const threads = useStore(threadsState);
  const { home } = useStore(shellState);
  const theme = useStore(shownTheme);
  const layout = useToolbarLayout();
  // View › Project follows whether the Project tool window shows (not every resize of the layout);
  // Governance › Refresh the refreshes; the gear the keymap.
  const projectWindowShown = useSyncExternalStore(frameState.subscribe, () => isToolWindowVisible("project"));
  const refreshingThreads = useStore(refreshing);
  useSyncExternalStore(currentKeymap.subscribe, currentKeymap.version);

  if (welcome) {
    return (
      <header className="tk-titlebar frame-titlebar frame-titlebar--welcome" data-tarnwick-drag-region="">
        <span className="frame-title" data-tarnwick-drag-region="">
          {text("welcome.title")}
        </span>
        <span className="frame-spacer" data-tarnwick-drag-region="" />
        {!isMac() && <WindowControls />}
      </header>
    );
  }

  const menus = buildMenus(
    {
      projectId: context.projectId,
      openProjects: project ? [project] : [],
      recent: projects.recent,
      home,
      activeThread: threads.active,
      importOpen: false,
      buildRunning: actionById("build.stop")?.enabled?.() ?? false,
      theme,
      mac: isMac(),
      projectWindowShown,
      refreshing: threads.active !== null && refreshingThreads.has(threads.active),
      // Beside each, the chord of the keymap in force: no other chord runs it.
      actions: listActions().map((a) => ({
        id: a.id,
        title: a.title,
        menu: a.menu,
        // Its condition too: Go to Declaration is not offered without an editor.
        enabled: () => actionEnabled(a),
        chord: actionShortcut(a.id),
      })),
    },
    frameHandlers,
  );

  const onContextMenu = (e: React.MouseEvent) => {
    const target = e.target as HTMLElement;
    if (target.closest("button, [role=menu], [role=menubar]")) return;
    e.preventDefault();
    const toggles: MenuItem[] = contextMenuItems(layout).map((t) => ({
      kind: "item",
      id: t.id,
      label: entryTitle(t.entry),
      checked: t.checked,
      disabled: false,
      run: () => saveToolbar(toggleEntry(layout, t.entry)),
    }));
    openPopup({
      x: e.clientX,
      y: e.clientY,
      items: [
        ...toggles,
        { kind: "separator" },
        {
          kind: "item",
          id: "titlebar.customizeToolbar",
          label: text("titlebar.customizeToolbar"),
          disabled: false,
          run: () => openDialog("customize"),
        },
        {
          kind: "item",
          id: "titlebar.restoreDefaultToolbar",
          label: text("titlebar.restoreDefaultToolbar"),
          disabled: false,
          run: () => saveToolbar(null),
        },
      ],
    });
  };

  return (
    <header className="tk-titlebar frame-titlebar" data-tarnwick-drag-region="" onContextMenu={onContextMenu}>
      <span className="frame-app-icon" aria-label={text("titlebar.appIcon")} role="img">
        <AppIcon size={16} />
      </span>
      <MenuBar
        menus={menus.map((m) => ({ label: m.label, items: menuEntries(m.items) }))}
        onOpen={(index) => menus[index] && menuOpened(menus[index].id)}
      />
      <div className="frame-toolbar frame-toolbar--left">
        {layout.left.map((id) => (
          <ToolbarEntry key={id} id={id} />
        ))}
      </div>
      <span className="frame-spacer" data-tarnwick-drag-region="" />
      <div className="frame-toolbar frame-toolbar--right">
        {layout.right.map((id) => (
          <ToolbarEntry key={id} id={id} />
        ))}
      </div>
      {problem && (
        <Button
          variant="destructive"
          size="sm"
          className="frame-problem"
          data-tooltip={text("titlebar.clearProblem")}
          onClick={clearProblem}
        >
          {problem}
        </Button>
      )}
      {project && (
        <IconButton
          icon="gear"
          label={text("settings.gear")}
          className="frame-gear"
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            openPopup({ x: r.left, y: r.bottom, items: gearItems(), anchor: e.currentTarget });
          }}
        />
      )}
      {!isMac() && <WindowControls />}
      {!layout.left.includes("run.widget") && !layout.right.includes("run.widget") && <RunIndicator />}
    </header>
  );
}
