// What the plugins area adds to a workbench window: its overlays (which start the window's side of the
// plugin host) and its three actions; the plugin commands and tool windows follow the plugin list.
import { createElement } from "react";
import { registerAction } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { showFailure } from "../floor/notifications";
import { registerStatusItem } from "../floor/statusItems";
import { text } from "../i18n";
import { openSettings } from "../settings/open";
import { PluginOverlays, PluginStatusLines } from "./Overlays";
import "./plugins.css";
import { installFromDisk, rescanPlugins } from "./store";

registerDialog({ id: "plugins", order: 90, View: PluginOverlays });

registerAction([
  {
    id: "plugins.settings",
    title: text("plugins.action.settings"),
    run: () => void openSettings("plugins").catch((e: unknown) => showFailure(e)),
  },
  {
    id: "plugins.installFromDisk",
    title: text("plugins.installFromDisk"),
    run: (_via, invocation) => {
      const arg = (invocation as { arg?: unknown } | undefined)?.arg;
      void installFromDisk(typeof arg === "string" ? arg : undefined);
    },
  },
  { id: "plugins.reloadAll", title: text("plugins.action.reloadAll"), run: () => void rescanPlugins() },
]);

// The plugins' status texts ("pluginStatusLine"), each with its plugin's name.
registerStatusItem({
  id: "plugins.statusLines",
  side: "right",
  priority: 40,
  get title() {
    return text("plugins.statusLines");
  },
  render: () => createElement(PluginStatusLines),
});
