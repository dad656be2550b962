// Which root view a window mounts, told by its label alone.
import { settingsParentOf } from "./ipc";

type Route = { kind: "workbench"; label: string } | { kind: "settings"; parent: string };

// "settings-<parent>" is a settings window; any other label, or none, is a workbench window.
export function routeForLabel(label: string | null | undefined): Route {
  const parent = typeof label === "string" ? settingsParentOf(label) : null;
  if (parent !== null) return { kind: "settings", parent };
  return { kind: "workbench", label: typeof label === "string" ? label : "" };
}
