// The title bar of a window with a project or a thread: the menus, the main toolbar, the problem button
// and the gear, then the window controls (except on macOS). Loaded apart from the welcome screen's code.
import { useEffect, useReducer, useState, useSyncExternalStore } from "react";
import { Button, IconButton, MenuBar, type IconName } from "../components";
import { actionById, actionEnabled, actionShortcut, listActions, runAction } from "../floor/actions";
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
import { shellState } from "../shell/store";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { frameState } from "../toolwindows/store";
import { clearProblem, windowState } from "../windows/context";
import { AppIcon } from "./AppIcon";
import { entryTitle } from "./CustomizeToolbar";
import { openDialog } from "./dialogs";
import { frameHandlers } from "./menuHandlers";
import { KEYMAP_PAGE, openSettingsPage } from "./settingsPage";
import { menuEntries } from "./menuEntries";
import { buildMenuOf, menuHeads, type MenuItem, type MenuState } from "./menuModel";
import { ProjectWidgetPopup } from "./ProjectWidget";
import { shownTheme, useShownProject } from "./shown";
import { actionIdOf, contextMenuItems, toggleEntry } from "./toolbar";
import { saveToolbar, useToolbarLayout } from "./toolbarSetting";
import { isMac, useActionsChanged, WindowControls } from "./windowControls";

// The areas' menu items are drawn from their own stores: a change draws the menus again.
function useMenusChanged(): void {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  useEffect(() => onMenusChanged(bump), []);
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
        <span className="frame-widget-name" title={project?.name}>
          {project?.name ?? ""}
        </span>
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
  // A button of the active thread's action.
  const threadButton = (icon: IconName, label: string, action: string) => (
    <IconButton
      icon={icon}
      label={text(label)}
      data-entry={id}
      disabled={threads.active === null}
      onClick={() => runAction(action, "toolbar")}
    />
  );
  switch (id) {
    case "project":
      return <ProjectWidgetButton entry={id} project={project} />;
    case "build.project":
      return threadButton("build-project", "titlebar.widget.build", "build.buildProject");
    case "run.widget": {
      // The run configurations draw it once loaded; until then a plain Run button.
      const Widget = titleBarWidget(id);
      if (Widget) return <Widget entry={id} />;
      return threadButton("run", "titlebar.widget.run", "run.run");
    }
    default: {
      const Widget = titleBarWidget(id);
      return Widget ? <Widget entry={id} /> : null;
    }
  }
}

// Each entry in a box of its own: the box takes the room the title bar gives it up to the entry's
// whole width (its own most included), and the entry shortens inside it.
function ToolbarSide({ side, ids }: { side: "left" | "right"; ids: string[] }) {
  return (
    <div className={`frame-toolbar frame-toolbar--${side}`}>
      {ids.map((id) => (
        <span key={id} className="frame-toolbar-entry">
          <ToolbarEntry id={id} />
        </span>
      ))}
    </div>
  );
}

export function MenuTitleBar() {
  useActionsChanged();
  useMenusChanged();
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

  // Only the titles are drawn at each draw; the open menu's items are built from the state then.
  const menuState = (): MenuState => ({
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
  });
  const menus = menuHeads();
  // The run area draws the mark of a run going while the run widget is off the toolbar.
  const RunIndicator = titleBarWidget("run.indicator");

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
      {/* What gives way to the controls after it, the last first. */}
      <div className="frame-titlebar-give" data-tarnwick-drag-region="">
        <MenuBar
          menus={menus.map((m) => ({
            label: m.label,
            items: () => menuEntries(buildMenuOf(m.id, menuState(), frameHandlers)?.items ?? []),
          }))}
          onOpen={(index) => menus[index] && menuOpened(menus[index].id)}
        />
        <ToolbarSide side="left" ids={layout.left} />
        <span className="frame-spacer" data-tarnwick-drag-region="" />
        <ToolbarSide side="right" ids={layout.right} />
      </div>
      {problem && (
        <Button
          variant="destructive"
          size="sm"
          className="frame-problem"
          // Cut short in a narrow title bar: the whole problem leads its tooltip.
          data-tooltip={`${problem}\n${text("titlebar.clearProblem")}`}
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
      {!layout.left.includes("run.widget") && !layout.right.includes("run.widget") && RunIndicator && (
        <RunIndicator entry="run.indicator" />
      )}
    </header>
  );
}
