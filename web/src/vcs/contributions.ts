// What version control puts in the workbench: the Git menu after Run, the Git window under the stage,
// the Commit window beside it, and the branch widget of the main toolbar.
import { actionShortcut, listActions, runAction } from "../floor/actions";
import { registerMenu } from "../floor/menus";
import { registerTitleBarWidget } from "../floor/titleBarWidgets";
import { lazyView } from "../floor/lazyView";
import { registerToolWindow, storeVisibility } from "../floor/toolWindows";
import { text } from "../i18n";
import { useStore } from "../state";
import { commitBadge } from "./refresh";
import { vcsState, vcsWindows } from "./state";
import { gitMenu } from "./actions/gitMenu";
import { BranchToolbarWidget } from "./branches";
// Next and Previous Difference are bound in every keymap, so they are there before any diff view.
import "./diff/diffActions";

// The windows' bodies come with the first showing of either.
const loadWindows = () => import("./GitWindows");
const VcsGitWindow = lazyView(() => loadWindows().then((m) => m.VcsGitWindow));
const VcsCommitWindow = lazyView(() => loadWindows().then((m) => m.VcsCommitWindow));

// Beside each entry the chord of the keymap in force.
registerMenu({
  id: "git",
  after: "run",
  label: () => text("menu.git"),
  menu: () =>
    gitMenu(
      listActions().map((a) => ({ ...a, chord: actionShortcut(a.id) })),
      (id) => void runAction(id, "menu"),
    ),
});
registerToolWindow({
  id: "git",
  anchor: "bottom",
  order: 5,
  title: () => text("toolwindow.git"),
  icon: "toolwindow-git",
  ownHeader: true,
  visibility: storeVisibility(
    vcsWindows,
    (w) => w.gitShown,
    (w, gitShown) => ({ ...w, gitShown }),
  ),
  View: VcsGitWindow,
});
registerToolWindow({
  id: "commit",
  anchor: "right",
  order: 5,
  title: () => text("toolwindow.commit"),
  icon: "toolwindow-commit",
  ownHeader: true,
  visibility: storeVisibility(
    vcsWindows,
    (w) => w.commitShown,
    (w, commitShown) => ({ ...w, commitShown }),
  ),
  useBadge: () => commitBadge(useStore(vcsState)),
  View: VcsCommitWindow,
});
registerTitleBarWidget("vcs.branch", BranchToolbarWidget);
