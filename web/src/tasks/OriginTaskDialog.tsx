// "The Task {name} Was Born From": the origin task of a thread's development, read-only.
import { useEffect, useState } from "react";
import { Alert, Dialog, Empty, Field, Input, TextArea } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import type { ThreadRecord } from "../threads/rail";
import { taskRead, type TaskRecord } from "./api";

type Read = { kind: "reading" } | { kind: "gone" } | { kind: "failed"; message: string } | { kind: "read"; task: TaskRecord };

export function OriginTaskDialog({ thread, taskId, onClose }: { thread: ThreadRecord; taskId: number; onClose: () => void }) {
  const [read, setRead] = useState<Read>({ kind: "reading" });
  useEffect(() => {
    let live = true;
    taskRead(taskId).then(
      (task) => live && setRead(task ? { kind: "read", task } : { kind: "gone" }),
      (e) => live && setRead({ kind: "failed", message: errorText(e) }),
    );
    return () => {
      live = false;
    };
  }, [taskId]);
  return (
    <Dialog title={text("originTask.title", { name: thread.name })} onClose={onClose}>
      <div className="task-editor">
        {read.kind === "reading" && <Empty>{text("originTask.reading")}</Empty>}
        {read.kind === "gone" && <Empty>{text("originTask.gone")}</Empty>}
        {read.kind === "failed" && (
          <Alert tone="error" selectable>
            {read.message}
          </Alert>
        )}
        {read.kind === "read" && (
          <>
            <Field label={text("task.title")}>
              <Input aria-label={text("task.titleLabel")} value={read.task.text} readOnly />
            </Field>
            <Field label={text("task.priorityLabel")}>
              <Input
                aria-label={text("task.priorityLabel")}
                value={read.task.priority ? (["low", "medium", "high"].includes(read.task.priority) ? text(`task.priority.${read.task.priority}`) : read.task.priority) : text("task.priority.none")}
                readOnly
              />
            </Field>
            <TextArea aria-label={text("task.descriptionLabel")} placeholder={text("task.descriptionPlaceholder")} rows={30} className="task-description" value={read.task.description ?? ""} readOnly />
          </>
        )}
      </div>
    </Dialog>
  );
}
