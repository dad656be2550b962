// What version control puts in the workbench: the Git menu after Run, the Git window under the stage,
// the Commit window beside it, and the branch widget of the main toolbar.
import { listActions, runAction } from "../floor/actions";
import { registerMenu } from "../floor/menus";
import { registerTitleBarWidget } from "../floor/titleBarWidgets";
import { registerToolWindow } from "../floor/toolWindows";
import { gitMenu } from "./actions/gitMenu";
import { BranchToolbarWidget } from "./branches";
import { VcsCommitWindow, VcsGitWindow } from "./VcsWindows";

registerMenu({ id: "git", after: "run", menu: () => gitMenu(listActions(), (id) => void runAction(id, "menu")) });
registerToolWindow({ id: "vcs.git", anchor: "bottom", order: 10, View: VcsGitWindow });
registerToolWindow({ id: "vcs.commit", anchor: "right", order: 10, View: VcsCommitWindow });
registerTitleBarWidget("vcs.branch", BranchToolbarWidget);
