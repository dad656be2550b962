// Closing this window and leaving the application, wired to the shell, the projects and the frame's
// close-application dialog.
import { runAction } from "../floor/actions";
import { closeDialog, openDialog } from "./dialogs";
import { showFailure, showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { closeProject, projectsState } from "../projects/store";
import { shellWindow } from "../shell/api";
import { appExit, windowClose, windowContext } from "../windows/api";
import { askToSaveUnsaved, confirmClose, runCloseFlow, runExitFlow, type CloseDialogMode } from "./closeFlow";

const openCloseDialog = (mode: CloseDialogMode) => openDialog({ close: mode });

// The window's project closes the way File › Close Project closes it (asked first, its live work
// asked about); without that action, at once.
function closeWindowProject(id: string): void {
  if (!runAction("project.close", "other")) closeProject(id);
}

// The page's own close flow.
export function startClose(): void {
  void runCloseFlow({
    saveUnsaved: askToSaveUnsaved,
    windowContext,
    closeProject: closeWindowProject,
    windowClose,
    openCloseDialog,
    showError: showFailure,
  });
}

// The title bar's close button: the shell's own close first; a shell that cannot take the request
// leaves the decision to the page.
export function requestClose(): void {
  shellWindow.requestClose().then(
    (asked) => {
      if (!asked) startClose();
    },
    (e: unknown) => {
      showFailure(e);
      startClose();
    },
  );
}

// File > Exit.
export function startExit(): void {
  void runExitFlow({ saveUnsaved: askToSaveUnsaved, openCloseDialog });
}

// The shell's close requests (window manager button, keyboard) run the same flow. Answers the teardown.
export function followCloseRequests(): () => void {
  return shellWindow.onCloseRequested(startClose, showFailure);
}

// Confirming the close-application dialog.
export function confirmCloseDialog(mode: CloseDialogMode): void {
  void confirmClose(mode, {
    destroyWindow: shellWindow.destroy,
    appExit,
    projects: () => projectsState.get().listed,
    showExitFailure: (e, name) => {
      closeDialog();
      if (name !== null) showMessage(text("exit.unsavedElsewhere", { project: name }));
      else showFailure(e);
    },
    showDestroyFailure: showFailure,
  }).then((ok) => ok && closeDialog());
}
