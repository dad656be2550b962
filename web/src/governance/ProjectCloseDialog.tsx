// File › Close Project as the window runs it: the question, the live work it would end, and the
// window's close or the application's own close confirmation when this is the only window.
import { Confirm } from "../components";
import { showFailure } from "../floor/notifications";
import { text } from "../i18n";
import { projectClose } from "../projects/api";
import { LiveWorkConfirm } from "../projects/LiveCloseDialog";
import { shellWindow } from "../shell/api";
import { useStore } from "../state";
import { windowClose } from "../windows/api";
import { windowState } from "../windows/context";
import { ask, closeConfirmedProject, closeOnce, closeQuestion, type ClosingProject } from "./projectClose";

export function startProjectClose(project: ClosingProject): void {
  const own = windowState.get().context.projectId === project.id;
  void closeOnce(project, async () => {
    if (!(await ask((answer) => ({ kind: "confirm", project, answer })))) return "cancelled";
    return closeConfirmedProject(project, own, {
      closeWindow: (confirmLive) => windowClose({ confirmLive }),
      closeProject: (id, confirmLive) => projectClose(id, { confirmLive }),
      // The window's own close request runs the application's close confirmation.
      askToQuit: () => void shellWindow.requestClose().catch(showFailure),
      askEndLive: (live) => ask((answer) => ({ kind: "live", live, answer })),
      showError: showFailure,
    });
  });
}

export function ProjectCloseDialog() {
  const q = useStore(closeQuestion);
  if (!q) return null;
  if (q.kind === "live")
    return <LiveWorkConfirm live={q.live} onCancel={() => q.answer(false)} onConfirm={() => q.answer(true)} />;
  return (
    <Confirm
      title={text("project.closeConfirm.title", { name: q.project.name })}
      message={text("project.closeConfirm.body")}
      confirmLabel={text("project.closeConfirm.action")}
      onCancel={() => q.answer(false)}
      onConfirm={() => q.answer(true)}
    />
  );
}
