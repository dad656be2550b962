// The main toolbar's layout as the global settings hold it, and saving a new one.
import { useMemo } from "react";
import { changeGlobalSetting, globalSetting, globalSettings } from "../settings/store";
import { useStore } from "../state";
import { logFailure } from "../floor/notifications";
import { effectiveLayout, SETTINGS_KEY, type ToolbarRecord } from "./toolbar";

export function useToolbarLayout(): ToolbarRecord {
  const stored = globalSetting(useStore(globalSettings), SETTINGS_KEY) ?? null;
  return useMemo(() => effectiveLayout(stored), [stored]);
}

// Null goes back to the default layout. A failure changes nothing but the console.
export function saveToolbar(record: ToolbarRecord | null): void {
  changeGlobalSetting(SETTINGS_KEY, record).catch((e: unknown) => logFailure("the main toolbar could not be saved", e));
}
