// What the plugins area adds to a workbench window: its overlays (which start the window's side of the
// plugin host) and its three actions; the plugin commands and tool windows follow the plugin list.
import { registerAction } from "../floor/actions";
import { registerDialog } from "../floor/dialogs";
import { text } from "../i18n";
import { openSettings } from "../settings/open";
import { PluginOverlays } from "./Overlays";
import "./plugins.css";
import { installFromDisk, rescanPlugins } from "./store";

registerDialog({ id: "plugins", order: 90, View: PluginOverlays });

registerAction([
  {
    id: "plugins.settings",
    title: text("plugins.action.settings"),
    run: () => void openSettings("plugins").catch(() => {}),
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
