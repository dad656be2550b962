// Renaming the window's project; an empty name gives it its folder's name.
import { useId, useState } from "react";
import { Button, Dialog, Field, Input } from "../components";
import { showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { projectUpdateName, type ProjectInfo } from "./api";
import { reloadProjects } from "./store";

export const renamingProject = new Store<ProjectInfo | null>(null);

export function RenameProjectDialog() {
  const project = useStore(renamingProject);
  if (!project) return null;
  return <RenameForm key={project.id} project={project} />;
}

function RenameForm({ project }: { project: ProjectInfo }) {
  const [name, setName] = useState(project.name);
  const fieldId = useId();
  const close = () => renamingProject.set(null);
  const folder =
    (project.root ?? "")
      .replace(/[\\/]+$/, "")
      .split(/[\\/]/)
      .pop() ?? "";
  const rename = () => {
    close();
    projectUpdateName(project.id, name.trim()).then(reloadProjects, (e: unknown) =>
      showMessage(text("renameProject.failed", { reason: errorText(e) })),
    );
  };
  return (
    <Dialog
      title={text("renameProject.title")}
      onClose={close}
      footer={
        <>
          <Button onClick={close}>{text("common.cancel")}</Button>
          <Button variant="primary" onClick={rename}>
            {text("renameProject.ok")}
          </Button>
        </>
      }
    >
      <form
        onSubmit={(e) => {
          e.preventDefault();
          rename();
        }}
      >
        <Field label={text("renameProject.label")} htmlFor={fieldId} hint={text("renameProject.hint", { folder })}>
          <Input id={fieldId} autoFocus value={name} onChange={(e) => setName(e.target.value)} />
        </Field>
      </form>
    </Dialog>
  );
}
