// The New Thread dialog: a name (and the slug it gives), a description, the agent, the specification
// depth, the project and the governance repository the thread works on, with the governed
// repositories its model declares (those two parts come from the governance area).
import { useCallback, useEffect, useId, useReducer, useRef } from "react";
import { Alert, Button, Dialog, Field, Input, Select, TextArea } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { projectsState, reloadProjects } from "../projects/store";
import { reloadProfiles, profilesState } from "../profiles/store";
import { useStore } from "../state";
import { threadCreate } from "./api";
import { createdHere } from "./dialogs";
import { Failure, failureOf } from "./Failure";
import { GovernanceFolder, ProjectChoice } from "./NewThreadFields";
import { canCreate, chosenProject, initialNewThread, newThread, soleExternal, threadRepos } from "./newThreadForm";
import { newThreadGovernance } from "./newThreadGovernance";
import { threadSlug } from "./slug";
import { putThread } from "./store";

export function NewThreadDialog({ proposedProject, onClose }: { proposedProject: string | null; onClose: () => void }) {
  const { list: profiles, error: profilesError } = useStore(profilesState);
  const { listed } = useStore(projectsState);
  const openProjects = listed.filter((p) => p.open);
  const [form, step] = useReducer(
    newThread,
    proposedProject && openProjects.some((p) => p.id === proposedProject) ? proposedProject : null,
    initialNewThread,
  );
  const { name, typed, description, profileId, projectId, folder, creating, failure, level, governed, levelFailure } =
    form;
  const governance = newThreadGovernance();
  const setLevel = useCallback((level: string | null) => step({ type: "level", level }), []);
  const nameId = useId();
  const descriptionId = useId();
  const agentId = useId();
  const nameField = useRef<HTMLInputElement>(null);

  useEffect(() => {
    nameField.current?.focus();
    void reloadProfiles();
  }, []);
  // A project opened a moment before the dialog may reach the list after it: it is still the proposal
  // until the user chooses otherwise.
  const proposedOpen = proposedProject !== null && openProjects.some((p) => p.id === proposedProject);
  useEffect(() => {
    if (!form.projectChosen && projectId === null && proposedOpen)
      step({ type: "proposed", projectId: proposedProject });
  }, [form.projectChosen, projectId, proposedOpen, proposedProject]);
  useEffect(() => {
    if (profileId === "" && profiles.length > 0) step({ type: "firstProfile", id: profiles[0].id });
  }, [profiles, profileId]);

  const slug = threadSlug(name);
  const { project, valid: projectValid } = chosenProject(form, listed);
  const creatable = canCreate(form, listed);
  // The launch form takes a single governed repository without asking, and so does this dialog.
  const sole = soleExternal(project);
  useEffect(() => {
    if (folder === null && sole !== null) step({ type: "folder", path: sole });
  }, [folder, sole]);

  const create = async () => {
    if (!creatable || folder === null) return;
    step({ type: "creating" });
    try {
      const record = await threadCreate({
        name,
        description,
        agentProfileId: profileId,
        repos: threadRepos({ ...form, folder }),
        projectId,
      });
      createdHere.update((s) => new Set(s).add(record.id));
      putThread(record, true);
      reloadProjects();
      if (governance && level !== null) {
        try {
          await governance.declareLevel(record, level);
        } catch (e) {
          step({ type: "levelFailed", reason: text("createThread.levelFailed", { reason: errorText(e) }) });
          return;
        }
      }
      onClose();
    } catch (e) {
      step({ type: "failed", failure: failureOf(e) });
    }
  };

  return (
    <Dialog
      title={text("createThread.title")}
      onClose={onClose}
      width={560}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button variant="primary" disabled={!creatable} busy={creating} onClick={() => void create()}>
            {creating ? text("createThread.creating") : text("createThread.create")}
          </Button>
        </>
      }
    >
      <form
        className="new-thread"
        onSubmit={(e) => {
          e.preventDefault();
          void create();
        }}
      >
        <Field
          label={text("createThread.name")}
          htmlFor={nameId}
          error={typed && slug === "" ? text("createThread.nameNeedsAlnum") : undefined}
          hint={
            slug !== "" ? (
              <>
                {text("createThread.slugBefore")} <code className="tk-id">{slug}</code>
                {text("createThread.slugAfter")}
              </>
            ) : undefined
          }
        >
          <Input
            id={nameId}
            ref={nameField}
            value={name}
            placeholder={text("createThread.placeholder.name")}
            onChange={(e) => step({ type: "name", value: e.target.value })}
          />
        </Field>
        <Field label={text("createThread.description")} htmlFor={descriptionId}>
          <TextArea
            id={descriptionId}
            rows={3}
            value={description}
            placeholder={text("createThread.descriptionPlaceholder")}
            onChange={(e) => step({ type: "description", value: e.target.value })}
          />
        </Field>
        <Field label={text("createThread.agent")} htmlFor={agentId} error={profilesError ?? undefined}>
          <Select id={agentId} value={profileId} onChange={(e) => step({ type: "profile", id: e.target.value })}>
            <option value="">{text("createThread.pickProfile")}</option>
            {profiles.map((p) => (
              <option key={p.id} value={p.id}>
                {p.name}
              </option>
            ))}
          </Select>
        </Field>
        {governance && <governance.Levels notGovernance={governed.notGovernance} onChange={setLevel} />}
        <ProjectChoice openProjects={openProjects} projectId={projectId} valid={projectValid} step={step} />
        <fieldset className="new-thread-repository">
          <legend className="tk-label">{text("createThread.governanceRepository")}</legend>
          <GovernanceFolder project={project} folder={folder} step={step} />
          {governance && folder !== null && (
            <governance.Model
              key={folder}
              folder={folder}
              onChange={(paths, notGovernance) => step({ type: "governed", paths, notGovernance })}
            />
          )}
        </fieldset>
        <Failure failure={failure} />
        {levelFailure && (
          <Alert tone="warning" selectable>
            {levelFailure}
          </Alert>
        )}
      </form>
    </Dialog>
  );
}
