// "Do It": launches a pending task as a development with one of the role sets a phone may start.
import { useEffect, useMemo, useState } from "react";
import { useText } from "../../src/i18n";
import {
  developmentCreate,
  developmentLaunch,
  launchProfileChoices,
  launchSets,
  profilesList,
  taskPlanned,
  taskRealized,
  type LaunchSets,
  type Profile,
  type Task,
} from "./commands";
import { failureText } from "./load";

export const LAUNCHABLE_SETS = ["single", "devops", "qa"];
const DEFAULT_REVIEW_ROUNDS = 5;

// The sets offered, in the order of LAUNCHABLE_SETS.
export function offeredSets(sets: LaunchSets["sets"]): LaunchSets["sets"] {
  return LAUNCHABLE_SETS.flatMap((id) => sets.filter((s) => s.id === id));
}

export function reviewRounds(roles: LaunchSets["sets"][number]["roles"]): number {
  for (const r of roles)
    if (r.maxReviewRoundsDefault !== null && r.maxReviewRoundsDefault !== undefined) return r.maxReviewRoundsDefault;
  return DEFAULT_REVIEW_ROUNDS;
}

interface Props {
  project: string;
  task: Task;
  close: () => void;
  launched: () => void;
}

export function DoIt({ project, task, close, launched }: Props) {
  const t = useText();
  const [sets, setSets] = useState<LaunchSets | null>(null);
  const [profiles, setProfiles] = useState<Profile[]>([]);
  const [setId, setSetId] = useState<string | null>(null);
  const [choices, setChoices] = useState<Record<string, string>>({});
  const [installed, setInstalled] = useState<Record<string, boolean>>({});
  const [choicesFor, setChoicesFor] = useState<string | null>(null);
  const [requirement, setRequirement] = useState(task.description);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    Promise.all([launchSets(project), profilesList()]).then(
      ([loaded, list]) => {
        const offered = offeredSets(loaded?.sets ?? []);
        setSets({ governanceRoot: loaded.governanceRoot, sets: offered });
        setProfiles(list ?? []);
        setSetId(offered.find((s) => s.id === "single")?.id ?? offered[0]?.id ?? null);
      },
      (failure) => setError(failureText(failure)),
    );
  }, [project]);

  const chosen = useMemo(() => sets?.sets.find((s) => s.id === setId), [sets, setId]);
  const roleNames = useMemo(() => (chosen?.roles ?? []).map((r) => r.role), [chosen]);
  const roleKey = roleNames.join(" ");
  useEffect(() => {
    if (!chosen) return;
    let alive = true;
    launchProfileChoices(roleNames)
      .then(
        (answer) => {
          if (!alive) return;
          setInstalled(answer?.installed ?? {});
          setChoices((now) => {
            const next = { ...now };
            for (const [role, profile] of Object.entries(answer?.preselected ?? {}))
              if (profile && !next[role]) next[role] = profile;
            return next;
          });
        },
        // Without them the roles start unchosen.
        (failure: unknown) => console.warn("[mobile] the profile choices could not be read", failure),
      )
      .finally(() => alive && setChoicesFor(roleKey));
    return () => {
      alive = false;
    };
  }, [chosen, roleNames, roleKey]);

  const loading = !sets || (chosen !== undefined && choicesFor !== roleKey);
  const ready =
    sets !== null &&
    chosen !== undefined &&
    requirement.trim() !== "" &&
    chosen.roles.every((r) => Boolean(choices[r.role])) &&
    !busy;

  const launch = async () => {
    if (!ready || !sets || !chosen) return;
    setBusy(true);
    setError(null);
    try {
      const development = await developmentCreate({
        projectId: project,
        name: task.text,
        description: "",
        task: task.id,
      });
      await developmentLaunch({
        projectId: project,
        developmentId: development.id,
        governanceRoot: sets.governanceRoot,
        roleSetId: chosen.id,
        requirement: requirement.trim(),
        roles: chosen.roles.map((r) => ({ role: r.role, agentProfileId: choices[r.role] })),
        reviewRounds: reviewRounds(chosen.roles),
        task: task.id,
      });
      await taskRealized(task.id, development.id);
      await taskPlanned(task.id);
      launched();
    } catch (failure) {
      setError(failureText(failure));
      setBusy(false);
    }
  };

  return (
    <div role="dialog" aria-modal="true" aria-label={t("mobile.doit.title")} className="m-dialog">
      <h2>{t("mobile.doit.title")}</h2>
      <p className="m-title">{task.text}</p>
      {error && (
        <p role="alert" className="m-error">
          {error}
        </p>
      )}
      {sets && sets.sets.length === 0 && <p className="m-status">{t("mobile.doit.noSets")}</p>}
      {sets && sets.sets.length > 0 && (
        <>
          <fieldset className="m-options">
            <legend>{t("mobile.doit.set")}</legend>
            {sets.sets.map((s) => (
              <label key={s.id} className="m-option">
                <input type="radio" name="role-set" checked={setId === s.id} onChange={() => setSetId(s.id)} />
                <span>{s.name || s.id}</span>
              </label>
            ))}
          </fieldset>
          {chosen?.roles.map((r) => (
            <label key={r.role} className="m-field">
              <span>{t("mobile.doit.profileFor", { role: r.display || r.role })}</span>
              <select
                value={choices[r.role] ?? ""}
                onChange={(e) => setChoices((now) => ({ ...now, [r.role]: e.target.value }))}
              >
                <option value="">{t("mobile.doit.choose")}</option>
                {profiles.map((p) => (
                  <option key={p.id} value={p.id}>
                    {installed[p.id] === false ? t("mobile.doit.notInstalled", { name: p.name }) : p.name}
                  </option>
                ))}
              </select>
            </label>
          ))}
          <label className="m-field">
            <span>{t("mobile.doit.requirement")}</span>
            <textarea rows={5} value={requirement} onChange={(e) => setRequirement(e.target.value)} />
          </label>
        </>
      )}
      {loading && !error && <p className="m-status">{t("mobile.loading")}</p>}
      <div className="m-actions">
        <button type="button" className="m-button m-primary" disabled={!ready} onClick={launch}>
          {t("mobile.doit.launch")}
        </button>
        <button type="button" className="m-button" onClick={close}>
          {t("mobile.cancel")}
        </button>
      </div>
    </div>
  );
}
