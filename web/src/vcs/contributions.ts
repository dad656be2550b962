// What version control puts in the workbench: the Git menu after Run, the Git window under the stage
// and the Commit window beside it.
import { listActions, runAction } from "../floor/actions";
import { registerMenu } from "../floor/menus";
import { registerToolWindow } from "../floor/toolWindows";
import { gitMenu } from "./actions/gitMenu";
import { VcsCommitWindow, VcsGitWindow } from "./VcsWindows";

registerMenu({ id: "git", after: "run", menu: () => gitMenu(listActions(), (id) => void runAction(id, "menu")) });
registerToolWindow({ id: "vcs.git", anchor: "bottom", order: 10, View: VcsGitWindow });
registerToolWindow({ id: "vcs.commit", anchor: "right", order: 10, View: VcsCommitWindow });
