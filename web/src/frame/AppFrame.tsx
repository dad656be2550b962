// The workbench window's frame: title bar (menus, main toolbar, window controls), status bar, the
// about and close-application dialogs, the close and exit flows and the UI state record.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { Alert, Button, ContextMenu, Dialog, Icon, IconButton, MenuBar } from "../components";
import { errorText, invoke, subscribe } from "../ipc";
import { text } from "../i18n";
import { applyView, changeView, currentView, followViewBroadcasts, subscribeView, withTheme } from "../view";
import { actionById, listActions, onActionsChanged, runAction } from "./actions";
import { askToSaveUnsaved, confirmClose, runCloseFlow, runExitFlow, type CloseDialogMode } from "./closeFlow";
import { CustomizeToolbarDialog, entryTitle } from "./CustomizeToolbar";
import { applyEdit, RepeatGuard, trackEditTarget } from "./editCommands";
import { machineLoadParams, validSample, type MachineLoadSample } from "./machineLoad";
import { buildMenus, type MenuHandlers, type MenuItem, type MenuProject } from "./menuModel";
import { menuEntries } from "./menuEntries";
import { EMPTY_STATE, installNotificationService, notify, notifyWindow, setMessage, type NotificationState } from "./notifications";
import { shellWindow } from "./shellWindow";
import { loadGlobalSettings, saveGlobalSetting, settingOf } from "./settingsStore";
import { projectTint } from "./projectTint";
import { isVisible, onStatusItemsChanged, orderStatusItems, statusItems, toggleVisibility, WIDGETS_KEY } from "./statusItems";
import { actionIdOf, contextMenuItems, effectiveLayout, SETTINGS_KEY, toggleEntry, type ToolbarRecord } from "./toolbar";
import { assembleRecord, fallbackRecord, membersFromRecord, UiStateSaver, type UiStateMembers } from "./uiState";
import { ContextRefresher, INITIAL_CONTEXT, type FrameContext } from "./windowContext";
import "./frame.css";

interface ThreadInfo {
  id: string;
  name: string;
  branch?: string;
  sessionId?: string;
}

interface ProjectInfo extends MenuProject {
  root?: string;
}

function records<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

const isMac = () => /Mac/i.test(globalThis.navigator?.platform ?? "");

type DialogState = null | "about" | "customize" | { close: CloseDialogMode };

