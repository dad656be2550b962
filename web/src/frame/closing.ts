// Closing this window and leaving the application, wired to the shell, the projects and the frame's
// close-application dialog.
import { closeDialog, openDialog } from "./dialogs";
import { actionById, actionEnabled, runAction } from "../floor/actions";
import { showFailure, showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { closeProject, projectsState } from "../projects/store";
import { shellWindow } from "../shell/api";
import { appExit, windowClose, windowContext } from "../windows/api";
import { askToSaveUnsaved, confirmClose, runCloseFlow, runExitFlow, type CloseDialogMode } from "./closeFlow";

const openCloseDialog = (mode: CloseDialogMode) => openDialog({ close: mode });

const PROJECT_CLOSE = "project.close";

// The window's project closes as File › Close Project closes it: asked first, then the window goes
// with it; nothing more while it is already closing. Without that action, the project alone.
function closeShownProject(projectId: string): void {
  const close = actionById(PROJECT_CLOSE);
  if (!close) return closeProject(projectId);
  if (actionEnabled(close)) runAction(PROJECT_CLOSE, "other");
}

// The page's own close flow.
function startClose(): void {
  void runCloseFlow({
    saveUnsaved: askToSaveUnsaved,
    windowContext,
    closeProject: closeShownProject,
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
