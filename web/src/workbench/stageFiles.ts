// The thread's open diffs and files in the stage's tab strip, after the strip's own tabs. The Git
// window holds the diffs (those of the window's version control, which follows the active thread),
// the editor area the files; choosing one in the strip, or reaching it with the next or previous tab,
// brings it forward there (a file with the focus), and closing it closes it there.
import { activateTab, areaOf, areas, closeInGroup, focusGroup } from "../editor/area";
import { groups, tabKey, type Tab } from "../editor/layout";
import { isVirtualPath, virtualName } from "../editor/virtual";
import { registerStageItems, stageItemsChanged } from "../floor/stageTabs";
import { text } from "../i18n";
import { threadsState } from "../threads/store";
import { closeGitTab, showGitTab, vcsWindows, type DiffTabSpec } from "../vcs/state";

const PREFIX = "\u0000file:";

const nameOf = (tab: Tab) =>
  isVirtualPath(tab.path) ? virtualName(tab.path) : (tab.path.split("/").pop() ?? tab.path);

// Each open file once, in the order of the groups and their tabs.
function openFiles(threadId: string): { group: string; tab: Tab }[] {
  const seen = new Set<string>();
  const out: { group: string; tab: Tab }[] = [];
  for (const g of groups(areaOf(threadId).layout))
    for (const tab of g.tabs) {
      const key = tabKey(tab);
      if (seen.has(key)) continue;
      seen.add(key);
      out.push({ group: g.id, tab });
    }
  return out;
}

function find(threadId: string, id: string) {
  return openFiles(threadId).find((f) => PREFIX + tabKey(f.tab) === id);
}

// The shown editor of the file takes the focus once it is drawn.
function focusEditorOf(path: string): void {
  requestAnimationFrame(() => {
    const content = [...document.querySelectorAll<HTMLElement>(".cm-content[aria-label]")].find((el) =>
      el.getAttribute("aria-label")?.endsWith(`/${path}`),
    );
    content?.focus();
  });
}

// The strip draws again as files open and close (not as carets move).
let listed = "";
areas.subscribe(() => {
  const now = Object.entries(areas.get())
    .map(
      ([thread, area]) =>
        `${thread}:${groups(area.layout)
          .flatMap((g) => g.tabs.map(tabKey))
          .join("|")}`,
    )
    .join("\n");
  if (now === listed) return;
  listed = now;
  stageItemsChanged();
});

const DIFF = "\u0000diff:";

// "diff " and the commit's first 7 characters for a commit, else the file's name.
function diffLabel(d: Pick<DiffTabSpec, "sha" | "path">): string {
  return d.sha ? `diff ${d.sha.slice(0, 7)}` : (d.path.split("/").pop() ?? d.path);
}

registerStageItems({
  list: (threadId) =>
    threadId !== threadsState.get().active
      ? []
      : vcsWindows.get().diffTabs.map((d) => {
          const label = diffLabel(d);
          return { id: DIFF + d.id, label, title: d.title, closeLabel: text("tab.close", { what: label }) };
        }),
  show: (_threadId, id) => showGitTab(id.slice(DIFF.length)),
  close: (_threadId, id) => closeGitTab(id.slice(DIFF.length)),
});

let diffs = vcsWindows.get().diffTabs;
vcsWindows.subscribe(() => {
  if (vcsWindows.get().diffTabs === diffs) return;
  diffs = vcsWindows.get().diffTabs;
  stageItemsChanged();
});

registerStageItems({
  list: (threadId) =>
    openFiles(threadId).map(({ tab }) => {
      const label = nameOf(tab);
      return {
        id: PREFIX + tabKey(tab),
        label,
        title: tab.path,
        closeLabel: text("tab.close", { what: label }),
      };
    }),
  show: (threadId, id) => {
    const file = find(threadId, id);
    if (!file) return;
    activateTab(threadId, file.group, tabKey(file.tab));
    focusGroup(threadId, file.group);
    focusEditorOf(file.tab.path);
  },
  close: (threadId, id) => {
    const file = find(threadId, id);
    if (file) void closeInGroup(threadId, file.group, tabKey(file.tab), "close");
  },
});
