// The plugin host's commands as the page uses them. The host's back end is not built yet: there is no
// row for usage_emit nor for plugin_set_theme_frame, so until it lands these keep the work on the page
// and call nothing. Usage events are only sent while a plugin listens, which no host can ask for yet.
import type { UsageEvent } from "./usage";

// One batch of usage events for the plugins that observe usage.
export async function sendUsageEvents(_events: readonly UsageEvent[]): Promise<void> {}

// The window-frame colour of the applied plugin theme.
export async function setThemeFrame(_color: string): Promise<void> {}
