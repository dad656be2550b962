// Bringing threads that belong to no project into the one just created: each checked thread moves,
// one after another; a failure stops there and is shown, what moved stays moved.
import { useState } from "react";
import { Alert, Button, Checkbox, Dialog } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { projectMoveThread } from "../projects/api";
import { reloadProjects } from "../projects/store";
import type { ThreadRecord } from "../threads/rail";
import { looseThreadLabel } from "./bringIn";

export function BringThreadsDialog({
  project,
  threads,
  onClose,
}: {
  project: { id: string; name: string };
  threads: readonly ThreadRecord[];
  onClose: () => void;
}) {
  const [checked, setChecked] = useState<ReadonlySet<string>>(() => new Set(threads.map((t) => t.id)));
  const [moving, setMoving] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const chosen = threads.filter((t) => checked.has(t.id));
  const toggle = (id: string, on: boolean) =>
    setChecked((s) => {
      const next = new Set(s);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  const bringIn = async () => {
    if (moving || chosen.length === 0) return;
    setMoving(true);
    setFailure(null);
    try {
      for (const t of chosen) await projectMoveThread(t.id, project.id);
      onClose();
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setMoving(false);
      reloadProjects();
    }
  };
  return (
    <Dialog
      title={text("project.importTitle", { project: project.name })}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("project.importNotNow")}</Button>
          <Button variant="primary" disabled={chosen.length === 0} busy={moving} onClick={() => void bringIn()}>
            {text("project.importChosen", { count: chosen.length })}
          </Button>
        </>
      }
    >
      <p>
        {threads.length === 1
          ? text("project.importCountOne")
          : text("project.importCountMany", { count: threads.length })}{" "}
        {text("project.importOnlyChangesOwnership")}
      </p>
      <fieldset disabled={moving} aria-label={text("project.importRegion")} className="gov-bring-in">
        {threads.map((t) => (
          <Checkbox
            key={t.id}
            label={looseThreadLabel(t)}
            checked={checked.has(t.id)}
            onChange={(e) => toggle(t.id, e.currentTarget.checked)}
          />
        ))}
      </fieldset>
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
    </Dialog>
  );
}
