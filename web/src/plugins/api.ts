// The plugin host's commands and its event stream as the page uses them: the only file of the area that
// names them.
import { Channel, invoke } from "../ipc";
import type { UsageEvent } from "./usage";

type PluginStatus = "active" | "static" | "disabled" | "failed" | "needsApproval";

interface PluginCommand {
  id: string;
  title: string;
  category?: string | null;
}

interface PluginThemeSummary {
  id: string;
  name: string;
  kind: string;
}

interface PluginLanguage {
  id: string;
  name: string;
  extensions: string[];
}

export interface SettingDecl {
  key: string;
  type: "toggle" | "number" | "choice" | "folder" | "action" | "status";
  title: string;
  default: unknown;
  min: number | null;
  max: number | null;
  options: string[] | null;
}

interface ToolWindowDecl {
  id: string;
  title: string;
  icon: string;
  anchor: string;
}

// What an installed plugin and a catalog entry both tell of a package.
interface PluginPackage {
  id: string;
  name: string;
  version: string;
  description: string;
  authors: string[];
  homepage: string | null;
  changeNotes: string | null;
  path: string;
  hasCode: boolean;
  permissions: string[];
  commands: PluginCommand[];
}

export interface PluginInfo extends PluginPackage {
  source: string;
  enabled: boolean;
  status: PluginStatus;
  error: string | null;
  languages: PluginLanguage[];
  themes: PluginThemeSummary[];
  observe?: { api: string; permissions: string[] };
  settings?: SettingDecl[];
  drovikViewer?: { api: string; permissions: string[]; toolWindows: ToolWindowDecl[] };
}

export interface ActiveTheme {
  pluginId: string;
  theme: { id: string; name: string; kind: string; tokens: Record<string, string> | [string, string][] };
}

export interface PluginListing {
  plugins: PluginInfo[];
  activeTheme: ActiveTheme | null;
}

export interface CatalogEntry extends PluginPackage {
  languageCount: number;
  themeCount: number;
  problem: string | null;
}

export interface PluginQuestion {
  pluginId: string;
  question: string;
  text: string;
  options: string[];
  image: string | null;
}

export interface AgentRequest {
  requestId: string;
  op: "install" | "reload";
  path: string;
  plugin: { id: string; name: string; version: string; hasCode: boolean; permissions: string[] };
  thread?: string | null;
}

export type ViewNode = { kind: string; [field: string]: unknown };

// One message of the host's stream.
export type HostMessage =
  | { type: "commandsChanged" }
  | { type: "notification"; pluginId: string; level: "info" | "warning" | "error"; title: string; body: string }
  | { type: "insertText" | "replaceSelection"; pluginId: string; text: string }
  | { type: "themeChanged"; theme: ActiveTheme | null }
  | { type: "usageListening"; listening: boolean }
  | { type: "pluginQuestion"; question: PluginQuestion }
  | { type: "pluginStatusLine"; pluginId: string; text: string }
  | ({ type: "agentRequest" } & AgentRequest)
  | { type: "pluginView"; viewId: string; nodes: ViewNode[] }
  | { type: "pluginViewRejected"; viewId: string; reason: string };

export const pluginList = () => invoke<PluginListing>("plugin_list");
export const pluginRescan = () => invoke<PluginListing>("plugin_rescan");
export const pluginCatalog = () => invoke<CatalogEntry[]>("plugin_catalog");
export const pluginSetEnabled = (id: string, enabled: boolean) => invoke<null>("plugin_set_enabled", { id, enabled });
export const pluginInstallDir = (path: string) => invoke<PluginInfo>("plugin_install_dir", { path });
export const pluginUninstall = (id: string) => invoke<null>("plugin_uninstall", { id });
export const pluginReload = (id: string) => invoke<PluginInfo>("plugin_reload", { id });
export const pluginRunCommand = (pluginId: string, commandId: string, arg: string | null) =>
  invoke<string | null>("plugin_run_command", { pluginId, commandId, arg });
export const pluginSetActiveFile = (path: string | null) => invoke<null>("plugin_set_active_file", { path });
export const pluginSetTheme = (pluginId: string | null, themeId: string | null) =>
  invoke<ActiveTheme | null>("plugin_set_theme", { pluginId, themeId });
export const pluginAgentAnswer = (requestId: string, accept: boolean) =>
  invoke<null>("plugin_agent_answer", { requestId, accept });
export const pluginAnswer = (pluginId: string, question: string, option: number | null) =>
  invoke<null>("plugin_answer", { pluginId, question, option });
export const pluginViewShown = (pluginId: string, toolWindow: string) =>
  invoke<{ viewId: string }>("plugin_view_shown", { pluginId, toolWindow });
export const pluginViewHidden = (viewId: string) => invoke<null>("plugin_view_hidden", { viewId });
export const pluginSettingsGet = (id: string) =>
  invoke<{ key: string; value: unknown }[]>("plugin_settings_get", { id });
export const pluginSettingsSet = (id: string, key: string, value: unknown) =>
  invoke<null>("plugin_settings_set", { id, key, value });

// The host's stream for this window; a later subscription of the window replaces the earlier one.
export function pluginSubscribe(onMessage: (message: HostMessage) => void): Promise<null> {
  const onEvent = new Channel<HostMessage>(onMessage);
  return invoke<null>("plugin_subscribe", { onEvent });
}

// One batch of usage events for the plugins that observe usage.
export async function sendUsageEvents(events: readonly UsageEvent[]): Promise<void> {
  await invoke("usage_emit", { events });
}

// The window-frame colour of the applied plugin theme.
export async function setThemeFrame(color: string): Promise<void> {
  await invoke("plugin_set_theme_frame", { color });
}
