// The profile block of the run, chain and retake confirmations: the recorded profile when resuming,
// else the profile select with its phases, where the engine reads them, and why nothing can run yet;
// and the previous run's outcome that the run and chain confirmations show before a new run.
import { useState } from "react";
import { Alert, Button, Checkbox, Field, Select } from "../components";
import { useRead } from "../floor/useLoad";
import { text } from "../i18n";
import { drovikProfileCheck, drovikProfiles } from "./api";
import { checkRefusal, profileChoice, type ProfileAsk, type ProfileChoice } from "./profiles";

// The choice of one open dialog: asked from the engine while `needed`, checked on every selection.
export function useProfileChoice(needed: boolean): { choice: ProfileChoice; pick: (id: string) => void } {
  const [ask, setAsk] = useState<ProfileAsk>({});
  useRead(
    () => (!needed || ask.answer || ask.error !== undefined ? null : drovikProfiles()),
    (answer) => setAsk((a) => ({ ...a, answer })),
    (error) => setAsk((a) => ({ ...a, error })),
    [needed, ask.answer, ask.error],
  );
  const choice = profileChoice(ask);
  const selected = choice.selected;
  useRead(
    () => (selected ? drovikProfileCheck(selected).then(() => selected) : null),
    (profile) => setAsk((a) => ({ ...a, check: { profile, ok: true } })),
    (error) => selected && setAsk((a) => ({ ...a, check: { profile: selected, ok: false, raw: checkRefusal(error) } })),
    [selected],
  );
  return { choice, pick: (id) => setAsk((a) => ({ ...a, pick: id })) };
}

export function ProfileBlock({
  choice,
  pick,
  resuming,
  another,
  setAnother,
  recorded,
}: {
  choice: ProfileChoice;
  pick: (id: string) => void;
  resuming: boolean;
  another: boolean;
  setAnother: (on: boolean) => void;
  recorded?: string;
}) {
  if (resuming && !another)
    return (
      <div className="drovik-confirm-profile">
        <p className="tk-caption">
          {recorded
            ? text("drovik.profiles.resumeRecordedNamed", { profile: recorded })
            : text("drovik.profiles.resumeRecorded")}
        </p>
        <Button size="sm" onClick={() => setAnother(true)}>
          {text("drovik.profiles.resumeOther")}
        </Button>
      </div>
    );
  const invalid = choice.options.filter((o) => o.invalid !== undefined);
  return (
    <div className="drovik-confirm-profile">
      {resuming && (
        <Alert tone="warning">
          {text("drovik.profiles.resumeOtherWarning")}{" "}
          <Button size="sm" onClick={() => setAnother(false)}>
            {text("drovik.profiles.resumeRecordedBack")}
          </Button>
        </Alert>
      )}
      <Field label={text("drovik.profiles.label")} htmlFor="drovik-confirm-adapter" className="drovik-confirm-adapter">
        <Select
          id="drovik-confirm-adapter"
          value={choice.selected ?? ""}
          disabled={choice.options.length === 0}
          onChange={(e) => pick(e.target.value)}
        >
          {choice.selected === null && <option value="" disabled hidden />}
          {choice.options.map((o) => (
            <option key={o.id} value={o.id} disabled={o.invalid !== undefined}>
              {o.invalid !== undefined ? text("drovik.profiles.invalidOption", { profile: o.id }) : o.id}
            </option>
          ))}
        </Select>
      </Field>
      {invalid.map((o) => (
        <div key={o.id}>
          <p className="tk-caption">{text("drovik.profiles.invalid", { profile: o.id })}</p>
          <pre className="drovik-confirm-raw">{o.invalid}</pre>
        </div>
      ))}
      {choice.phases.length > 0 && (
        <table className="drovik-confirm-phases">
          <thead>
            <tr>
              <th>{text("drovik.profiles.phase")}</th>
              <th>{text("drovik.profiles.adapter")}</th>
              <th>{text("drovik.profiles.model")}</th>
              <th>{text("drovik.profiles.effort")}</th>
            </tr>
          </thead>
          <tbody>
            {choice.phases.map((p) => (
              <tr key={p.phase}>
                <th scope="row">{p.phase}</th>
                <td>{p.adapter}</td>
                <td>{p.model}</td>
                <td>{p.effort ?? ""}</td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {choice.path !== "" && (
        <p className="tk-caption">
          {text("drovik.profiles.path")} <code className="drovik-confirm-path">{choice.path}</code>
        </p>
      )}
      {choice.why !== null && <Alert tone="severe">{choice.why}</Alert>}
      {choice.raw !== null && <pre className="drovik-confirm-raw">{choice.raw}</pre>}
    </div>
  );
}

// The previous run's outcome; an APPROVED one asks to be ticked before another run starts.
export function PreviousRunBlock({
  ns,
  previous,
  rerun,
  setRerun,
}: {
  ns: "drovik.confirm" | "chain.confirm";
  previous: { outcome?: string; iterations?: number };
  rerun: boolean;
  setRerun: (on: boolean) => void;
}) {
  const outcome = previous.outcome ?? "";
  return (
    <>
      <Alert tone="warning">
        {typeof previous.iterations === "number"
          ? text(`${ns}.previousRun`, { outcome, iterations: previous.iterations })
          : text(`${ns}.previousRunNoIterations`, { outcome })}
      </Alert>
      {outcome === "APPROVED" && (
        <>
          <Alert tone="severe">{text(`${ns}.previousApproved`)}</Alert>
          <Checkbox label={text(`${ns}.rerunApproved`)} checked={rerun} onChange={(e) => setRerun(e.target.checked)} />
        </>
      )}
    </>
  );
}
