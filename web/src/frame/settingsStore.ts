// The two global settings the frame reads and writes: the main toolbar record and the status bar's
// widget visibility.
import { invoke } from "../ipc";

export type Settings = { defaults: unknown; global: unknown };

function lookup(tree: unknown, key: string): unknown {
  if (!tree || typeof tree !== "object") return undefined;
  const flat = (tree as Record<string, unknown>)[key];
  if (flat !== undefined) return flat;
  let node: unknown = tree;
  for (const part of key.split(".")) {
    if (!node || typeof node !== "object" || Array.isArray(node)) return undefined;
    node = (node as Record<string, unknown>)[part];
  }
  return node;
}

// A dotted key from the defaults merged with the global values (the global value wins). The global
// layer's values come as `values` or, from the back end here, as `content`.
export function settingOf(answer: unknown, key: string): unknown {
  const a = (answer && typeof answer === "object" ? answer : {}) as Record<string, unknown>;
  const layer = (a.global && typeof a.global === "object" ? a.global : {}) as Record<string, unknown>;
  for (const source of [layer.values, layer.content, a.settings, a.defaults]) {
    const value = lookup(source, key);
    if (value !== undefined) return value;
  }
  return undefined;
}

export async function loadGlobalSettings(): Promise<unknown> {
  return invoke("editor_settings_get", { threadId: null });
}

export async function saveGlobalSetting(key: string, value: unknown): Promise<void> {
  await invoke("editor_settings_set", { threadId: null, scope: "global", key, value });
}
