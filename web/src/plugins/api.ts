// The plugin host's commands as the page uses them. There is no row for plugin_set_theme_frame yet,
// so the theme's frame colour stays on the page and calls nothing.
import { invoke, invokeWithChannel } from "../ipc";
import type { UsageEvent } from "./usage";

// One message of the plugin host to this window, tagged by `type`.
export interface PluginHostMessage {
  type: string;
  [field: string]: unknown;
}

// One batch of usage events for the plugins that observe usage.
export async function sendUsageEvents(events: readonly UsageEvent[]): Promise<void> {
  await invoke("usage_emit", { events });
}

// The host's messages to this window, for as long as the page lives.
export async function subscribePluginHost(onMessage: (message: PluginHostMessage) => void): Promise<void> {
  await invokeWithChannel<null, PluginHostMessage>("plugin_subscribe", {}, "onEvent", onMessage);
}

// The window-frame colour of the applied plugin theme.
export async function setThemeFrame(_color: string): Promise<void> {}
