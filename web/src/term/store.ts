// The Terminal window's tabs and panes, of the current thread: opening in the thread's folder, splits, closing,
// the exit events, and the actions.
import { registerAction, setContextKey } from "../floor/actions";
import { orAbsent } from "../floor/drops";
import { newestRead } from "../floor/newestRead";
import { logFailure, notifyWindow } from "../floor/notifications";
import { hideToolWindow, showToolWindow } from "../floor/toolWindows";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { fsResolveReference } from "../ipc/files";
import { termStartDir } from "../sessions/api";
import { Store } from "../state";
import { keepPerScope } from "../floor/viewScope";
import { threadsState } from "../threads/store";
import { openInEditor, threadRoots } from "../editor/area";
import {
  editorSettingsGet,
  findFiles,
  onEditorSettingsChanged,
  onTermExited,
  onTermStreamGap,
  termAvailableShells,
  termIsBusy,
} from "./api";
import { openExternal } from "../editor/api";
import { activeEditor } from "../editor/service";
import { opensExternally, type TerminalLink } from "./links";
import { paneBySession, TerminalPane, type PaneState } from "./pane";
import { DEFAULT_SETTINGS, fromAnswer, startFolder, type TerminalSettings } from "./settings";
import { closePane, closeTab, EMPTY_TABS, moveTab, openTab, splitPane, type Orientation, type TabsModel } from "./tabs";

export const tabsState = new Store<TabsModel>(EMPTY_TABS);
export const paneStates = new Store<Record<string, PaneState>>({});
export const findState = new Store({
  open: false,
  seq: 0,
  query: "",
  caseSensitive: false,
  regex: false,
  wholeWord: false,
});

// Shows the window and the find bar, starting from a one-line selection of the active pane.
function openFind(): void {
  showToolWindow("terminal", false);
  const model = tabsState.get();
  const key = model.tabs.find((t) => t.id === model.activeTab)?.activePane;
  const selected = key ? (panes.get(key)?.term.getSelection() ?? "") : "";
  findState.update((f) => ({
    ...f,
    open: true,
    seq: f.seq + 1,
    query: selected && !selected.includes("\n") ? selected : f.query,
  }));
}

export const confirmClose = new Store<{ name: string; resolve: (ok: boolean) => void } | null>(null);

const panes = new Map<string, TerminalPane>();
let settings: TerminalSettings = DEFAULT_SETTINGS;
let stopFollowing: (() => void) | null = null;

export function paneOf(key: string): TerminalPane | undefined {
  return panes.get(key);
}

// Escape with `escapeToEditor`: the editor last focused, where the user came from; else the first.
function focusEditor(): void {
  const last = activeEditor.get()?.view;
  if (last?.dom.isConnected) last.focus();
  else document.querySelector<HTMLElement>(".cm-editor .cm-content")?.focus();
}

function threadId(): string | null {
  return threadsState.get().active;
}

// The window shows the terminals of the current thread: the tabs of the others wait, their shells
// still running, until their thread is the current one again.
keepPerScope(tabsState, EMPTY_TABS);

const settingsRead = newestRead();

async function readSettings(): Promise<TerminalSettings> {
  const stands = settingsRead();
  try {
    const answer = fromAnswer(await editorSettingsGet(threadId()));
    // An older read answered late would bring back the settings from before a change.
    if (stands()) settings = answer;
  } catch (error) {
    // The defaults serve until the settings can be read.
    logFailure("the terminal settings could not be read", error);
  }
  for (const pane of panes.values()) pane.applySettings(settings);
  return settings;
}

// The first pane follows the exits and the settings; the last one to close stops.
function follow(): void {
  if (stopFollowing) return;
  const offExit = onTermExited((id, code) => paneBySession.get(id)?.exited(code));
  const offGap = onTermStreamGap(() => paneBySession.forEach((p) => p.followAgain()));
  const offSettings = onEditorSettingsChanged(() => void readSettings());
  // A theme change: the root's theme mark, or a scheme's style in the head.
  let planned = false;
  const themes = new MutationObserver(() => {
    if (planned) return;
    planned = true;
    requestAnimationFrame(() => {
      planned = false;
      panes.forEach((p) => p.applyTheme());
    });
  });
  themes.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "style", "class"] });
  themes.observe(document.head, { childList: true, subtree: true, characterData: true });
  stopFollowing = () => {
    offExit();
    offGap();
    offSettings();
    themes.disconnect();
  };
}

function unfollowIfEmpty(): void {
  if (panes.size > 0 || !stopFollowing) return;
  stopFollowing();
  stopFollowing = null;
}

