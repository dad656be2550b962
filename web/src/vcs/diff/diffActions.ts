// Next Difference, Previous Difference and Go to Code as actions (F7, Shift+F7 and the keymap's
// chords): they act on the diff view used last, as its toolbar buttons do.
import { registerAction } from "../../floor/actions";
import { text } from "../../i18n";

export interface DiffHandle {
  count(): number;
  move(next: boolean): void;
  // Absent where the diff's owner has no code to go to.
  goToCode?: () => void;
}

// Mounted diff views, the one used last at the end.
const mounted: DiffHandle[] = [];

export function diffMounted(handle: DiffHandle): () => void {
  mounted.push(handle);
  return () => {
    const i = mounted.indexOf(handle);
    if (i >= 0) mounted.splice(i, 1);
  };
}

export function diffUsed(handle: DiffHandle): void {
  const i = mounted.indexOf(handle);
  if (i < 0 || i === mounted.length - 1) return;
  mounted.splice(i, 1);
  mounted.push(handle);
}

const current = () => mounted[mounted.length - 1] ?? null;
const withChanges = () => {
  const d = current();
  return d && d.count() > 0 ? d : null;
};

registerAction([
  {
    id: "diff.nextDifference",
    get title() {
      return text("editor.vcs.diff.next");
    },
    enabled: () => withChanges() !== null,
    run: () => withChanges()?.move(true),
  },
  {
    id: "diff.prevDifference",
    get title() {
      return text("editor.vcs.diff.previous");
    },
    enabled: () => withChanges() !== null,
    run: () => withChanges()?.move(false),
  },
  {
    id: "diff.goToCode",
    get title() {
      return text("editor.vcs.diff.goToCode");
    },
    enabled: () => !!withChanges()?.goToCode,
    run: () => withChanges()?.goToCode?.(),
  },
]);