export function AppFrame({ children }: { children: ReactNode }) {
  const [ctx, setCtx] = useState<FrameContext>(INITIAL_CONTEXT);
  const [problem, setProblem] = useState<string | null>(null);
  const [projects, setProjects] = useState<ProjectInfo[]>([]);
  const [recent, setRecent] = useState<ProjectInfo[]>([]);
  const [threads, setThreads] = useState<ThreadInfo[]>([]);
  const [activeThread] = useState<string | null>(null);
  const [home, setHome] = useState<string | null>(null);
  const [toolbarStored, setToolbarStored] = useState<unknown>(null);
  const [tinted, setTinted] = useState(true);
  const [widgetsStored, setWidgetsStored] = useState<unknown>(undefined);
  const registered = useSyncExternalStore(onStatusItemsChanged, statusItems, statusItems);
  const [notes, setNotes] = useState<NotificationState>(EMPTY_STATE);
  const [load, setLoad] = useState<MachineLoadSample | null>(null);
  const [maximized, setMaximized] = useState(false);
  const [dialog, setDialog] = useState<DialogState>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; items: MenuItem[] } | null>(null);
  const [theme, setTheme] = useState<"light" | "dark">(() =>
    document.documentElement.dataset.theme === "dark" ? "dark" : "light",
  );
  const [, setActionsVersion] = useState(0);
  const members = useRef<UiStateMembers>(membersFromRecord(fallbackRecord()));

  // Window context, asked at mount and on every windows_changed and projects_changed.
  useEffect(() => {
    const refresher = new ContextRefresher(
      () => invoke("window_context"),
      (c) => {
        setCtx(c);
        setProblem(c.error ? `${text("window.contextUnreadable")} (${c.error})` : null);
      },
    );
    const reloadProjects = () => {
      invoke("projects_list").then((v) => setProjects(records<ProjectInfo>(v)), () => {});
      invoke("projects_recent").then((v) => setRecent(records<ProjectInfo>(v)), () => {});
    };
    const reloadThreads = () => invoke("threads_list").then((v) => setThreads(records<ThreadInfo>(v)), () => {});
    void refresher.refresh();
    reloadProjects();
    reloadThreads();
    invoke<string>("path:resolve_directory", { directory: "home" }).then(
      (h) => setHome(typeof h === "string" ? h : null),
      () => {},
    );
    const offs = [
      subscribe("windows_changed", () => void refresher.refresh()),
      subscribe("projects_changed", () => {
        void refresher.refresh();
        reloadProjects();
      }),
      subscribe("catalog_changed", () => void reloadThreads()),
      subscribe("thread_delete_finished", () => void reloadThreads()),
      subscribe("machine_load", (r) => {
        const sample = validSample(r.payload);
        if (sample) setLoad(sample);
      }),
    ];
    return () => {
      refresher.dispose();
      offs.forEach((off) => off());
    };
  }, []);

  // Notifications: installed for the life of the frame.
  useEffect(() => {
    installNotificationService((n) => setNotes((s) => notify(s, n)));
    return () => installNotificationService(null);
  }, []);

  // The frame's own failures go to the message line.
  const showError = useCallback((e: unknown) => setNotes((s) => setMessage(s, errorText(e))), []);

  // The toolbar record from the global settings.
  useEffect(() => {
    const read = () =>
      loadGlobalSettings().then(
        (answer) => {
          setToolbarStored(settingOf(answer, SETTINGS_KEY) ?? null);
          setTinted(settingOf(answer, "appearance.projectColorsInToolbar") !== false);
          setWidgetsStored(settingOf(answer, WIDGETS_KEY));
        },
        () => {},
      );
    void read();
    const offs = [subscribe("editor_settings_changed", () => void read()), onActionsChanged(() => setActionsVersion((n) => n + 1))];
    return () => offs.forEach((off) => off());
  }, []);

  // UI state: loaded once, handed to the owners (here: the view), then saved on every change.
  useEffect(() => {
    let gone = false;
    const saver = new UiStateSaver({
      save: (state) => invoke("ui_state_save", { state }),
      setTimer: (run, ms) => setTimeout(run, ms),
      clearTimer: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    });
    const offView = subscribeView((view) => {
      members.current = { ...members.current, view: view as UiStateMembers["view"] };
      setTheme(view.theme === "dark" ? "dark" : "light");
      saver.changed(assembleRecord(members.current));
    });
    const offBroadcasts = followViewBroadcasts();
    invoke("ui_state_load").then(
      (record) => record,
      () => fallbackRecord(),
    ).then((record) => {
      if (gone) return;
      members.current = membersFromRecord(record);
      applyView(members.current.view);
      saver.start();
    });
    return () => {
      gone = true;
      saver.dispose();
      offView();
      offBroadcasts();
    };
  }, []);

  // Window controls follow the maximized state, read at mount and on every resize.
  useEffect(() => {
    const read = () => void shellWindow.isMaximized().then(setMaximized);
    read();
    return shellWindow.onResized(read);
  }, []);

  // Edit commands from the shell's own menu go to the element that had focus before the menu.
  useEffect(() => {
    const guard = new RepeatGuard();
    const offTrack = trackEditTarget();
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey) || e.altKey) return;
      const k = e.key.toLowerCase();
      if (k === "z") guard.handledByPage(e.shiftKey ? "redo" : "undo", performance.now());
      else if (k === "y") guard.handledByPage("redo", performance.now());
    };
    document.addEventListener("keydown", onKey, true);
    const off = subscribe<{ id?: unknown }>("app_menu_action", (r) => {
      const id = r.payload?.id;
      if (typeof id === "string" && guard.accept(id, performance.now())) applyEdit(id);
    });
    return () => {
      offTrack();
      off();
      document.removeEventListener("keydown", onKey, true);
    };
  }, []);

  const saveUnsaved = useCallback(() => askToSaveUnsaved(), []);

  // One close of a project at a time: a second request while it is closing does nothing.
  const closing = useRef(new Set<string>());
  const closeProject = useCallback(
    (p: { id: string }) => {
      if (closing.current.has(p.id)) return;
      closing.current.add(p.id);
      invoke("project_close", { id: p.id, confirmLive: false })
        .catch(showError)
        .finally(() => closing.current.delete(p.id));
    },
    [showError],
  );

  const openDialog = useCallback((d: DialogState) => {
    setDialog(d);
  }, []);

  const startClose = useCallback(() => {
    void runCloseFlow({
      saveUnsaved,
      windowContext: () => invoke("window_context") as Promise<{ projectId: string | null; windows: number }>,
      closeProject: (id) => closeProject({ id }),
      windowClose: (args) => invoke("window_close", { ...args }),
      openCloseDialog: (mode) => openDialog({ close: mode }),
      showError,
    });
  }, [saveUnsaved, closeProject, openDialog, showError]);

  // The shell's close requests (window manager button, keyboard) run the same flow.
  useEffect(() => shellWindow.onCloseRequested(startClose), [startClose]);

  const requestClose = useCallback(() => {
    void shellWindow.requestClose().then((asked) => {
      // A shell that cannot take the request leaves the decision to the page.
      if (!asked) startClose();
    });
  }, [startClose]);

  const layout = useMemo(() => effectiveLayout(toolbarStored), [toolbarStored]);

  const saveToolbar = useCallback((record: ToolbarRecord | null) => {
    setToolbarStored(record);
    saveGlobalSetting(SETTINGS_KEY, record).catch(() => console.error("the main toolbar could not be saved"));
  }, []);

  const project = projects.find((p) => p.id === ctx.projectId) ?? null;
  const openProjects = project ? [project] : [];

  const handlers: MenuHandlers = {
    newWindow: () => void invoke("window_new").catch(showError),
    closeProject,
    exit: () => void runExitFlow({ saveUnsaved, openCloseDialog: (mode) => openDialog({ close: mode }) }),
    edit: (id) => applyEdit(id),
    setTheme: (t) => void changeView(withTheme(currentView(), t)),
    runAction: (id) => void runAction(id, "menu"),
    about: () => openDialog("about"),
  };

  const menus = buildMenus(
    {
      projectId: ctx.projectId,
      openProjects,
      listedProjects: projects.length,
      recent,
      home,
      threads: threads.length,
      activeThread,
      importOpen: false,
      buildRunning: false,
      chainRunning: false,
      mcpRunning: false,
      theme,
      mac: isMac(),
      actions: listActions(),
    },
    handlers,
  );

  const welcome = ctx.ready && ctx.projectId === null && threads.length === 0;
  const sessions = threads.filter((t) => !!t.sessionId).length;
  const active = threads.find((t) => t.id === activeThread) ?? null;

  const onTitleContextMenu = (e: React.MouseEvent) => {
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
    setMenu({
      x: e.clientX,
      y: e.clientY,
      items: [
        ...toggles,
        { kind: "separator" },
        { kind: "item", id: "titlebar.customizeToolbar", label: text("titlebar.customizeToolbar"), disabled: false, run: () => openDialog("customize") },
        { kind: "item", id: "titlebar.restoreDefaultToolbar", label: text("titlebar.restoreDefaultToolbar"), disabled: false, run: () => saveToolbar(null) },
      ],
    });
  };

  const controls = (
    <div className="frame-window-controls">
      <IconButton icon="minimize" label={text("window.minimize")} className="frame-caption" onClick={() => void shellWindow.minimize()} />
      <IconButton
        icon={maximized ? "restore" : "maximize"}
        label={text(maximized ? "window.restore" : "window.maximize")}
        className="frame-caption"
        onClick={() => void shellWindow.toggleMaximize().then(() => shellWindow.isMaximized().then(setMaximized))}
      />
      <IconButton icon="close" label={text("window.close")} className="frame-caption frame-caption--close" onClick={requestClose} />
    </div>
  );

  const entry = (id: string) => {
    const actionId = actionIdOf(id);
    if (actionId !== null) {
      const action = actionById(actionId);
      if (!action) return null;
      return (
        <Button key={id} variant="ghost" size="sm" data-entry={id} data-tooltip={action.title} data-tooltip-shortcut={action.chord} onClick={() => runAction(actionId, "toolbar")}>
          {action.title}
        </Button>
      );
    }
    switch (id) {
      case "project":
        return (
          <span key={id} className="frame-widget frame-widget--project" data-entry={id}>
            {project?.name ?? ""}
          </span>
        );
      case "vcs.branch":
        return active?.branch ? (
          <span key={id} className="frame-widget tk-id" data-entry={id}>
            {active.branch}
          </span>
        ) : null;
      case "build.project":
        return (
          <IconButton key={id} icon="build-project" label={text("titlebar.widget.build")} data-entry={id} disabled={activeThread === null} onClick={() => runAction("build.buildProject", "toolbar")} />
        );
      case "run.widget":
        return (
          <IconButton key={id} icon="run" label={text("titlebar.widget.run")} data-entry={id} disabled={activeThread === null} onClick={() => runAction("run.run", "toolbar")} />
        );
      default:
        return null;
    }
  };

  const titleBar = welcome ? (
    <header className="tk-titlebar frame-titlebar frame-titlebar--welcome" data-tarnwick-drag-region="">
      <span className="frame-title" data-tarnwick-drag-region="">
        {text("welcome.title")}
      </span>
      <span className="frame-spacer" data-tarnwick-drag-region="" />
      {!isMac() && controls}
    </header>
  ) : (
    <header className="tk-titlebar frame-titlebar" data-tarnwick-drag-region="" onContextMenu={onTitleContextMenu}>
      <span className="frame-app-icon" aria-label={text("titlebar.appIcon")} role="img">
        <Icon name="project" />
      </span>
      <MenuBar menus={menus.map((m) => ({ label: m.label, items: menuEntries(m.items) }))} />
      <div className="frame-toolbar frame-toolbar--left">{layout.left.map(entry)}</div>
      <span className="frame-spacer" data-tarnwick-drag-region="" />
      <div className="frame-toolbar frame-toolbar--right">{layout.right.map(entry)}</div>
      {problem && (
        <Button variant="destructive" size="sm" className="frame-problem" data-tooltip={text("titlebar.clearProblem")} onClick={() => setProblem(null)}>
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
            setMenu({ x: r.left, y: r.bottom, items: gearItems });
          }}
        />
      )}
      {!isMac() && controls}
    </header>
  );

  const gearItems: MenuItem[] = [
    { kind: "item", id: "settings.gear.settings", label: text("settings.gear.settings"), disabled: true },
    { kind: "item", id: "settings.gear.plugins", label: text("settings.gear.plugins"), disabled: true },
    {
      kind: "item",
      id: "settings.gear.keymap",
      label: text("settings.gear.keymap"),
      disabled: false,
      items: [{ kind: "item", id: "settings.gear.configureKeymap", label: text("settings.gear.configureKeymap"), disabled: true }],
    },
  ];

  const placed = orderStatusItems(registered.filter((i) => isVisible(i, widgetsStored)));

  const onStatusContextMenu = (e: React.MouseEvent) => {
    const titled = registered.filter((i) => i.title);
    e.preventDefault();
    if (titled.length === 0) return;
    setMenu({
      x: e.clientX,
      y: e.clientY,
      items: titled.map((i) => ({
        kind: "item",
        id: `status.${i.id}`,
        label: i.title!,
        checked: isVisible(i, widgetsStored),
        disabled: false,
        run: () => {
          const before = widgetsStored;
          const next = toggleVisibility(i, before);
          setWidgetsStored(next);
          saveGlobalSetting(WIDGETS_KEY, next).catch((error: unknown) => {
            setWidgetsStored(before);
            notifyWindow({ level: "warning", title: text("statusBar.widgetsNotSaved"), body: errorText(error) });
          });
        },
      })),
    });
  };

  const machineLoad = load ? text("statusBar.machineLoadValue", machineLoadParams(load)) : text("statusBar.machineLoadPending");

  return (
    <div
      className="app"
      style={project && tinted ? ({ "--tk-project-tint": projectTint(project.name) } as React.CSSProperties) : undefined}
    >
      {titleBar}
      <div className="frame-body">
        {ctx.error && welcome && (
          <Alert tone="warning" selectable>
            {text("window.contextUnreadable")} {ctx.error}
          </Alert>
        )}
        {children}
      </div>
      <footer className="tk-statusbar frame-statusbar" onContextMenu={onStatusContextMenu}>
        {project && (
          <span className="frame-status-item" data-tooltip={project.root}>
            {project.name}
          </span>
        )}
        {active && (
          <span className="frame-status-item">
            {active.name} {active.branch && <code className="tk-id">{active.branch}</code>}
          </span>
        )}
        <span className="frame-status-item" aria-live="polite">
          {sessions === 1 ? text("statusBar.sessionCountOne") : text("statusBar.sessionCountOther", { count: sessions })}
        </span>
        <span className="frame-status-message" data-status-message="">
          {notes.message}
          {notes.message && (
            <IconButton icon="copy" size="sm" label={text("message.copy")} onClick={() => void navigator.clipboard?.writeText(notes.message).catch(() => {})} />
          )}
        </span>
        <span className="frame-status-item frame-machine-load" aria-label={text("statusBar.machineLoad")} data-machine-load="">
          {machineLoad}
        </span>
        {placed.left.map((i) => (
          <span key={i.id} className="frame-status-item" data-status-item={i.id}>
            {i.render()}
          </span>
        ))}
        {placed.right.map((i) => (
          <span key={i.id} className="frame-status-item" data-status-item={i.id}>
            {i.render()}
          </span>
        ))}
      </footer>
      {menu && <ContextMenu at={{ x: menu.x, y: menu.y }} items={menuEntries(menu.items)} onClose={() => setMenu(null)} />}
      {dialog === "about" && <AboutDialog onClose={() => setDialog(null)} />}
      {dialog === "customize" && (
        <CustomizeToolbarDialog
          initial={layout}
          onCancel={() => setDialog(null)}
          onSave={(record) => {
            setDialog(null);
            saveToolbar(record);
          }}
        />
      )}
      {dialog !== null && typeof dialog === "object" && (
        <Dialog
          title={text("app.closeTitle")}
          onClose={() => setDialog(null)}
          className="tk-confirm"
          role="alertdialog"
          footer={
            <>
              <Button onClick={() => setDialog(null)}>{text("app.closeCancel")}</Button>
              <Button
                variant="destructive"
                onClick={() => {
                  const mode = dialog.close;
                  void confirmClose(mode, {
                    destroyWindow: () => shellWindow.destroy(),
                    appExit: () => invoke("app_exit"),
                    projects: () => projects,
                    showExitFailure: (e, name) => {
                      setDialog(null);
                      if (name !== null) setNotes((s) => setMessage(s, text("exit.unsavedElsewhere", { project: name })));
                      else showError(e);
                    },
                  }).then((ok) => ok && setDialog(null));
                }}
              >
                {text("app.closeAction")}
              </Button>
            </>
          }
        >
          <p className="tk-text">{text("app.closeMessage")}</p>
        </Dialog>
      )}
    </div>
  );
}


function AboutDialog({ onClose }: { onClose(): void }) {
  const [version, setVersion] = useState<string | null | undefined>(undefined);
  useEffect(() => {
    invoke("app:version").then(
      (v) => setVersion(typeof v === "string" && v !== "" ? v : null),
      () => setVersion(null),
    );
  }, []);
  return (
    <Dialog
      title={text("about.title")}
      onClose={onClose}
      className="frame-about"
      footer={
        <Button onClick={onClose}>{text("common.close")}</Button>
      }
    >
      <section aria-label={text("about.region")}>
      <p className="tk-h2">{text("about.name")}</p>
      <p className="tk-text">{text("about.description")}</p>
      <p className="tk-caption" data-about-version="">
        {version === undefined ? "" : version === null ? text("about.versionUnavailable") : text("about.version", { version })}
      </p>
      </section>
    </Dialog>
  );
}
