// The editor's working copies: the configurations and templates of the readable roots, what was
// removed and which roots changed, and the save that sends each changed root back.
import { text } from "../i18n";
import { saveRunConfigs, saveRunTemplates } from "./api";
import { copyOf, freshTemplate, indexConfigs, newConfig, validateConfig } from "./model";
import { copyConfig, storedForm, type RunConfig } from "./record";
import type { RunConfigStore } from "./store";
import { type RunConfigType } from "./types";

export interface EditorState {
  configs: RunConfig[];
  templates: RunConfig[];
  removed: Record<string, string[]>;
  changedRoots: string[];
  changedTemplateRoots: string[];
  selectedId: string | null;
}

export function readableRoots(s: Pick<RunConfigStore, "roots" | "rootErrors">): string[] {
  return s.roots.filter((r) => !s.rootErrors[r]);
}

export function shownConfigs(s: Pick<RunConfigStore, "configs" | "rootErrors">): RunConfig[] {
  return s.configs.filter((c) => !s.rootErrors[c.root]);
}

export function editorFrom(s: RunConfigStore, requested: string | null): EditorState {
  const configs = shownConfigs(s)
    .filter((c) => !s.temporary.includes(c.id))
    .map(copyConfig);
  const has = (id: string | null) => id !== null && configs.some((c) => c.id === id);
  const selectedId = [requested, s.selectedId].find(has) ?? configs[0]?.id ?? null;
  return {
    configs,
    templates: s.templates.filter((t) => !s.rootErrors[t.root]).map(copyConfig),
    removed: {},
    changedRoots: [],
    changedTemplateRoots: [],
    selectedId,
  };
}

const withRoot = (list: string[], root: string) => (list.includes(root) ? list : [...list, root]);

export function replaceConfig(e: EditorState, next: RunConfig): EditorState {
  const before = e.configs.find((c) => c.id === next.id);
  const changed = before?.detected ? { ...next, detected: false } : next;
  return {
    ...e,
    configs: e.configs.map((c) => (c.id === next.id ? changed : c)),
    changedRoots: withRoot(e.changedRoots, next.root),
  };
}

export function addConfig(e: EditorState, type: RunConfigType, roots: string[], windows: boolean): EditorState {
  const selected = e.configs.find((c) => c.id === e.selectedId);
  const root = selected && roots.includes(selected.root) ? selected.root : roots[0];
  if (root === undefined) return e;
  const template = e.templates.find((t) => t.root === root && t.kind === type.id);
  const config = newConfig(type, root, template, e.configs, windows);
  return {
    ...e,
    configs: [...e.configs, config],
    selectedId: config.id,
    changedRoots: withRoot(e.changedRoots, root),
  };
}

export function copySelected(e: EditorState): EditorState {
  const selected = e.configs.find((c) => c.id === e.selectedId);
  if (!selected) return e;
  const copy = copyOf(selected, e.configs);
  const at = e.configs.indexOf(selected) + 1;
  return {
    ...e,
    configs: [...e.configs.slice(0, at), copy, ...e.configs.slice(at)],
    selectedId: copy.id,
    changedRoots: withRoot(e.changedRoots, copy.root),
  };
}

// An override of a detected configuration keeps the detected id; removing it brings that one back.
export const isOverride = (c: RunConfig) => !c.detected && !c.id.startsWith("user:");

export function removeSelected(e: EditorState): EditorState {
  const at = e.configs.findIndex((c) => c.id === e.selectedId);
  if (at < 0) return e;
  const gone = e.configs[at];
  const configs = e.configs.filter((c) => c !== gone);
  const removed = gone.detected ? { ...e.removed, [gone.root]: [...(e.removed[gone.root] ?? []), gone.id] } : e.removed;
  const next = configs[Math.min(at, configs.length - 1)]?.id ?? null;
  return { ...e, configs, removed, selectedId: next, changedRoots: withRoot(e.changedRoots, gone.root) };
}

// Moves the selection among the configurations of its root and kind.
export function moveSelected(e: EditorState, step: -1 | 1): EditorState {
  const selected = e.configs.find((c) => c.id === e.selectedId);
  if (!selected) return e;
  const peers = e.configs.filter((c) => c.root === selected.root && c.kind === selected.kind);
  const other = peers[peers.indexOf(selected) + step];
  if (!other) return e;
  const configs = [...e.configs];
  const a = configs.indexOf(selected);
  const b = configs.indexOf(other);
  [configs[a], configs[b]] = [configs[b], configs[a]];
  return { ...e, configs, changedRoots: withRoot(e.changedRoots, selected.root) };
}

export function canMove(e: EditorState, step: -1 | 1): boolean {
  return moveSelected(e, step) !== e;
}

export function templateOf(e: EditorState, root: string, type: RunConfigType, windows: boolean): RunConfig {
  return e.templates.find((t) => t.root === root && t.kind === type.id) ?? freshTemplate(type, root, windows);
}

export function replaceTemplate(e: EditorState, next: RunConfig): EditorState {
  const has = e.templates.some((t) => t.root === next.root && t.id === next.id);
  return {
    ...e,
    templates: has
      ? e.templates.map((t) => (t.root === next.root && t.id === next.id ? next : t))
      : [...e.templates, next],
    changedTemplateRoots: withRoot(e.changedTemplateRoots, next.root),
  };
}

export function editorErrors(e: EditorState, windows: boolean): Map<string, Record<string, string>> {
  const out = new Map<string, Record<string, string>>();
  const index = indexConfigs(e.configs);
  for (const c of e.configs) {
    const errors = validateConfig(c, e.configs, windows, index);
    if (Object.keys(errors).length > 0) out.set(c.id, errors);
  }
  return out;
}

export function isDirty(e: EditorState): boolean {
  return e.changedRoots.length > 0 || e.changedTemplateRoots.length > 0;
}

// Sends each changed readable root; an unreadable one is never written over.
export async function saveEditor(threadId: string, e: EditorState, readable: readonly string[]): Promise<void> {
  for (const root of e.changedRoots) {
    if (!readable.includes(root)) throw new Error(text("run.edit.cannotSave"));
    const configs = e.configs.filter((c) => c.root === root && !c.detected).map((c) => storedForm(c));
    await saveRunConfigs(threadId, root, configs, e.removed[root] ?? []);
  }
  for (const root of e.changedTemplateRoots) {
    if (!readable.includes(root)) throw new Error(text("run.edit.cannotSave"));
    await saveRunTemplates(
      threadId,
      root,
      e.templates.filter((t) => t.root === root).map((t) => storedForm(t, true)),
    );
  }
}
