// What the editor lends the conflicts dialog: writing one side of a conflicted file through the
// file's document, and the merge view. Unset (no editor in the window), the dialog offers neither.
interface ConflictTools {
  accept(paths: readonly string[], side: "ours" | "theirs"): Promise<void>;
  merge(path: string): void;
}

let tools: ConflictTools | null = null;

export function setConflictTools(t: ConflictTools | null): void {
  tools = t;
}

export function conflictTools(): ConflictTools | null {
  return tools;
}
