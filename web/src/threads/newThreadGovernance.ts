// What the New Thread dialog shows of governance, filled in by the governance area above this one:
// the specification depth to declare and the governed repositories the chosen folder's model offers.
import type { ComponentType } from "react";
import type { ThreadRecord } from "./rail";

export interface NewThreadLevelsProps {
  // The chosen folder has no governance model: the list is disabled and says so.
  notGovernance: boolean;
  // The chosen level id, or null when none can be chosen.
  onChange(level: string | null): void;
}

export interface NewThreadModelProps {
  folder: string;
  // The checked governed repositories that can be used, and whether the folder has a model at all.
  onChange(governed: readonly string[], notGovernance: boolean): void;
}

export interface NewThreadGovernance {
  Levels: ComponentType<NewThreadLevelsProps>;
  Model: ComponentType<NewThreadModelProps>;
  // Declares the level for the new thread's governance worktree.
  declareLevel(thread: ThreadRecord, level: string): Promise<void>;
}

let registered: NewThreadGovernance | null = null;

export function registerNewThreadGovernance(governance: NewThreadGovernance): () => void {
  registered = governance;
  return () => {
    if (registered === governance) registered = null;
  };
}

export function newThreadGovernance(): NewThreadGovernance | null {
  return registered;
}
