// The launch form. From the File menu it launches a role set into the selected development with the
// proposed branches; from a task ("Do") it creates a development named after the task, launches the
// chosen role into it with the implementing repository, and retires that development again when the
// launch fails.
import { useId, useMemo, useRef, useState } from "react";
import { Alert, Button, Dialog, Field, Input, Radio, Select, TextArea } from "../components";
import { logFailure, notifyWindow, reportFailure } from "../floor/notifications";
import { useRead } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { launchProfileChoices, type LaunchProfileChoices } from "../profiles/api";
import { profilesState, reloadProfiles } from "../profiles/store";
import { projectById, reloadProjects } from "../projects/store";
import { useStore } from "../state";
import { taskState, type TaskView } from "../tasks/api";
import { putThread, reloadThreads } from "../threads/store";
import {
  developmentCreate,
  developmentDelete,
  developmentLaunch,
  developmentLaunchBranches,
  governanceRepositories,
  specLevels,
  type Development,
  engineProblemText,
  type LaunchBranchPlan,
  type LaunchResult,
  type RoleSet,
} from "./api";
import { Failure, failureOf, type FailureInfo } from "./Failure";
import {
  branchErrorField,
  levelChoices,
  missingItems,
  needsGovernedChoice,
  preselectedLevel,
  launchRequest,
  ROUNDS_CAP,
  roundsDefault,
  roundsField,
  taskCandidates,
  type GovernedChoice,
  type LevelChoice,
  type RequestInput,
} from "./form";
import { launchSetsState, selectedDevelopment } from "./store";

export type LaunchEntry =
  | { kind: "menu"; projectId: string; development: Development; setId: string }
  | { kind: "task"; projectId: string; task: TaskView };

function sourceText(source: string): string {
  return ["model", "project", "default"].includes(source) ? text(`trunk.source.${source}`) : source;
}

