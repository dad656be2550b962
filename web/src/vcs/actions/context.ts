// What the version-control actions are enabled over: the state's keys, and the editor's (the editor
// publishes them while one of its views is the window's active editor).
import { Store } from "../../state";
import type { VcsContextKeys } from "../refresh";

interface EditorContextKeys {
  hasEditor: boolean;
  editorReadOnly: boolean;
  // The file of the focused editor.
  file: string | null;
}

export const editorContextKeys = new Store<EditorContextKeys>({ hasEditor: false, editorReadOnly: false, file: null });

export type ActionContext = VcsContextKeys &
  Pick<EditorContextKeys, "hasEditor" | "editorReadOnly"> & {
    // A context menu runs the action on its own selection.
    hasTargets?: boolean;
  };

// "always"; "vcs" while a repository is there; "editor" with an editor too, "file" with an editor
// or a context menu's selection, "writable" in an editor that is not read-only; an operation's kind
// only while that operation is in progress; "unavailable" when this window has nothing that could
// run it.
export type Enabling =
  "always" | "vcs" | "editor" | "file" | "writable" | "rebase" | "merge" | "cherry-pick" | "revert" | "unavailable";

export function enabledIn(when: Enabling, ctx: ActionContext): boolean {
  switch (when) {
    case "always":
      return true;
    case "unavailable":
      return false;
    case "vcs":
      return ctx.vcsAvailable;
    case "editor":
      return ctx.vcsAvailable && ctx.hasEditor;
    case "file":
      return ctx.vcsAvailable && (ctx.hasEditor || ctx.hasTargets === true);
    case "writable":
      return ctx.vcsAvailable && ctx.hasEditor && !ctx.editorReadOnly;
    default:
      return ctx.vcsAvailable && ctx.vcsOperation === when;
  }
}

// Where "Jump to Source" and F4 open a file (an absolute path); the editor sets it. Answers whether
// the file could be opened there.
let sourceOpener: ((path: string) => boolean) | null = null;

export function setSourceOpener(open: ((path: string) => boolean) | null): void {
  sourceOpener = open;
}

export function openSource(path: string): boolean {
  return sourceOpener?.(path) ?? false;
}

// What a context menu runs an action on (the project tree's selection): while set, these are the
// current files of the actions instead of the editor's.
export interface Target {
  path: string;
  folder: boolean;
}

let targets: readonly Target[] | null = null;

export function actionTargets(): readonly Target[] | null {
  return targets;
}

// Runs `run` (which runs an action) with the given targets.
export function withTargets<T>(items: readonly Target[], run: () => T): T {
  const before = targets;
  targets = items;
  try {
    return run();
  } finally {
    targets = before;
  }
}
