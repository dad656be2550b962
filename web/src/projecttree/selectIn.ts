// Select In, File Path and the file manager: the popups that start from the active editor's file
// (else the tree's lead), placed at the caret.
import { isActionRegistered, runAction } from "../floor/actions";
import { openPopup } from "../floor/dialogs";
import { showToolWindow } from "../floor/toolWindows";
import { menuItem } from "../floor/menus";
import { notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { activeEditor } from "../editor/service";
import { parentOf } from "./model";
import { reveal, treeState } from "./store";
import { openTerminalIn } from "./codeActions";
import { newMenu } from "./newMenu";
import { itemOf } from "./rows";

export function fileManagerName(agent: string = navigator.userAgent): string {
  if (/Windows/i.test(agent)) return text("projectTree.fileManager.windows");
  if (/Mac OS X|Macintosh/i.test(agent)) return text("projectTree.fileManager.mac");
  return text("projectTree.fileManager.linux");
}

// A plugin may register the action that shows paths in the platform's file manager; it gets them
// as the context key "paths", one a line.
export function revealInFileManager(paths: readonly string[]): void {
  const ran =
    isActionRegistered("project.revealInFileManager") &&
    runAction("project.revealInFileManager", "menu", { context: { paths: paths.join("\n") } });
  if (!ran)
    notifyWindow({
      level: "warning",
      title: text("projectTree.reveal.cannot", { fileManager: fileManagerName() }),
      body: text("projectTree.reveal.unavailable"),
    });
}

export function activeFilePath(): string | null {
  const a = activeEditor.get();
  // A document's path is absolute; a root-relative one is joined to its root.
  if (!a) return null;
  return a.ctx.path.startsWith("/") ? a.ctx.path : `${a.ctx.root.replace(/\/+$/, "")}/${a.ctx.path}`;
}

// Under the caret, else near the top centre. The menu is anchored there, so that the tree scrolling
// to a revealed row does not close it; only a scroll of what holds the caret does.
function popupPlace(): { x: number; y: number; anchor: Element } {
  const caret = document.activeElement?.closest(".cm-editor") ? document.querySelector(".cm-cursor") : null;
  const r = caret?.getBoundingClientRect();
  return r && caret
    ? { x: r.left, y: r.bottom, anchor: caret }
    : { x: Math.round(window.innerWidth / 2) - 100, y: 80, anchor: document.body };
}

// The New menu at the caret for the folder of `path` (the edited file): the tree takes the file as
// its lead, and what is made goes beside it.
export async function openNewMenuBeside(path: string): Promise<void> {
  const at = popupPlace();
  showToolWindow("project", false);
  await reveal(path, false);
  openPopup({ ...at, items: newMenu() });
}

// "Select In": for the active editor's file, else the tree's lead.
export function openSelectIn(): void {
  const path = activeFilePath() ?? treeState.get().lead;
  if (!path) return;
  openPopup({
    ...popupPlace(),
    label: text("projectTree.selectIn.title"),
    items: [
      menuItem("selectIn.projectView", text("projectTree.selectIn.projectView"), () => {
        showToolWindow("project", true);
        void reveal(path, true);
      }),
      ...(isActionRegistered("terminal.openAt")
        ? [menuItem("selectIn.terminal", text("projectTree.selectIn.terminal"), () => openTerminalIn(itemOf(path)))]
        : []),
      ...(isActionRegistered("project.revealInFileManager")
        ? [menuItem("selectIn.fileManager", fileManagerName(), () => revealInFileManager([path]))]
        : []),
    ],
  });
}

// "File Path": the path and each folder above it up to "/", each labelled with its last segment.
export function openFilePath(): void {
  const inTree = !!document.activeElement?.closest(".pt-tree");
  const path = (inTree ? treeState.get().lead : null) ?? activeFilePath();
  if (!path) return;
  const chain: string[] = [];
  for (let p = path; ; p = parentOf(p)) {
    chain.push(p);
    if (p === "/") break;
  }
  openPopup({
    ...popupPlace(),
    label: text("projectTree.filePath.title"),
    items: chain.map((p) =>
      menuItem(`filePath.${p}`, p === "/" ? "/" : p.slice(p.lastIndexOf("/") + 1), () => revealInFileManager([p])),
    ),
  });
}
