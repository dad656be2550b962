// The before-commit checks only an editor can run (optimize imports, cleanup, reformat): the editor
// hands them in once it is loaded, and until then the commit surfaces do not offer them.
import { Store } from "../../state";

export type EditorCheck = "optimizeImports" | "cleanup" | "reformat";

interface EditorChecks {
  // Runs `check` over the whole file at `path` (relative to `root`); throws with the reason it
  // could not.
  run(root: string, path: string, check: EditorCheck): Promise<void>;
  // Saves every document the checks may have changed.
  saveAll(): Promise<void>;
  // The errors and warnings the editor's diagnostics hold for the file (absent: it has none to
  // offer), and where they are reviewed.
  diagnostics?(root: string, path: string): { errors: number; warnings: number };
  review?(): void;
}

export const editorChecks = new Store<EditorChecks | null>(null);

export function setEditorChecks(checks: EditorChecks): void {
  editorChecks.set(checks);
}

// In the order they run.
export const EDITOR_CHECKS: readonly EditorCheck[] = ["optimizeImports", "cleanup", "reformat"];
