// What Vim emulation puts in the workbench: the editor extension (present only while Vim is on),
// its three actions, the View menu's switch, and the mode widget of the status bar.
import { createElement } from "react";
import { registerAction, runAction } from "../../floor/actions";
import { menuItem, registerMenuItems } from "../../floor/menus";
import { logFailure, notifyWindow } from "../../floor/notifications";
import { registerStatusItem } from "../../floor/statusItems";
import { text } from "../../i18n";
import { registerEditorContribution } from "../service";
import { onStorageRestored } from "./api";
import { discardPendingRead, EMPTY_RC, rcState, reloadRc, setWindowHasEditors } from "./rc";
import { followStoredVim, readStoredVim, setVimEnabled, vimEnabled, vimMode } from "./state";
import { VimStatusItem } from "./VimStatusItem";

const VIM_PAGE = "editor.vim";

let removeExtension: (() => void) | null = null;
// Vim's script (its emulation is a quarter of a megabyte) is fetched the first time Vim is on, so a
// window that never turns it on does not keep it. Bumped when Vim is turned off or uninstalled, so an
// extension that arrives after that is not added.
let extensionLoad: ReturnType<typeof loadExtension> | null = null;
let wanted = 0;

const loadExtension = () => import("./extension");

function follow(): void {
  const on = vimEnabled.get();
  vimMode.set("normal");
  if (on && !removeExtension) {
    const mine = ++wanted;
    void reloadRc();
    (extensionLoad ??= loadExtension()).then(
      ({ vimExtensions }) => {
        if (mine !== wanted || removeExtension || !vimEnabled.get()) return;
        removeExtension = registerEditorContribution({ id: "vim", order: 0, extensions: vimExtensions });
      },
      (e: unknown) => logFailure("Vim's emulation could not be loaded", e),
    );
  } else if (!on) {
    wanted++;
    discardPendingRead();
    if (removeExtension) removeExtension();
    removeExtension = null;
  }
}

async function reloadVimConfiguration(): Promise<void> {
  if (!vimEnabled.get()) return;
  const rc = await reloadRc();
  if (!rc) return;
  notifyWindow({ level: "info", title: text(rc.path ? "editor.vim.reloaded" : "editor.vim.noRc") });
}

const toggleVim = () => setVimEnabled(!vimEnabled.get());
const openVimSettings = () => runAction("file.settings", "other", { context: { settingsPage: VIM_PAGE } });

// Installed once per window; the answer takes all of it back.
export function installVim(): () => void {
  setWindowHasEditors(true);
  const stops = [
    followStoredVim(),
    onStorageRestored(readStoredVim),
    vimEnabled.subscribe(follow),
    registerAction([
      {
        id: "vim.toggle",
        get title() {
          return text("editor.vim.action.toggle");
        },
        run: toggleVim,
      },
      {
        id: "vim.reloadRc",
        get title() {
          return text("editor.vim.action.reloadRc");
        },
        run: () => void reloadVimConfiguration(),
      },
      {
        id: "vim.settings",
        get title() {
          return text("editor.vim.action.settings");
        },
        run: openVimSettings,
      },
    ]),
    registerMenuItems({
      menu: "view",
      slot: "stage",
      order: 90,
      watch: [vimEnabled],
      items: () => [
        menuItem("view.vim", text("editor.vim.menu.view"), () => void runAction("vim.toggle", "menu"), {
          checked: vimEnabled.get(),
        }),
      ],
    }),
    registerStatusItem({
      id: "vim.mode",
      side: "right",
      priority: 45,
      get title() {
        return text("editor.vim.status.title");
      },
      render: () => createElement(VimStatusItem),
    }),
  ];
  follow();
  return () => {
    stops.forEach((s) => s());
    wanted++;
    if (removeExtension) removeExtension();
    removeExtension = null;
    discardPendingRead();
    rcState.set(EMPTY_RC);
    setWindowHasEditors(false);
  };
}
