// Compare Directories' opening, apart from the dialog, which comes with its first showing.
import { Store } from "../../state";

// The folders given (the project tree's two selected ones, or one to compare with another chosen in
// the picker); null while the dialog is closed.
export const compareDirectoriesShown = new Store<readonly string[] | null>(null);

export function openCompareDirectories(folders: readonly string[] = []): void {
  compareDirectoriesShown.set(folders.slice(0, 2));
}
