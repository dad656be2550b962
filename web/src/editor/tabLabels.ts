// What a tab shows of its file as the Editor Tabs settings ask: the name with or without its
// extension, the folder of a name two tabs share, and the tabs in name order (pinned ones first).
import { shownPath } from "../vcs/pathText";
import type { TabPrefs } from "./prefs";

interface Named {
  path: string;
  pinned?: boolean;
}

const base = (path: string) =>
  path
    .split("/")
    .filter((p) => p !== "")
    .pop() ?? path;

// "notes.txt" → "notes"; a name that is all extension (".gitignore") stays whole.
/** @testOnly */
export function withoutExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(0, dot) : name;
}

// The tab's label among `all` (the group's tabs): a name two tabs share is followed by the folder
// it is in ("mod.rs — src/a"). A byte of a name that is not UTF-8 shows as \xHH, as in the Project
// tree.
export function tabLabel(
  tab: Named,
  all: readonly Named[],
  prefs: Pick<TabPrefs, "showExtension" | "showDirectoryForNonUnique">,
  name: string = base(tab.path),
): string {
  const shown = shownPath(prefs.showExtension ? name : withoutExtension(name));
  if (!prefs.showDirectoryForNonUnique) return shown;
  const twins = all.filter((t) => t !== tab && base(t.path) === name);
  if (twins.length === 0) return shown;
  const folder = tab.path
    .split("/")
    .filter((p) => p !== "")
    .slice(0, -1)
    .join("/");
  return folder ? `${shown} — ${shownPath(folder)}` : shown;
}

// The tabs with their places in the group, in the order the strip draws them.
export function drawnOrder<T extends Named>(tabs: readonly T[], prefs: Pick<TabPrefs, "sortAlphabetically">) {
  const placed = tabs.map((tab, at) => ({ tab, at }));
  if (!prefs.sortAlphabetically) return placed;
  return placed.sort(
    (a, b) =>
      Number(!!b.tab.pinned) - Number(!!a.tab.pinned) ||
      base(a.tab.path).localeCompare(base(b.tab.path)) ||
      a.tab.path.localeCompare(b.tab.path),
  );
}
