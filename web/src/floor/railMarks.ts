// What areas add to the thread rail: badges beside a thread's name, entries of its menu, and entries of
// the menu of a project's heading. The rail draws what the registered contributions give and redraws when a store they watch changes.
import { useSyncExternalStore } from "react";
import type { MenuEntry } from "../components";
import type { Store } from "../state";

export interface RailBadge {
  key: string;
  label: string;
  // The badge's classes, beside the rail's own "rail-badge".
  className: string;
  icon?: string;
  // Worn by the thread's name (its class) and told in the row's tooltip, instead of drawn as a badge.
  onName?: boolean;
}

export interface RailThread {
  id: string;
  name: string;
  developmentId?: string;
}

interface RailContribution {
  id: string;
  order: number;
  watch?: readonly Store<unknown>[];
  // developmentThreads: the ids of the thread's development in its order, or null outside one.
  badges?: (thread: RailThread, developmentThreads: readonly string[] | null) => RailBadge[];
  // Badges on a development's heading.
  developmentBadges?: (developmentId: string) => RailBadge[];
  menu?: (thread: RailThread, deleting: boolean) => MenuEntry[];
  // Told when a project's menu opens, so what its entries depend on can be read again.
  projectMenuOpened?: (projectId: string) => void;
  projectMenu?: (projectId: string) => MenuEntry[];
}

const contributions = new Map<string, RailContribution>();
let version = 0;
const listeners = new Set<() => void>();
const unwatch = new Map<string, (() => void)[]>();

function changed(): void {
  version++;
  for (const listener of [...listeners]) listener();
}

export function registerRailContribution(contribution: RailContribution): () => void {
  unwatch.get(contribution.id)?.forEach((u) => u());
  contributions.set(contribution.id, contribution);
  unwatch.set(
    contribution.id,
    (contribution.watch ?? []).map((store) => store.subscribe(changed)),
  );
  changed();
  return () => {
    if (contributions.get(contribution.id) !== contribution) return;
    contributions.delete(contribution.id);
    unwatch.get(contribution.id)?.forEach((u) => u());
    unwatch.delete(contribution.id);
    changed();
  };
}

function railContributions(): RailContribution[] {
  return [...contributions.values()].sort((a, b) => a.order - b.order);
}

// The rail's redraw hook: a number that grows whenever a contribution or what it watches changes.
export function useRailContributionsVersion(): number {
  return useSyncExternalStore(
    (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    () => version,
    () => version,
  );
}

export function railBadges(thread: RailThread, developmentThreads: readonly string[] | null): RailBadge[] {
  return railContributions().flatMap((c) => c.badges?.(thread, developmentThreads) ?? []);
}

export function railMenuEntries(thread: RailThread, deleting: boolean): MenuEntry[] {
  return railContributions().flatMap((c) => c.menu?.(thread, deleting) ?? []);
}

export function railProjectMenuOpened(projectId: string): void {
  for (const c of railContributions()) c.projectMenuOpened?.(projectId);
}

export function railProjectMenuEntries(projectId: string): MenuEntry[] {
  return railContributions().flatMap((c) => c.projectMenu?.(projectId) ?? []);
}

export function railDevelopmentBadges(developmentId: string): RailBadge[] {
  return railContributions().flatMap((c) => c.developmentBadges?.(developmentId) ?? []);
}
