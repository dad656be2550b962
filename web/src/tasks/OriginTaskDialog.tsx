// "The Task {name} Was Born From": the origin task of a thread's development, read-only.
import { Alert, Dialog, Empty, Field, Input, TextArea } from "../components";
import { useLoad } from "../floor/useLoad";
import { text } from "../i18n";
import type { ThreadRecord } from "../threads/rail";
import { taskRead, type TaskRecord } from "./api";

type Read =
  { kind: "reading" } | { kind: "gone" } | { kind: "failed"; message: string } | { kind: "read"; task: TaskRecord };

export function OriginTaskDialog({
  thread,
  taskId,
  onClose,
}: {
  thread: ThreadRecord;
  taskId: number;
  onClose: () => void;
}) {
  const loaded = useLoad(() => taskRead(taskId), [taskId]);
  const read: Read =
    loaded.error !== null
      ? { kind: "failed", message: loaded.error }
      : loaded.loading && loaded.data === undefined
        ? { kind: "reading" }
        : loaded.data
          ? { kind: "read", task: loaded.data }
          : { kind: "gone" };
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
                value={
                  read.task.priority
                    ? ["low", "medium", "high"].includes(read.task.priority)
                      ? text(`task.priority.${read.task.priority}`)
                      : read.task.priority
                    : text("task.priority.none")
                }
                readOnly
              />
            </Field>
            <TextArea
              aria-label={text("task.descriptionLabel")}
              placeholder={text("task.descriptionPlaceholder")}
              rows={30}
              className="task-description"
              value={read.task.description ?? ""}
              readOnly
            />
          </>
        )}
      </div>
    </Dialog>
  );
}