function makePane(key: string, cwd: string, program: { shell: string; args: string[] } | null): TerminalPane {
  follow();
  const pane = new TerminalPane(key, cwd, {
    changed: (k, state) => paneStates.update((all) => ({ ...all, [k]: state })),
    settings: () => settings,
    program,
    closeSelf: (k) => void closePaneNow(k),
    openLink: (link, from) => void openLink(link, from),
    focusEditor,
    find: openFind,
  });
  panes.set(key, pane);
  paneStates.update((all) => ({ ...all, [key]: { ...pane.state } }));
  return pane;
}

function disposePane(key: string): void {
  const pane = panes.get(key);
  if (!pane) return;
  if (pane.term.element?.contains(document.activeElement)) setContextKey("terminalFocus", false);
  pane.dispose();
  panes.delete(key);
  paneStates.update((all) => {
    const next = { ...all };
    delete next[key];
    return next;
  });
  unfollowIfEmpty();
}

// Opens a tab; `folder` null means the thread's own folder.
export async function openTerminalTab(
  opts: { folder?: string | null; name?: string | null; program?: { shell: string; args: string[] } | null } = {},
): Promise<void> {
  const s = await readSettings();
  let cwd: string;
  try {
    const base = await termStartDir(threadId());
    cwd = opts.folder ?? startFolder(base, s.startDirectory);
  } catch (e) {
    notifyWindow({ level: "error", title: text("term.startDirFailed"), body: errorText(e) });
    return;
  }
  const { model, pane } = openTab(tabsState.get(), opts.name || s.tabName || "Local");
  const made = makePane(pane, cwd, opts.program ?? null);
  tabsState.set(model);
  showToolWindow("terminal", true);
  made.focusWhenShown();
}

export function splitActive(orientation: Orientation): void {
  const model = tabsState.get();
  const tab = model.tabs.find((t) => t.id === model.activeTab);
  if (!tab) {
    void openTerminalTab();
    return;
  }
  const from = paneStates.get()[tab.activePane]?.cwd ?? "";
  const split = splitPane(model, tab.id, orientation);
  if (!split) return;
  makePane(split.pane, from, null);
  tabsState.set(split.model);
}

async function busy(key: string): Promise<boolean> {
  const pane = panes.get(key);
  const id = pane?.sessionId;
  if (!pane || id === null || id === undefined || pane.state.status !== "running") return false;
  return termIsBusy(id).catch(orAbsent(false));
}

function askTerminate(name: string): Promise<boolean> {
  return new Promise((resolve) => confirmClose.set({ name, resolve }));
}

function afterClose(): void {
  const model = tabsState.get();
  if (model.tabs.length === 0) hideToolWindow("terminal");
  else {
    const tab = model.tabs.find((t) => t.id === model.activeTab);
    if (tab) requestAnimationFrame(() => panes.get(tab.activePane)?.focus());
  }
}

async function closePaneNow(key: string): Promise<void> {
  disposePane(key);
  tabsState.set(closePane(tabsState.get(), key));
  afterClose();
}

// Closing asks first when a pane runs a program.
export async function closePaneAsking(key: string): Promise<boolean> {
  if (await busy(key)) {
    if (!(await askTerminate(panes.get(key)?.state.title ?? "Local"))) return false;
  }
  await closePaneNow(key);
  return true;
}

export async function closeTabAsking(tabId: string): Promise<boolean> {
  const tab = tabsState.get().tabs.find((t) => t.id === tabId);
  if (!tab) return true;
  for (const key of tab.panes)
    if (await busy(key)) {
      if (!(await askTerminate(panes.get(key)?.state.title ?? "Local"))) return false;
      break;
    }
  tab.panes.forEach(disposePane);
  tabsState.set(closeTab(tabsState.get(), tabId));
  afterClose();
  return true;
}

export async function closeOtherTabs(tabId: string): Promise<void> {
  for (const t of tabsState.get().tabs.filter((x) => x.id !== tabId)) if (!(await closeTabAsking(t.id))) return;
}

export function selectTab(tabId: string): void {
  const model = tabsState.get();
  const tab = model.tabs.find((t) => t.id === tabId);
  if (!tab) return;
  tabsState.set({ ...model, activeTab: tabId });
  requestAnimationFrame(() => panes.get(tab.activePane)?.focus());
}

export function activatePane(key: string): void {
  const model = tabsState.get();
  const tab = model.tabs.find((t) => t.panes.includes(key));
  if (!tab || tab.activePane === key) return;
  tabsState.set({ ...model, tabs: model.tabs.map((t) => (t.id === tab.id ? { ...t, activePane: key } : t)) });
}

export function renameTab(tabId: string, name: string): void {
  const model = tabsState.get();
  tabsState.set({
    ...model,
    tabs: model.tabs.map((t) => (t.id === tabId ? { ...t, customName: name.trim() ? name.trim() : null } : t)),
  });
}

