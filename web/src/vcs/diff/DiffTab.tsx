// A diff tab of the Git window: one file's two versions side by side or unified.
import type { DiffTabSpec } from "../state";

export function DiffTab({ tab }: { tab: DiffTabSpec }) {
  void tab;
  return null;
}
