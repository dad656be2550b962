// The plugin store of this window: the installed plugins and the theme in force, the catalog, what is
// busy, and the operations of the manager page, each ending in a notice when it fails and a reload.
import { newestRead } from "../floor/newestRead";
import { notifyWindow, type Level } from "../floor/notifications";
import { text } from "../i18n";
import { errorKind, errorText } from "../ipc";
import { pickFilePath } from "../ipc/pickers";
import { Store } from "../state";
import {
  pluginCatalog,
  pluginInstallDir,
  pluginList,
  pluginReload,
  pluginRescan,
  pluginRunCommand,
  pluginSetEnabled,
  pluginSetTheme,
  pluginUninstall,
  type ActiveTheme,
  type AgentRequest,
  type CatalogEntry,
  type PluginInfo,
  type PluginListing,
  type PluginQuestion,
} from "./api";

interface PluginState {
  plugins: PluginInfo[];
  activeTheme: ActiveTheme | null;
  loaded: boolean;
  loading: boolean;
  error: string | null;
  busy: Record<string, true>;
  installing: boolean;
  catalog: CatalogEntry[] | null;
  catalogError: string | null;
  // The latest status text of each plugin ("pluginStatusLine").
  statusLines: Record<string, string>;
  questions: PluginQuestion[];
  agentRequests: AgentRequest[];
  // The manager's tab and selection, which an install moves to the new plugin.
  tab: "installed" | "marketplace";
  selected: string | null;
}

/** @testOnly */
export const INITIAL_STATE: PluginState = {
  plugins: [],
  activeTheme: null,
  loaded: false,
  loading: false,
  error: null,
  busy: {},
  installing: false,
  catalog: null,
  catalogError: null,
  statusLines: {},
  questions: [],
  agentRequests: [],
  tab: "installed",
  selected: null,
};

export const pluginState = new Store<PluginState>(INITIAL_STATE);

const patch = (change: Partial<PluginState>) => pluginState.update((s) => ({ ...s, ...change }));

export function notifyPlugins(level: Level, title: string, body?: string): void {
  notifyWindow({ group: "plugins", level, title, body });
}

export function pluginName(id: string): string {
  return pluginState.get().plugins.find((p) => p.id === id)?.name ?? id;
}

const listRead = newestRead();

// The newest load's answer is the one kept; a failure keeps the list and stores its text.
export async function loadPlugins(): Promise<void> {
  const stands = listRead();
  patch({ loading: true });
  try {
    const listing = await pluginList();
    if (!stands()) return;
    storeListing(listing);
  } catch (e) {
    if (!stands()) return;
    patch({ loading: false, loaded: true, error: errorText(e) });
  }
}

function storeListing(listing: PluginListing): void {
  patch({
    plugins: Array.isArray(listing?.plugins) ? listing.plugins : [],
    activeTheme: listing?.activeTheme ?? null,
    error: null,
    loaded: true,
    loading: false,
  });
}

export async function loadCatalog(): Promise<void> {
  try {
    const entries = await pluginCatalog();
    patch({ catalog: Array.isArray(entries) ? entries : [], catalogError: null });
  } catch (e) {
    patch({ catalog: [], catalogError: errorText(e) });
  }
}

type Operation = "enable" | "disable" | "restart" | "reload" | "uninstall";

const FAILURE_TITLE: Record<Operation, string> = {
  enable: "plugins.couldNotEnable",
  restart: "plugins.couldNotEnable",
  disable: "plugins.couldNotDisable",
  reload: "plugins.couldNotReload",
  uninstall: "plugins.couldNotUninstall",
};

function setBusy(id: string, on: boolean): void {
  pluginState.update((s) => {
    const busy = { ...s.busy };
    if (on) busy[id] = true;
    else delete busy[id];
    return { ...s, busy };
  });
}

export async function runOperation(id: string, op: Operation): Promise<void> {
  const name = pluginName(id);
  setBusy(id, true);
  try {
    if (op === "reload") await pluginReload(id);
    else if (op === "uninstall") await pluginUninstall(id);
    else await pluginSetEnabled(id, op !== "disable");
    if (op === "uninstall") {
      notifyPlugins("info", text("plugins.uninstalled", { name }));
      pluginState.update((s) => (s.selected === id ? { ...s, selected: null } : s));
    }
  } catch (e) {
    notifyPlugins("error", text(FAILURE_TITLE[op], { name }), errorText(e));
  } finally {
    setBusy(id, false);
    await loadPlugins();
  }
}

