// The notification watching of a stored profile: which channel files it declares, the steps the
// agent's hooks need in the home folder, and installing or bringing them up to date.
import { useState } from "react";
import { Alert, Badge, Button, Confirm } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { useStore } from "../state";
import { waitingSetupCheck, waitingSetupRepair, type AgentProfile, type WaitingSetupStatus } from "./api";
import { repairSupervised, supervisionConfirm } from "./supervision";
// Drawn before the Agent Profiles dialog is ever opened (and the engine's profiles editor shares it).
import "./profiles.css";

function channelsText(p: AgentProfile, ready: boolean): string {
  const file = p.waitingFile ?? "";
  if (!ready) return text(p.workingFile || p.errorFile ? "profile.setup.noChannelsYet" : "profile.setup.noChannelYet");
  if (p.errorFile)
    return text("profile.setup.declaresChannelsList", {
      files: [file, p.workingFile, p.errorFile].filter(Boolean).join(", "),
    });
  if (p.workingFile) return text("profile.setup.declaresChannels", { file, working: p.workingFile });
  return text("profile.setup.declaresChannel", { file });
}

const missing = (s: WaitingSetupStatus) => s.steps.some((step) => !step.satisfied && !step.foreign);

export function WatchingPanel({ profile, onNotice }: { profile: AgentProfile; onNotice: (n: string) => void }) {
  const [status, setStatus] = useState<WaitingSetupStatus | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ target: AgentProfile; paths: string[]; from?: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const name = profile.name || profile.id;

  const check = () =>
    waitingSetupCheck(profile).then(
      (s) => {
        setStatus(s);
        setError(null);
      },
      (e) => setError(errorText(e)),
    );

  const askInstall = () =>
    status && setConfirm({ target: profile, paths: [...new Set(status.steps.map((s) => s.path))] });
  const askUpdate = async () => {
    if (!status?.outdated) return;
    const target = { ...profile, waitingSetup: status.outdated.current };
    try {
      const next = await waitingSetupCheck(target);
      setConfirm({ target, paths: [...new Set(next.steps.map((s) => s.path))], from: status.outdated.profileName });
    } catch (e) {
      setError(errorText(e));
    }
  };
  const repair = async () => {
    if (!confirm) return;
    setBusy(true);
    try {
      const answer = await waitingSetupRepair(confirm.target);
      setStatus(answer.status);
      setError(null);
      onNotice(text("profile.notice.watchingInstalled", { name }));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
      setConfirm(null);
    }
  };

  const verify = (profile.waitingSetup as { verify?: unknown } | undefined)?.verify !== undefined;
  return (
    <div className="profiles-watching">
      <Button size="sm" variant="secondary" onClick={() => void check()}>
        {text("profile.watchingButton")}
      </Button>
      {error && <Alert tone="error">{error}</Alert>}
      {status && (
        <section className="profiles-watching-panel" aria-label={text("profile.setup.panelTitle", { name })}>
          <strong>{text("profile.setup.panelTitle", { name })}</strong>
          <p>{channelsText(profile, status.profileReady)}</p>
          <ul className="profiles-steps">
            {status.steps.map((s, i) => (
              <li key={i}>
                <Badge>
                  {text(
                    s.satisfied
                      ? "profile.setup.stepDone"
                      : s.foreign
                        ? "profile.setup.stepForeign"
                        : "profile.setup.stepMissing",
                  )}
                </Badge>{" "}
                {s.describe} <code>{s.path}</code>
                {s.foreign && (
                  <p className="profiles-hint">
                    {text("profile.setup.keepsTheirs", { pointer: s.foreign.pointer })}{" "}
                    <code>{String(s.foreign.value)}</code>
                  </p>
                )}
              </li>
            ))}
          </ul>
          {verify && (
            <p>
              {text(
                status.verified === "yes"
                  ? "profile.setup.verifiedYes"
                  : status.verified === "no"
                    ? "profile.setup.verifiedNo"
                    : "profile.setup.verifiedUnknown",
              )}
            </p>
          )}
          {status.outdated ? (
            <>
              <Alert tone="warning">{text("profile.setup.outdated", { from: status.outdated.profileName })}</Alert>
              <Button size="sm" onClick={() => void askUpdate()}>
                {text("profile.setup.update")}
              </Button>
            </>
          ) : !status.profileReady || missing(status) ? (
            <Button size="sm" onClick={askInstall}>
              {text("profile.setup.install")}
            </Button>
          ) : (
            <p>{text("profile.setup.ready")}</p>
          )}
        </section>
      )}
      {confirm && (
        <Confirm
          title={
            confirm.from ? text("profile.setup.updatesFrom", { name, from: confirm.from }) : text("profile.watching")
          }
          message={
            <>
              {text("profile.setup.writesBefore")} <strong>{text("profile.setup.outsideEveryRepo")}</strong>
              {text("profile.setup.writesAfter", { name })} {text("profile.setup.keepsOthers")}
            </>
          }
          paths={confirm.paths}
          confirmLabel={confirm.from ? text("profile.setup.update") : text("profile.setup.install")}
          busy={busy}
          onCancel={() => setConfirm(null)}
          onConfirm={() => void repair()}
        />
      )}
    </div>
  );
}

// The install confirmation that a supervision notice's action opens.
export function SupervisionConfirm() {
  const req = useStore(supervisionConfirm);
  const [busy, setBusy] = useState(false);
  if (!req) return null;
  const name = req.profile.name || req.profile.id;
  return (
    <Confirm
      title={req.from ? text("profile.setup.updatesFrom", { name, from: req.from }) : text("profile.watching")}
      message={
        <>
          {text("profile.setup.writesBefore")} <strong>{text("profile.setup.outsideEveryRepo")}</strong>
          {text("profile.setup.writesAfter", { name })}
        </>
      }
      paths={req.paths}
      confirmLabel={req.from ? text("profile.setup.update") : text("profile.setup.install")}
      busy={busy}
      onCancel={() => supervisionConfirm.set(null)}
      onConfirm={() => {
        setBusy(true);
        void repairSupervised(req).finally(() => {
          setBusy(false);
          supervisionConfirm.set(null);
        });
      }}
    />
  );
}
