// The launch form. From the File menu it launches a role set into the selected development with the
// proposed branches; from a task ("Do") it creates a development named after the task, launches the
// chosen role into it with the implementing repository, and retires that development again when the
// launch fails.
import { useId, useMemo, useRef, useState } from "react";
import { Alert, Button, Dialog, Field, TextArea } from "../components";
import { logFailure, notifyWindow } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { projectById, reloadProjects } from "../projects/store";
import { useStore } from "../state";
import { taskState } from "../tasks/api";
import { putThread, reloadThreads } from "../threads/store";
import {
  developmentCreate,
  developmentDelete,
  developmentLaunch,
  type Development,
  engineProblemText,
  type LaunchResult,
  type RoleSet,
} from "./api";
import { Failure, failureOf, type FailureInfo } from "./Failure";
import {
  branchErrorField,
  missingItems,
  needsGovernedChoice,
  launchRequest,
  ROUNDS_CAP,
  roundsDefault,
  roundsField,
  taskCandidates,
  type RequestInput,
} from "./form";
import {
  useGovernedRepositories,
  useLaunchLevels,
  useMenuBranches,
  useRoleProfiles,
  type LaunchEntry,
} from "./launchReads";
import { GovernedField, LaunchBranches, LevelField, RoleCandidates, RoleProfiles, RoundsField } from "./LaunchSections";
import { launchSetsState, selectedDevelopment } from "./store";

// What a finished launch leaves in the window: the new threads, the project's new state, and the
// engine's problems, which do not undo it.
function launched(result: LaunchResult): void {
  for (const thread of result.threads ?? []) putThread(thread);
  if (result.development?.id) selectedDevelopment.set(result.development.id);
  reloadProjects();
  reloadThreads();
  const problems = result.problems ?? [];
  if (problems.length > 0)
    notifyWindow({
      level: "warning",
      title: text("launch.problems"),
      body: problems.map(engineProblemText).join("\n"),
    });
}

