// "Do It": launches a pending task as a development with one of the role sets a phone may start.
import { useEffect, useMemo, useReducer } from "react";
import { useText } from "../../src/i18n";
import {
  developmentCreate,
  developmentLaunch,
  launchProfileChoices,
  launchSets,
  profilesList,
  taskPlanned,
  taskRealized,
  type Task,
} from "./commands";
import { doIt, doItLoading, doItReady, initialDoIt, reviewRounds } from "./doItForm";
import { failureText } from "./load";

/** @testOnly */
export { offeredSets, reviewRounds } from "./doItForm";

interface Props {
  project: string;
  task: Task;
  close: () => void;
  launched: () => void;
}

export function DoIt({ project, task, close, launched }: Props) {
  const t = useText();
  const [form, step] = useReducer(doIt, task.description, initialDoIt);
  const { sets, profiles, setId, choices, installed, requirement, error } = form;

  useEffect(() => {
    Promise.all([launchSets(project), profilesList()]).then(
      ([loaded, list]) => step({ type: "loaded", sets: loaded, profiles: list }),
      (failure) => step({ type: "failed", error: failureText(failure) }),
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
        (answer) => alive && step({ type: "preselected", answer }),
        // Without them the roles start unchosen.
        (failure: unknown) => console.warn("[mobile] the profile choices could not be read", failure),
      )
      .finally(() => alive && step({ type: "choicesRead", roles: roleKey }));
    return () => {
      alive = false;
    };
  }, [chosen, roleNames, roleKey]);

  const loading = doItLoading(form);
  const ready = doItReady(form);

  const launch = async () => {
    if (!ready || !sets || !chosen) return;
    step({ type: "launching" });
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
      step({ type: "failed", error: failureText(failure) });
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
                <input
                  type="radio"
                  name="role-set"
                  checked={setId === s.id}
                  onChange={() => step({ type: "set", id: s.id })}
                />
                <span>{s.name || s.id}</span>
              </label>
            ))}
          </fieldset>
          {chosen?.roles.map((r) => (
            <label key={r.role} className="m-field">
              <span>{t("mobile.doit.profileFor", { role: r.display || r.role })}</span>
              <select
                value={choices[r.role] ?? ""}
                onChange={(e) => step({ type: "profile", role: r.role, id: e.target.value })}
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
            <textarea
              rows={5}
              value={requirement}
              onChange={(e) => step({ type: "requirement", text: e.target.value })}
            />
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
