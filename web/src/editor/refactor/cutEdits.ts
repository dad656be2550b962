// The workspace edits that the program's last end cut off, as the back end settled them at this
// start: told once, in the first window that asks.
import { logFailure } from "../../ipc";
import { notifyWindow, whenNotificationsShown } from "../../floor/notifications";
import { text } from "../../i18n";
import { workspaceEditRecoveries } from "./api";

interface CutEdit {
  outcome: "finished" | "undone" | "untouched" | "stuck";
  message: string;
  files: string[];
}

export function tellCutEdits(): void {
  whenNotificationsShown(() => {
    workspaceEditRecoveries<CutEdit[]>()
      .then((cut) => {
        for (const edit of cut)
          notifyWindow({
            level: edit.outcome === "stuck" ? "error" : "warning",
            title: text("editor.refactor.cutEdit"),
            body: edit.message,
            sticky: true,
          });
      })
      .catch((error: unknown) => logFailure("the edits cut off by the last end", error));
  });
}
