// The title bar: the welcome bar in a window without project or thread; otherwise the menus, the main
// toolbar, the problem button and the gear. The window controls sit at the end of both, except on macOS.
import { useEffect, useReducer } from "react";
import { Button, Icon, IconButton, MenuBar } from "../components";
import { text } from "../i18n";
import { projectsState } from "../projects/store";
import { minimizeWindow, shellState, toggleMaximized } from "../shell/store";
import { useStore } from "../state";
import { openFolder, pickAndOpen } from "./open";
import { ProjectTile } from "../projects/ProjectTile";
import { threadsState } from "../threads/store";
import { changeView, currentView, withTheme } from "../view";
import { requestClose, startExit } from "./closing";
import { clearProblem, windowState } from "../windows/context";
import { openSettings } from "../settings/open";
import { showFailure } from "../floor/notifications";
import { actionById, actionEnabled, actionShortcut, listActions, onActionsChanged, runAction } from "../floor/actions";
import { menuOpened, onMenusChanged } from "../floor/menus";
import { titleBarWidget } from "../floor/titleBarWidgets";
import { entryTitle } from "./CustomizeToolbar";
import { openPopup } from "../floor/dialogs";
import { openDialog } from "./dialogs";
import { applyEdit } from "./editCommands";
import { menuEntries } from "./menuEntries";
import { buildMenus, type MenuHandlers, type MenuItem } from "./menuModel";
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

// What the frame's own menu items do; the areas' items run what their areas register.
const handlers: MenuHandlers = {
  exit: startExit,
  edit: (id) => applyEdit(id),
  setTheme: (t) => void changeView(withTheme(currentView(), t)),
  runAction: (id) => void runAction(id, "menu"),
  about: () => openDialog("about"),
  openProject: () => void pickAndOpen(false),
  projectSettings: () => void openSettings().catch(showFailure),
  openRecent: (p) => {
    if (p.root) void openFolder(p.root, false);
  },
  // The governance area registers these actions.
  newProject: () => void runAction("file.newProject", "menu"),
  newProjectFromRepository: () => void runAction("file.newProjectFromRepository", "menu"),
  importQuorrel: () => void runAction("file.importQuorrel", "menu"),
  governanceModel: () => void runAction("governance.modelAndTasks", "menu"),
  governanceRefresh: () => void runAction("governance.refresh", "menu"),
};

function gearItems(): MenuItem[] {
  return [
    {
      kind: "item",
      id: "settings.gear.settings",
      label: text("settings.gear.settings"),
      disabled: false,
      shortcut: actionShortcut("open-settings") ?? undefined,
      run: () => void openSettings().catch(showFailure),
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
        {
          kind: "item",
          id: "settings.gear.configureKeymap",
          label: text("settings.gear.configureKeymap"),
          disabled: true,
        },
      ],
    },
  ];
}

// The project widget's popup: Open…, then the other open projects and the recent ones.
function projectWidgetItems(current: string | null): MenuItem[] {
  const { listed, recent } = projectsState.get();
  const open = listed.filter((p) => p.open && p.id !== current && p.root);
  const openRoots = new Set(open.map((p) => p.root));
  const rest = recent.filter((p) => p.id !== current && !openRoots.has(p.root));
  const entry = (p: { id: string; name: string; root?: string }): MenuItem => ({
    kind: "item",
    id: `projectWidget.${p.id}`,
    label: p.name,
    disabled: false,
    run: () => void openFolder(p.root ?? "", false),
  });
  const items: MenuItem[] = [
    {
      kind: "item",
      id: "projectWidget.open",
      label: text("projectWidget.open"),
      disabled: false,
      run: () => void pickAndOpen(false),
    },
  ];
  if (open.length > 0)
    items.push(
      { kind: "separator" },
      { kind: "item", id: "projectWidget.openProjects", label: text("projectWidget.openProjects"), disabled: true },
      ...open.map(entry),
    );
  if (rest.length > 0)
    items.push(
      { kind: "separator" },
      { kind: "item", id: "projectWidget.recentProjects", label: text("projectWidget.recentProjects"), disabled: true },
      ...rest.map(entry),
    );
  return items;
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
      return (
        <button
          type="button"
          className="frame-widget frame-widget--project"
          data-entry={id}
          aria-label={text("projectWidget.label")}
          onClick={(e) => {
            const r = e.currentTarget.getBoundingClientRect();
            openPopup({
              x: r.left,
              y: r.bottom,
              items: projectWidgetItems(project?.id ?? null),
              anchor: e.currentTarget,
            });
          }}
        >
          {project && <ProjectTile name={project.name} />}
          {project?.name ?? ""}
        </button>
      );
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
      // Beside each, the chord of the keymap in force: no other chord runs it.
      actions: listActions().map((a) => ({
        id: a.id,
        title: a.title,
        menu: a.menu,
        enabled: a.enabled,
        chord: actionShortcut(a.id),
      })),
    },
    handlers,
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
        <Icon name="project" />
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
    </header>
  );
}