export function LaunchDialog({ entry, onClose }: { entry: LaunchEntry; onClose: () => void }) {
  const setsState = useStore(launchSetsState);
  const sets = setsState.projectId === entry.projectId ? setsState.sets : null;
  const governanceRoot = sets?.governanceRoot ?? "";
  const candidates = useMemo(() => (entry.kind === "task" ? taskCandidates(sets?.sets ?? []) : []), [entry.kind, sets]);
  const [candidateId, setCandidateId] = useState<string | null>(() => candidates.find((c) => c.set)?.id ?? null);
  const set: RoleSet | null =
    entry.kind === "menu"
      ? (sets?.sets.find((s) => s.id === entry.setId) ?? null)
      : (candidates.find((c) => c.id === candidateId)?.set ?? null);
  const roles = useMemo(() => set?.roles ?? [], [set]);
  const [requirement, setRequirement] = useState(entry.kind === "task" ? (entry.task.description ?? "") : "");
  const { levels, level, setLevel } = useLaunchLevels();
  const { choices, profilesChosen, setProfilesChosen } = useRoleProfiles(roles);
  const { branches, branchValues, setBranchValues } = useMenuBranches(entry, governanceRoot);
  const { governed, governedChosen, setGovernedChosen } = useGovernedRepositories(entry, governanceRoot);
  const [rounds, setRounds] = useState("");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const [failure, setFailure] = useState<FailureInfo | null>(null);
  const [branchError, setBranchError] = useState<{ repository: string; message: string } | null>(null);
  const requirementId = useId();
  const developmentName = entry.kind === "menu" ? entry.development.name : entry.task.text;
  const project = projectById(entry.projectId);

  const missing = missingItems({ requirement, roles, profiles: profilesChosen, governed, governedChosen });
  const declaresLevel = roles.some((r) => r.declaresSpecLevel);
  const roundsState = roundsField(roles, rounds);
  const canLaunch = !!set && missing.length === 0 && !busy;
  const branchFields =
    branches.kind === "ready"
      ? branches.plans.map((p) => ({ repository: p.repository, value: branchValues[p.repository] ?? "" }))
      : null;

  const launch = async () => {
    if (running.current || !set || !canLaunch) return;
    running.current = true;
    setBusy(true);
    setFailure(null);
    setBranchError(null);
    let created: Development | null = null;
    // The form's request for one development, with what only that entry adds.
    const launchInto = (developmentId: string, extra: Pick<RequestInput, "branches" | "repository" | "task">) =>
      developmentLaunch(
        launchRequest({
          projectId: entry.projectId,
          developmentId,
          governanceRoot,
          set,
          requirement,
          profiles: profilesChosen,
          level,
          roundsTyped: rounds,
          ...extra,
        }),
      );
    try {
      if (entry.kind === "menu") {
        const result = await launchInto(entry.development.id, { branches: branchFields ?? undefined });
        launched(result);
      } else {
        created = await developmentCreate(entry.projectId, entry.task.text, "");
        const result = await launchInto(created.id, {
          repository: needsGovernedChoice(governed)
            ? governedChosen
            : governed.length === 1
              ? governed[0].repository
              : null,
          task: entry.task.id,
        });
        created = null;
        launched(result);
        await taskState(entry.task.id, "planned").catch((e: unknown) =>
          notifyWindow({ level: "warning", title: errorText(e) }),
        );
      }
      onClose();
    } catch (e) {
      // A development made for the task does not outlive its failed launch.
      if (created) {
        const { id } = created;
        await developmentDelete(entry.projectId, id, false, false).catch((e: unknown) =>
          logFailure(`the development ${id} of a failed launch could not be deleted`, e),
        );
        reloadProjects();
      }
      running.current = false;
      setBusy(false);
      const field = branchFields ? branchErrorField(e, branchFields) : null;
      if (field) setBranchError({ repository: field, message: errorText(e) });
      else setFailure(failureOf(e));
    }
  };

  const title =
    entry.kind === "menu"
      ? text("launch.title", { development: developmentName })
      : text("launch.taskTitle", { task: entry.task.text });

  return (
    <Dialog
      title={title}
      onClose={onClose}
      width={640}
      className="dev-launch"
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button
            variant="primary"
            busy={busy}
            disabled={!canLaunch}
            data-tooltip={missing.length > 0 ? text("launch.missingTitle", { items: missing.join(", ") }) : undefined}
            onClick={() => void launch()}
          >
            {busy ? text("launch.launching") : text("launch.confirm")}
          </Button>
        </>
      }
    >
      {setsState.error && setsState.projectId === entry.projectId && <Alert tone="error">{setsState.error}</Alert>}
      {entry.kind === "task" && (
        <p className="dev-project">
          {text("development.create.project", { project: project?.name ?? entry.projectId })}
          <span className="tk-caption"> {text("development.create.projectHint")}</span>
        </p>
      )}
      {set && entry.kind === "menu" && <p>{text("launch.set", { set: set.name })}</p>}
      {entry.kind === "task" && (
        <RoleCandidates candidates={candidates} chosen={candidateId} onChoose={setCandidateId} />
      )}
      <Field label={text("launch.requirement")} htmlFor={requirementId}>
        <TextArea
          id={requirementId}
          rows={5}
          autoFocus
          value={requirement}
          placeholder={text("launch.requirementPlaceholder")}
          onChange={(e) => setRequirement(e.target.value)}
        />
      </Field>
      {entry.kind === "task" && needsGovernedChoice(governed) && (
        <GovernedField governed={governed} chosen={governedChosen} onChoose={setGovernedChosen} />
      )}
      {entry.kind === "menu" && (
        <LaunchBranches
          branches={branches}
          values={branchValues}
          error={branchError}
          onChange={(repository, v) => setBranchValues((b) => ({ ...b, [repository]: v }))}
        />
      )}
      {set && (
        <RoleProfiles
          roles={roles}
          choices={choices}
          chosen={profilesChosen}
          onChoose={(role, profile) => setProfilesChosen((c) => ({ ...c, [role]: profile }))}
        />
      )}
      {declaresLevel && <LevelField levels={levels} level={level} onChoose={setLevel} />}
      {roundsState.offered && <RoundsField rounds={rounds} byDefault={roundsDefault(roles)} onChange={setRounds} />}
      {roundsState.overCap && <Alert tone="warning">{text("launch.rounds.overCap", { cap: ROUNDS_CAP })}</Alert>}
      {missing.length > 0 && (
        <p className="tk-caption dev-missing">{text("launch.missingTitle", { items: missing.join(", ") })}</p>
      )}
      <Failure failure={failure} />
      <p className="tk-caption">{text("launch.developmentName", { name: developmentName })}</p>
    </Dialog>
  );
}
