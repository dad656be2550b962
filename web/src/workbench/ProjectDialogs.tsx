// The questions of opening a project: where it opens, closing this window's project, ending its
// live sessions.
import { useState } from "react";
import { Button, Checkbox, Confirm, Dialog } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import { openQuestion } from "../frame/open";
import { LiveWorkConfirm } from "../projects/LiveCloseDialog";

export function ProjectDialogs() {
  const q = useStore(openQuestion);
  const [remember, setRemember] = useState(false);
  if (!q) return null;
  if (q.kind === "where") {
    const cancel = () => q.answer(null);
    return (
      <Dialog
        title={text("openProject.title")}
        onClose={cancel}
        footer={
          <>
            <Button onClick={cancel}>{text("common.cancel")}</Button>
            <Button onClick={() => q.answer({ where: "new", remember })}>{text("openProject.newWindow")}</Button>
            <Button variant="primary" autoFocus onClick={() => q.answer({ where: "same", remember })}>
              {text("openProject.thisWindow")}
            </Button>
          </>
        }
      >
        <p>{text("openProject.body")}</p>
        <p>{text("openProject.ask", { name: q.name })}</p>
        <Checkbox
          label={text("openProject.remember")}
          checked={remember}
          onChange={(e) => setRemember(e.target.checked)}
        />
      </Dialog>
    );
  }
  if (q.kind === "closeCurrent") {
    return (
      <Confirm
        title={text("project.closeConfirm.title", { name: q.name })}
        message={text("project.closeConfirm.body")}
        confirmLabel={text("project.closeConfirm.action")}
        onCancel={() => q.answer(false)}
        onConfirm={() => q.answer(true)}
      />
    );
  }
  return <LiveWorkConfirm live={q.live} onCancel={() => q.answer(false)} onConfirm={() => q.answer(true)} />;
}