// Disable all and enable all: each downloaded plugin in turn.
export async function setAllEnabled(enabled: boolean): Promise<void> {
  const targets = pluginState.get().plugins.filter((p) => p.source === "installed" && p.enabled !== enabled);
  for (const p of targets) await runOperation(p.id, enabled ? "enable" : "disable");
}

// What the user approves before a package is installed; the page that shows it answers.
interface ApprovalRequest {
  path: string;
  // What is known of the package before it is read: a listed plugin or a catalog entry.
  known: Pick<PluginInfo, "name" | "version" | "hasCode" | "permissions"> | null;
  answer(approved: boolean): void;
}

export const approvalRequest = new Store<ApprovalRequest | null>(null);

function askApproval(path: string, known: ApprovalRequest["known"]): Promise<boolean> {
  approvalRequest.get()?.answer(false);
  return new Promise((resolve) => {
    const request: ApprovalRequest = {
      path,
      known,
      answer: (approved) => {
        if (approvalRequest.get() === request) approvalRequest.set(null);
        resolve(approved);
      },
    };
    approvalRequest.set(request);
  });
}

// Installing asks first: the host runs what it installs as approved.
export async function installFromDisk(given?: string, known: ApprovalRequest["known"] = null): Promise<void> {
  let path = given ?? null;
  if (path === null) {
    try {
      path = await pickFilePath(text("plugins.pickerTitle"), ["zip", "toml"]);
    } catch (e) {
      notifyPlugins("error", text("plugins.couldNotPick"), errorText(e));
      return;
    }
    if (path === null) return;
  }
  if (!(await askApproval(path, known))) return;
  patch({ installing: true });
  try {
    const plugin = await pluginInstallDir(path);
    if (plugin.status === "failed")
      notifyPlugins(
        "warning",
        text("plugins.installedNotice", { name: plugin.name, version: plugin.version }),
        plugin.error ?? text("plugins.failedToStart"),
      );
    else notifyPlugins("info", text("plugins.installedNotice", { name: plugin.name, version: plugin.version }));
    patch({ tab: "installed", selected: plugin.id });
  } catch (e) {
    notifyPlugins("error", text("plugins.couldNotInstall"), errorText(e));
  } finally {
    patch({ installing: false });
    await loadPlugins();
  }
}

export async function rescanPlugins(): Promise<void> {
  try {
    storeListing(await pluginRescan());
  } catch (e) {
    notifyPlugins("error", text("plugins.commandFailed", { title: text("plugins.action.reloadAll") }), errorText(e));
  }
}

export async function applyTheme(pluginId: string | null, themeId: string | null): Promise<void> {
  try {
    const theme = await pluginSetTheme(pluginId, themeId);
    patch({ activeTheme: theme ?? null });
  } catch (e) {
    notifyPlugins("error", text("plugins.couldNotApplyTheme"), errorText(e));
  }
}

export function setActiveTheme(theme: ActiveTheme | null): void {
  patch({ activeTheme: theme });
}

export async function runPluginCommand(
  pluginId: string,
  commandId: string,
  title: string,
  arg: unknown,
): Promise<void> {
  try {
    await pluginRunCommand(pluginId, commandId, typeof arg === "string" ? arg : null);
  } catch (e) {
    const body =
      errorKind(e) === "pluginCommandFailed" ? String((e as { message?: unknown }).message ?? "") : errorText(e);
    notifyPlugins("error", text("plugins.commandFailed", { title }), body);
    await loadPlugins();
  }
}

export function setStatusLine(pluginId: string, line: string): void {
  pluginState.update((s) => ({ ...s, statusLines: { ...s.statusLines, [pluginId]: line } }));
}

// A question replaces an earlier one of the same plugin and id.
export function addQuestion(q: PluginQuestion): void {
  pluginState.update((s) => ({
    ...s,
    questions: [...s.questions.filter((o) => !(o.pluginId === q.pluginId && o.question === q.question)), q],
  }));
}

export function removeQuestion(q: PluginQuestion): void {
  pluginState.update((s) => ({ ...s, questions: s.questions.filter((o) => o !== q) }));
}

export function queueAgentRequest(r: AgentRequest): void {
  pluginState.update((s) => ({
    ...s,
    agentRequests: [...s.agentRequests.filter((o) => o.requestId !== r.requestId), r],
  }));
}

export function dropAgentRequest(requestId: string): void {
  pluginState.update((s) => ({ ...s, agentRequests: s.agentRequests.filter((o) => o.requestId !== requestId) }));
}

export function selectPlugin(tab: PluginState["tab"], selected: string | null): void {
  patch({ tab, selected });
}
