// Plugins as the page sees them today: usage events for the plugins that observe them, and a plugin's
// theme over the token system.
import { reportFailure } from "../floor/notifications";
import { onSettingsPageShown } from "../floor/settingsPages";
import { text } from "../i18n";
import { sendUsageEvents } from "./api";
import { UsageQueue } from "./usage";

const usageQueue = new UsageQueue(sendUsageEvents, (e) => reportFailure(text("plugins.usageNotSent"), e));

// Queues one usage event (dropped unless a plugin listens for usage).
export function usage(kind: string, fields: Record<string, unknown> = {}): void {
  usageQueue.add(kind, fields);
}

// Follows the plugin host's "usageListening" message.
export function setUsageListening(on: boolean): void {
  usageQueue.setListening(on);
}

onSettingsPageShown((page) => usage("settings.opened", { page }));
