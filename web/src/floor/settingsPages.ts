// The settings window's pages: every area registers its own here, and the settings dialog builds its
// tree from what is registered. A page body reads and stages values through the page context the
// dialog provides, so no area needs the dialog itself.
import { createContext, useContext, type ComponentType } from "react";

export type SettingsScope = "global" | "project";

export interface SettingsPage {
  // Dotted: the longest registered dot-prefix is the page's parent in the tree.
  id: string;
  titleKey?: string;
  // Plain text, for pages made from data.
  title?: string;
  // The group node a top-level page sits under (a catalog key, "settings.group.…").
  groupKey?: string;
  order?: number;
  descriptionKey?: string;
  // Searched but not shown.
  keywordKeys?: readonly string[];
  // The labels on the page: searched, and highlighted where they stand.
  labelKeys?: readonly string[];
  dynamicLabels?: () => readonly string[];
  projectScope?: boolean;
  defaultScope?: SettingsScope;
  ownScopeSwitch?: boolean;
  // Pages that share one scope choice.
  scopeGroup?: string;
  // Writes at once and stages nothing.
  savesApart?: boolean;
  needsProject?: boolean;
  component: ComponentType;
}

export const DEFAULT_PAGE_ORDER = 100;

const pages = new Map<string, SettingsPage>();
const listeners = new Set<() => void>();

function changed(): void {
  for (const l of [...listeners]) l();
}

// A window registers its pages only when its settings dialog is first wanted (their bodies are much
// script that a window that never shows them does not keep): the workbench gives the loader here, and
// what reads the registry waits on `loadSettingsPages` first. A page that imports its pages itself
// sets none.
let pagesLoader: (() => Promise<unknown>) | null = null;
let pagesLoad: Promise<void> | null = null;

export function setSettingsPagesLoader(load: () => Promise<unknown>): void {
  pagesLoader = load;
}

export function loadSettingsPages(): Promise<void> {
  pagesLoad ??= Promise.resolve(pagesLoader?.()).then(() => undefined);
  return pagesLoad;
}

export function registerSettingsPage(page: SettingsPage): () => void {
  pages.set(page.id, page);
  changed();
  return () => {
    if (pages.get(page.id) !== page) return;
    pages.delete(page.id);
    changed();
  };
}

export function settingsPages(): SettingsPage[] {
  return [...pages.values()];
}

export function settingsPageById(id: string): SettingsPage | undefined {
  return pages.get(id);
}

export function onSettingsPagesChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

const shownListeners = new Set<(id: string) => void>();

// Told each time the settings dialog selects a page (the usage events of plugins listen here).
export function onSettingsPageShown(listener: (id: string) => void): () => void {
  shownListeners.add(listener);
  return () => shownListeners.delete(listener);
}

export function settingsPageShown(id: string): void {
  for (const l of [...shownListeners]) l(id);
}

// What a page body sees of the dialog that shows it.
export interface SettingsPageContext {
  pageId: string;
  // The layer a staged change goes to on this page.
  scope: SettingsScope;
  threadId: string | null;
  projectId: string | null;
  newProjects: boolean;
  // The staged value of a dotted key, else the value the layer gives it (the page's scope unless
  // another is named).
  value(key: string, scope?: SettingsScope): unknown;
  // Stages the value (or, on a page that saves apart, writes it at once); `scope` overrides the
  // page's for keys that belong to one layer only.
  set(key: string, value: unknown, scope?: SettingsScope): void;
  // Shows another page of the dialog.
  open(pageId: string): void;
  // Whether the page may write the project layer here, and the choice for a page that draws its own
  // scope switch.
  projectScopeOffered: boolean;
  chooseScope(scope: SettingsScope): void;
  // A page that saves apart hands over its unsaved input (null once there is none): the dialog's OK
  // and Apply save it as the page's own Save does, and a failure keeps the dialog open. The save
  // answers the failure's text, null when it saved.
  holdUnsaved(save: (() => Promise<string | null>) | null): void;
}

const NO_DIALOG: SettingsPageContext = {
  pageId: "",
  scope: "global",
  threadId: null,
  projectId: null,
  newProjects: false,
  value: () => undefined,
  set: () => {},
  open: () => {},
  projectScopeOffered: false,
  chooseScope: () => {},
  holdUnsaved: () => {},
};

export const SettingsPageValues = createContext<SettingsPageContext>(NO_DIALOG);

export function useSettingsPage(): SettingsPageContext {
  return useContext(SettingsPageValues);
}
