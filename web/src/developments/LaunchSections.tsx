// The launch form's sections: the role candidates of a task, the governed repository, the branches
// of a menu launch, the roles' profiles, the specification depth and the rounds.
import { useId, useMemo } from "react";
import { Alert, Field, Input, Radio, Select } from "../components";
import { text } from "../i18n";
import type { LaunchProfileChoices } from "../profiles/api";
import { profilesState } from "../profiles/store";
import { useStore } from "../state";
import type { LaunchBranchPlan, RoleSet } from "./api";
import { ROUNDS_CAP, type GovernedChoice, type taskCandidates } from "./form";
import type { Branches, Levels } from "./launchReads";

function sourceText(source: string): string {
  return ["model", "project", "default"].includes(source) ? text(`trunk.source.${source}`) : source;
}

export function RoleCandidates({
  candidates,
  chosen,
  onChoose,
}: {
  candidates: ReturnType<typeof taskCandidates>;
  chosen: string | null;
  onChoose: (id: string) => void;
}) {
  return (
    <fieldset className="tk-fieldset dev-candidates">
      <legend>{text("launch.role")}</legend>
      {candidates.map((c) => (
        <div key={c.id} className="dev-candidate">
          <Radio
            name="launch-role"
            label={c.label}
            checked={chosen === c.id}
            disabled={!c.set}
            onChange={() => onChoose(c.id)}
          />
          {c.summary && <span className="tk-caption">{c.summary}</span>}
        </div>
      ))}
    </fieldset>
  );
}

export function GovernedField({
  governed,
  chosen,
  onChoose,
}: {
  governed: GovernedChoice[];
  chosen: string | null;
  onChoose: (repository: string | null) => void;
}) {
  const id = useId();
  return (
    <Field
      label={text("launch.governed")}
      htmlFor={id}
      hint={chosen ? text("launch.governedHint") : text("launch.noGoverned")}
    >
      <Select id={id} value={chosen ?? ""} onChange={(e) => onChoose(e.target.value || null)}>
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
  );
}

export function LaunchBranches({
  branches,
  values,
  error,
  onChange,
}: {
  branches: Branches;
  values: Record<string, string>;
  error: { repository: string; message: string } | null;
  onChange: (repository: string, value: string) => void;
}) {
  return (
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
            value={values[p.repository] ?? ""}
            error={error?.repository === p.repository ? error.message : undefined}
            onChange={(v) => onChange(p.repository, v)}
          />
        ))}
    </section>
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

export function RoleProfiles({
  roles,
  choices,
  chosen,
  onChoose,
}: {
  roles: RoleSet["roles"];
  choices: LaunchProfileChoices | null;
  chosen: Record<string, string>;
  onChoose: (role: string, profile: string) => void;
}) {
  const { list: profiles } = useStore(profilesState);
  const noProfile = roles.filter((r) => !chosen[r.role]).map((r) => r.display || r.role);
  const profileOptions = useMemo(() => {
    const idsSeen = new Set<string>([...profiles.map((p) => p.id), ...Object.keys(choices?.installed ?? {})]);
    return [...idsSeen].map((id) => {
      const name = profiles.find((p) => p.id === id)?.name || id;
      const installed = choices?.installed?.[id];
      return { id, label: installed === false ? text("launch.notInstalled", { profile: name }) : name };
    });
  }, [profiles, choices]);
  return (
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
                  value={chosen[r.role] ?? ""}
                  onChange={(e) => onChoose(r.role, e.target.value)}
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
  );
}

export function LevelField({
  levels,
  level,
  onChoose,
}: {
  levels: Levels;
  level: string | null;
  onChoose: (level: string) => void;
}) {
  const id = useId();
  return (
    <Field label={text("launch.specDepth")} htmlFor={id} hint={text("launch.specDepthHint")}>
      {levels.kind === "none" ? (
        <Alert tone="warning">{text("createThread.noLevel", { reason: levels.reason })}</Alert>
      ) : (
        <Select
          id={id}
          value={level ?? ""}
          disabled={levels.kind === "loading"}
          onChange={(e) => onChoose(e.target.value)}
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
  );
}

export function RoundsField({
  rounds,
  byDefault,
  onChange,
}: {
  rounds: string;
  byDefault: number | null;
  onChange: (rounds: string) => void;
}) {
  const id = useId();
  return (
    <Field
      label={text("launch.rounds")}
      htmlFor={id}
      hint={
        <>
          {text("launch.roundsHint")} {text("launch.rounds.cap", { cap: ROUNDS_CAP })}
        </>
      }
    >
      <Input
        id={id}
        type="number"
        min={0}
        step={1}
        className="dev-rounds"
        value={rounds}
        placeholder={String(byDefault)}
        onChange={(e) => onChange(e.target.value)}
      />
    </Field>
  );
}