type Levels = { kind: "loading" } | { kind: "ready"; choices: LevelChoice[] } | { kind: "none"; reason: string };
type Branches = { kind: "loading" } | { kind: "ready"; plans: LaunchBranchPlan[] } | { kind: "failed"; reason: string };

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
  const { list: profiles } = useStore(profilesState);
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
  const [profilesChosen, setProfilesChosen] = useState<Record<string, string>>({});
  const [choices, setChoices] = useState<LaunchProfileChoices | null>(null);
  const [levels, setLevels] = useState<Levels>({ kind: "loading" });
  const [level, setLevel] = useState<string | null>(null);
  const [branches, setBranches] = useState<Branches>(
    entry.kind === "menu" ? { kind: "loading" } : { kind: "failed", reason: "" },
  );
  const [branchValues, setBranchValues] = useState<Record<string, string>>({});
  const [governed, setGoverned] = useState<GovernedChoice[]>([]);
  const [governedChosen, setGovernedChosen] = useState<string | null>(null);
  const [rounds, setRounds] = useState("");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);
  const [failure, setFailure] = useState<FailureInfo | null>(null);
  const [branchError, setBranchError] = useState<{ repository: string; message: string } | null>(null);
  const ids = { requirement: useId(), rounds: useId(), level: useId(), governed: useId() };
  const developmentName = entry.kind === "menu" ? entry.development.name : entry.task.text;
  const project = projectById(entry.projectId);

  // The levels, once.
  useRead(
    () => {
      void reloadProfiles();
      return specLevels();
    },
    (list) => {
      const ordered = levelChoices(list ?? []);
      if (ordered.length === 0) setLevels({ kind: "none", reason: text("createThread.engineHasNoLevels") });
      else {
        setLevels({ kind: "ready", choices: ordered });
        setLevel(preselectedLevel(ordered));
      }
    },
    (e) => setLevels({ kind: "none", reason: errorText(e) }),
    [],
  );

  // The profile choices of the set's roles; preselected profiles fill the empty choices.
  const roleNames = roles.map((r) => r.role).join("\n");
  useRead(
    () => (roleNames === "" ? null : launchProfileChoices(roleNames.split("\n"))),
    (answer) => {
      setChoices(answer);
      setProfilesChosen((chosen) => {
        const next = { ...chosen };
        for (const [role, profile] of Object.entries(answer.preselected ?? {}))
          if (!next[role] && profile) next[role] = profile;
        return next;
      });
    },
    (e) => reportFailure(text("launch.choicesUnreadable"), e),
    [roleNames],
  );

  // Menu entry: the branches the launch would create.
  const menuDevelopment = entry.kind === "menu" ? entry.development.id : null;
  const menuSet = entry.kind === "menu" ? entry.setId : null;
  useRead(
    () =>
      menuDevelopment === null || menuSet === null || !governanceRoot
        ? null
        : developmentLaunchBranches(entry.projectId, menuDevelopment, governanceRoot, menuSet),
    (plans) => {
      setBranches({ kind: "ready", plans });
      setBranchValues(Object.fromEntries(plans.map((p) => [p.repository, p.branch])));
    },
    (e) => setBranches({ kind: "failed", reason: errorText(e) }),
    [entry.projectId, menuDevelopment, menuSet, governanceRoot],
  );

  // Task entry: the governed repositories to implement in.
  useRead(
    () => (entry.kind !== "task" || !governanceRoot ? null : governanceRepositories(governanceRoot)),
    (repos) => {
      const list = repos
        .filter((r) => r.role === "governed")
        .map((r) => ({
          repository: r.name || r.id,
          blocked: !r.exists ? text("launch.governedNotOnDisk") : !r.isGit ? text("launch.governedNotGit") : null,
        }));
      setGoverned(list);
      if (list.length === 1 && !list[0].blocked) setGovernedChosen(list[0].repository);
    },
    (e) => reportFailure(text("launch.governedUnreadable"), e),
    [entry.kind, governanceRoot],
  );

  const missing = missingItems({ requirement, roles, profiles: profilesChosen, governed, governedChosen });
  const noProfile = roles.filter((r) => !profilesChosen[r.role]).map((r) => r.display || r.role);
  const declaresLevel = roles.some((r) => r.declaresSpecLevel);
  const roundsByDefault = roundsDefault(roles);
  const roundsState = roundsField(roles, rounds);
  const canLaunch = !!set && missing.length === 0 && !busy;
  const branchFields =
    branches.kind === "ready"
      ? branches.plans.map((p) => ({ repository: p.repository, value: branchValues[p.repository] ?? "" }))
      : null;

  const profileOptions = useMemo(() => {
    const idsSeen = new Set<string>([...profiles.map((p) => p.id), ...Object.keys(choices?.installed ?? {})]);
    return [...idsSeen].map((id) => {
      const name = profiles.find((p) => p.id === id)?.name || id;
      const installed = choices?.installed?.[id];
      return { id, label: installed === false ? text("launch.notInstalled", { profile: name }) : name };
    });
  }, [profiles, choices]);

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
        <fieldset className="tk-fieldset dev-candidates">
          <legend>{text("launch.role")}</legend>
          {candidates.map((c) => (
            <div key={c.id} className="dev-candidate">
              <Radio
                name="launch-role"
                label={c.label}
                checked={candidateId === c.id}
                disabled={!c.set}
                onChange={() => setCandidateId(c.id)}
              />
              {c.summary && <span className="tk-caption">{c.summary}</span>}
            </div>
          ))}
        </fieldset>
      )}
      <Field label={text("launch.requirement")} htmlFor={ids.requirement}>
        <TextArea
          id={ids.requirement}
          rows={5}
          autoFocus
          value={requirement}
          placeholder={text("launch.requirementPlaceholder")}
          onChange={(e) => setRequirement(e.target.value)}
        />
      </Field>
      {entry.kind === "task" && needsGovernedChoice(governed) && (
        <Field
          label={text("launch.governed")}
          htmlFor={ids.governed}
          hint={governedChosen ? text("launch.governedHint") : text("launch.noGoverned")}
        >
          <Select
            id={ids.governed}
            value={governedChosen ?? ""}
            onChange={(e) => setGovernedChosen(e.target.value || null)}
          >
            <option value="" disabled>
              {text("launch.governedPlaceholder")}
            </option>
            {governed.map((g) => (
              <option key={g.repository} value={g.repository} disabled={!!g.blocked}>
                {g.blocked ? text("launch.governedBlocked", { repo: g.repository, reason: g.blocked }) : g.repository}
              </option>
            ))}
          </Select>
        </Field>
      )}
      {entry.kind === "menu" && (
        <section className="dev-branches" aria-label={text("launch.branches")}>
          <h2 className="tk-h3">{text("launch.branches")}</h2>
          <p className="tk-caption">{text("launch.branchesHint")}</p>
          {branches.kind === "loading" && <p aria-busy="true">{text("launch.branchesLoading")}</p>}
          {branches.kind === "failed" && (
            <Alert tone="warning">{text("launch.branchesFailed", { reason: branches.reason })}</Alert>
          )}
          {branches.kind === "ready" &&
            branches.plans.map((p) => (
              <BranchField
                key={p.repository}
                plan={p}
                value={branchValues[p.repository] ?? ""}
                error={branchError?.repository === p.repository ? branchError.message : undefined}
                onChange={(v) => setBranchValues((b) => ({ ...b, [p.repository]: v }))}
              />
            ))}
        </section>
      )}
      {set && (
        <section className="dev-roles" aria-label={text("launch.roles")}>
          <h2 className="tk-h3">{text("launch.roles")}</h2>
          <table className="dev-roles-table">
            <thead>
              <tr>
                <th>{text("launch.role")}</th>
                <th>{text("launch.profileHeader")}</th>
                <th>{text("launch.rolesAccess")}</th>
              </tr>
            </thead>
            <tbody>
              {roles.map((r) => (
                <tr key={r.role}>
                  <td>{r.display || r.role}</td>
                  <td>
                    <Select
                      aria-label={text("launch.roleProfile", { role: r.display || r.role })}
                      value={profilesChosen[r.role] ?? ""}
                      onChange={(e) => setProfilesChosen((c) => ({ ...c, [r.role]: e.target.value }))}
                    >
                      <option value="" disabled>
                        {text("launch.profilePlaceholder")}
                      </option>
                      {profileOptions.map((o) => (
                        <option key={o.id} value={o.id}>
                          {o.label}
                        </option>
                      ))}
                    </Select>
                  </td>
                  <td className="tk-caption">
                    {[
                      r.writes.length > 0 ? `${text("launch.writes")}: ${r.writes.join(", ")}` : "",
                      r.reads.length > 0 ? `${text("launch.reads")}: ${r.reads.join(", ")}` : "",
                    ]
                      .filter(Boolean)
                      .join(" · ")}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
          {noProfile.length > 0 && (
            <p className="tk-field-hint">{text("launch.noProfile", { roles: noProfile.join(", ") })}</p>
          )}
        </section>
      )}
      {declaresLevel && (
        <Field label={text("launch.specDepth")} htmlFor={ids.level} hint={text("launch.specDepthHint")}>
          {levels.kind === "none" ? (
            <Alert tone="warning">{text("createThread.noLevel", { reason: levels.reason })}</Alert>
          ) : (
            <Select
              id={ids.level}
              value={level ?? ""}
              disabled={levels.kind === "loading"}
              onChange={(e) => setLevel(e.target.value)}
            >
              {levels.kind === "ready" &&
                levels.choices.map((c) => (
                  <option key={c.level.id} value={c.level.id}>
                    {c.adds ? `${c.level.name} — ${c.adds}` : c.level.name}
                  </option>
                ))}
            </Select>
          )}
        </Field>
      )}
      {roundsState.offered && (
        <Field
          label={text("launch.rounds")}
          htmlFor={ids.rounds}
          hint={
            <>
              {text("launch.roundsHint")} {text("launch.rounds.cap", { cap: ROUNDS_CAP })}
            </>
          }
        >
          <Input
            id={ids.rounds}
            type="number"
            min={0}
            step={1}
            className="dev-rounds"
            value={rounds}
            placeholder={String(roundsByDefault)}
            onChange={(e) => setRounds(e.target.value)}
          />
        </Field>
      )}
      {roundsState.overCap && <Alert tone="warning">{text("launch.rounds.overCap", { cap: ROUNDS_CAP })}</Alert>}
      {missing.length > 0 && (
        <p className="tk-caption dev-missing">{text("launch.missingTitle", { items: missing.join(", ") })}</p>
      )}
      <Failure failure={failure} />
      <p className="tk-caption">{text("launch.developmentName", { name: developmentName })}</p>
    </Dialog>
  );
}

function BranchField({
  plan,
  value,
  error,
  onChange,
}: {
  plan: LaunchBranchPlan;
  value: string;
  error?: string;
  onChange: (v: string) => void;
}) {
  const id = useId();
  return (
    <Field
      label={text("launch.branchOf", { repository: plan.repository })}
      htmlFor={id}
      error={error}
      hint={text("launch.branchTrunk", { trunk: plan.trunk, source: sourceText(plan.trunkSource) })}
    >
      <Input id={id} className="tk-mono" value={value} onChange={(e) => onChange(e.target.value)} />
    </Field>
  );
}
