// The dialogs the actions open themselves: one at a time, closed by a scope change.
import { Store } from "../../state";

type ActionDialog =
  | { kind: "goToRef"; repo: string }
  | { kind: "compareWithLocal"; repo: string; commit: string }
  | { kind: "compareRevisions"; repo: string; from: string; to: string }
  | { kind: "compareWithRevision"; paths: string[]; directory: boolean }
  | { kind: "comparePaths"; paths: string[]; revision: string };

export const actionDialog = new Store<ActionDialog | null>(null);
