// Stashes, the shelf and patches: their tabs, dialogs and entry points.
import type { ReactElement } from "react";

export type PatchOrigin =
  | { from: "changes"; paths?: readonly string[] }
  | { from: "commits"; repo: string; commits: readonly string[] }
  | { from: "shelf"; id: string; path?: string };

// The dialogs of the window; mounted once.
export function ShelfHost(): ReactElement | null {
  return null;
}

export function openStashDialog(): void {}

export function openUnstashDialog(): void {}

// Without paths, the active changelist's changes.
export function openShelveDialog(_paths?: readonly string[]): void {}

export function showShelf(): void {}

export function openCreatePatch(_origin: PatchOrigin): void {}

export async function applyPatchFromFile(): Promise<void> {}

export async function applyPatchFromClipboard(): Promise<void> {}