export function reorderTab(tabId: string, before: string | null): void {
  tabsState.set(moveTab(tabsState.get(), tabId, before));
}

// Every tab and pane goes without asking (another project, or the window's body removed).
export function closeAll(): void {
  for (const key of [...panes.keys()]) disposePane(key);
  tabsState.set(EMPTY_TABS);
}

function activePaneKey(): string | null {
  const model = tabsState.get();
  return model.tabs.find((t) => t.id === model.activeTab)?.activePane ?? null;
}

async function openLink(link: TerminalLink, cwd: string): Promise<void> {
  if (link.kind === "url") {
    if (!opensExternally(link.text)) {
      const t = threadId();
      const path = link.text.replace(/^file:\/\//, "");
      if (t) await openReference(t, decodeURIComponent(path), null, null, cwd);
      return;
    }
    openExternal(link.text).catch((e: unknown) =>
      notifyWindow({ level: "warning", title: text("term.link.cannotOpen"), body: errorText(e) }),
    );
    return;
  }
  const t = threadId();
  if (t) await openReference(t, link.path, link.line, link.col, cwd);
}

// A file reference: inside the pane's folder (the shell's, as OSC 7 last told it), then at the
// root, else searched by name in the thread's roots.
async function openReference(t: string, path: string, line: number | null, col: number | null, cwd: string) {
  const at = line !== null ? { line: Math.max(0, line - 1), col: Math.max(0, (col ?? 1) - 1) } : undefined;
  try {
    // The folder itself: the back end resolves a reference from a folder inside it.
    const r = await fsResolveReference(t, cwd, path);
    if (r.found && r.root && r.path) {
      openInEditor(t, r.root, r.path, { explicit: true, at });
      return;
    }
  } catch (error) {
    // Outside the thread's roots: searched by name below.
    logFailure("the reference could not be resolved in the thread's roots", error);
  }
  const name = path.split("/").pop() ?? path;
  const clean = path.replace(/^(\.\.?\/)+/, "").replace(/^~\//, "");
  const roots = threadRoots(t);
  for (const root of roots) {
    const hits = await findFiles(t, root, name, 5).catch(orAbsent([]));
    const hit = hits.find((h) => h.relPath === clean || h.relPath.endsWith(`/${clean}`));
    if (hit) {
      openInEditor(t, root, hit.relPath, { explicit: true, at });
      return;
    }
  }
  notifyWindow({ level: "warning", title: text("term.link.fileNotFound"), body: path });
}

const focused = () => !!document.activeElement?.closest(".terminal-pane");

export function registerTerminalActions(): () => void {
  return registerAction([
    {
      id: "terminal.new",
      get title() {
        return text("terminal.action.new");
      },
      // Its chord is another action's outside a terminal (Go to Test).
      when: "terminalFocus",
      run: () => void openTerminalTab(),
    },
    {
      id: "terminal.splitRight",
      get title() {
        return text("terminal.action.splitRight");
      },
      run: () => splitActive("horizontal"),
    },
    {
      id: "terminal.splitDown",
      get title() {
        return text("terminal.action.splitDown");
      },
      run: () => splitActive("vertical"),
    },
    {
      id: "terminal.find",
      get title() {
        return text("terminal.action.find");
      },
      when: "terminalFocus",
      run: () => openFind(),
    },
    {
      id: "terminal.clear",
      get title() {
        return text("terminal.action.clear");
      },
      when: "terminalFocus",
      run: () => {
        const k = activePaneKey();
        if (k) panes.get(k)?.term.clear();
      },
    },
    {
      id: "terminal.closeSession",
      get title() {
        return text("terminal.action.closeSession");
      },
      enabled: focused,
      run: () => {
        const k = activePaneKey();
        if (k) void closePaneAsking(k);
      },
    },
    {
      id: "terminal.openAt",
      get title() {
        return text("terminal.action.openAt");
      },
      run: (_via, inv) => {
        const folder = (inv as { argument?: unknown } | undefined)?.argument;
        if (typeof folder !== "string") return;
        const last = folder.replace(/\/+$/, "").split("/").pop();
        void openTerminalTab({ folder, name: last || null });
      },
    },
    {
      id: "terminal.newPredefinedSession",
      get title() {
        return text("terminal.action.newPredefinedSession");
      },
      run: (_via, inv) => {
        const path = (inv as { argument?: unknown } | undefined)?.argument;
        if (typeof path === "string") void openPredefined(path);
      },
    },
  ]);
}

export function shellName(path: string): string {
  return (path.split("/").pop() ?? path).replace(/\.exe$/i, "");
}

export function openPredefined(path: string): Promise<void> {
  return openTerminalTab({ name: shellName(path), program: { shell: path, args: [] } });
}

export { termAvailableShells };
