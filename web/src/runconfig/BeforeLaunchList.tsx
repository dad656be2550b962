// The before-launch tasks of a configuration: each in its order, moved up or down or removed, and the
// button that adds one.
import type { MouseEvent } from "react";
import { Button, IconButton } from "../components";
import { text } from "../i18n";
import type { BeforeLaunchTask, RunConfig } from "./record";

function taskName(task: BeforeLaunchTask, all: readonly RunConfig[]): string {
  if (task.kind === "build") return text("run.form.buildProject");
  const target = all.find((c) => c.id === task.target);
  return text("run.form.runTask", { name: target?.name ?? task.target ?? "" });
}

function swap<T>(list: readonly T[], a: number, b: number): T[] {
  const out = [...list];
  [out[a], out[b]] = [out[b], out[a]];
  return out;
}

export function BeforeLaunchList({
  tasks,
  all,
  error,
  onTasks,
  onAdd,
}: {
  tasks: readonly BeforeLaunchTask[];
  all: readonly RunConfig[];
  error: string | undefined;
  onTasks: (tasks: BeforeLaunchTask[]) => void;
  onAdd: (e: MouseEvent<HTMLElement>) => void;
}) {
  return (
    <div className="run-before" role="list" aria-label={text("run.form.beforeLaunchTasks")}>
      <span className="tk-label">{text("run.form.beforeLaunch")}</span>
      {tasks.map((task, i) => (
        <div role="listitem" key={`${i}-${task.kind}-${task.target}`} className="run-task">
          <span>{taskName(task, all)}</span>
          <IconButton
            icon="chevron"
            rotate={270}
            size="sm"
            label={text("run.edit.moveUp")}
            disabled={i === 0}
            onClick={() => onTasks(swap(tasks, i, i - 1))}
          />
          <IconButton
            icon="chevron"
            rotate={90}
            size="sm"
            label={text("run.edit.moveDown")}
            disabled={i === tasks.length - 1}
            onClick={() => onTasks(swap(tasks, i, i + 1))}
          />
          <IconButton
            icon="close"
            size="sm"
            label={text("run.form.removeTask")}
            onClick={() => onTasks(tasks.filter((_, j) => j !== i))}
          />
        </div>
      ))}
      {error && <p className="run-error">{error}</p>}
      <Button size="sm" onClick={onAdd}>
        {text("run.form.addTask")}
      </Button>
    </div>
  );
}
