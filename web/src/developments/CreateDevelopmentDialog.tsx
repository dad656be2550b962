// New Development: a name, an optional description and the identifier it is born from, always in the
// project that has the focus.
import { useId, useState } from "react";
import { Button, Dialog, Field, Input, TextArea } from "../components";
import { text } from "../i18n";
import { projectById, reloadProjects } from "../projects/store";
import { developmentCreate } from "./api";
import { selectedDevelopment } from "./store";
import { Failure, useDialogCall } from "./Failure";

export function CreateDevelopmentDialog({ projectId, onClose }: { projectId: string; onClose: () => void }) {
  const [name, setName] = useState("");
  const [description, setDescription] = useState("");
  const [artifact, setArtifact] = useState("");
  const { busy, failure, call } = useDialogCall();
  const [tried, setTried] = useState(false);
  const nameId = useId();
  const descriptionId = useId();
  const artifactId = useId();
  const project = projectById(projectId);
  const trimmedName = name.trim();
  const trimmedArtifact = artifact.trim();

  const create = () => {
    setTried(true);
    if (busy || trimmedName === "") return;
    call(
      () => developmentCreate(projectId, trimmedName, description, trimmedArtifact || undefined),
      (development) => {
        selectedDevelopment.set(development.id);
        reloadProjects();
        onClose();
      },
    );
  };

  return (
    <Dialog
      title={text("development.create.title")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" busy={busy} disabled={trimmedName === ""} onClick={create}>
            {busy ? text("development.create.creating") : text("development.create.confirm")}
          </Button>
        </>
      }
    >
      <form
        className="dev-form"
        onSubmit={(e) => {
          e.preventDefault();
          create();
        }}
      >
        <p className="dev-project" title={text("development.create.projectHint")}>
          {text("development.create.project", { project: project?.name ?? projectId })}
          <span className="tk-caption"> {text("development.create.projectHint")}</span>
        </p>
        <Field
          label={text("development.create.name")}
          htmlFor={nameId}
          error={tried && trimmedName === "" ? text("development.create.nameMissing") : undefined}
        >
          <Input
            id={nameId}
            autoFocus
            value={name}
            placeholder={text("development.create.namePlaceholder")}
            onChange={(e) => setName(e.target.value)}
          />
        </Field>
        <Field label={text("development.create.description")} htmlFor={descriptionId}>
          <TextArea
            id={descriptionId}
            rows={3}
            value={description}
            placeholder={text("development.create.descriptionPlaceholder")}
            onChange={(e) => setDescription(e.target.value)}
          />
        </Field>
        <Field
          label={text("development.create.artifact")}
          htmlFor={artifactId}
          hint={trimmedArtifact ? text("development.create.artifactBranches", { id: trimmedArtifact }) : undefined}
        >
          <Input
            id={artifactId}
            value={artifact}
            placeholder={text("development.create.artifactPlaceholder")}
            onChange={(e) => setArtifact(e.target.value)}
          />
        </Field>
      </form>
      <Failure failure={failure} />
    </Dialog>
  );
}
