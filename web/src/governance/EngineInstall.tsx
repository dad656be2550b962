// The governance engine's status bar offer and its installation dialog: the plan, the package manager's
// output streamed as it comes, and the result's note.
import { useEffect, useState } from "react";
import { Alert, Button, Confirm, Dialog, Icon } from "../components";
import { copyText } from "../floor/notifications";
import { text } from "../i18n";
import { useStore } from "../state";
import { engineOffer, installsFresh, resultNote } from "./engine";
import { closeInstaller, engineState, installer, openInstaller, readEngineStatus, runInstall } from "./store";

const say = (key: string, params?: Record<string, string | number>) => text(key, params);
const userAgent = () => globalThis.navigator?.userAgent ?? "";

export function EngineNotice() {
  const status = useStore(engineState);
  const { running } = useStore(installer);
  useEffect(readEngineStatus, []);
  const offer = engineOffer(status, running, say);
  if (!offer) return null;
  return (
    <button
      type="button"
      className="frame-status-item frame-status-button engine-offer"
      aria-label={offer.label}
      // Cut short in a narrow bar: the whole offer leads its tooltip.
      title={`${offer.action ? `${offer.text} · ${offer.action}` : offer.text}\n${text("engine.needsVersion", { minimum: status.minimum })}`}
      onClick={openInstaller}
    >
      <Icon name="warn" /> {offer.text}
      {offer.action && (
        <>
          {" · "}
          <strong>{offer.action}</strong>
        </>
      )}
    </button>
  );
}

export function EngineInstallDialog() {
  const state = useStore(installer);
  const status = useStore(engineState);
  const [copied, setCopied] = useState(false);
  const [askAdmin, setAskAdmin] = useState(false);
  useEffect(() => setCopied(false), [state.plan]);
  if (!state.open) return null;
  const { plan, result } = state;
  const note = result ? resultNote(result, userAgent(), say) : null;
  const started = state.running || result !== null || state.failure !== null;
  const fresh = installsFresh(plan, status);
  const install = (elevated: boolean) => void runInstall(elevated, (r) => resultNote(r, userAgent(), say).closes);
  const output = state.running ? state.lines.join("\n") : note?.showOutput ? (result?.output ?? "") : null;
  return (
    <Dialog
      title={text("engine.offerTitle")}
      className="engine-install"
      onClose={closeInstaller}
      footer={
        <>
          <Button onClick={closeInstaller}>{started ? text("common.close") : text("common.cancel")}</Button>
          {note?.adminRetry && !state.running && (
            <Button onClick={() => setAskAdmin(true)}>{text("engine.retryAdmin")}</Button>
          )}
          {plan?.manager && !result && (
            <Button variant="primary" disabled={state.running} busy={state.running} onClick={() => install(false)}>
              {fresh ? text("engine.install") : text("engine.update")}
            </Button>
          )}
        </>
      }
    >
      {!plan && !state.planError && <p role="status">{text("engine.planAsking")}</p>}
      {state.planError && (
        <Alert tone="error" selectable>
          {state.planError}
        </Alert>
      )}
      {plan && !plan.manager && <Alert tone="warning">{text("engine.noManager")}</Alert>}
      {plan?.manager && (
        <>
          <p>{fresh ? text("engine.willInstall") : text("engine.willUpdate")}</p>
          <div className="engine-command">
            <code className="tk-mono tk-selectable" aria-label={text("engine.command")}>
              {plan.display}
            </code>
            <Button variant="ghost" onClick={() => copyText(plan.display, () => setCopied(true))}>
              {copied ? text("engine.copied") : text("engine.copy")}
            </Button>
          </div>
          <p className="tk-caption">
            {text("engine.manager", { manager: plan.manager })}
            {plan.globalBinDir && (
              <>
                {" "}
                {text("engine.folder")} <code className="tk-mono">{plan.globalBinDir}</code>
              </>
            )}
          </p>
          <p className="tk-caption">{text("engine.network")}</p>
          <p className="tk-caption">{text("engine.keepsWorking")}</p>
        </>
      )}
      {state.running && <p role="status">{text("engine.installing")}</p>}
      {output !== null && (
        <pre className="engine-install-output tk-mono tk-selectable" aria-label={text("engine.output")}>
          {output}
        </pre>
      )}
      {note && note.tone && (
        <Alert tone={note.tone === "success" ? "info" : note.tone} selectable>
          {note.text}
          {note.userPrefixHint && <div className="engine-user-prefix">{text("engine.userPrefix")}</div>}
        </Alert>
      )}
      {state.failure && (
        <Alert tone="error" selectable>
          {state.failure}
        </Alert>
      )}
      {askAdmin && plan && (
        <Confirm
          title={text("engine.adminTitle")}
          message={
            <>
              {plan.globalBinDir && (
                <p>
                  <code className="tk-mono">{plan.globalBinDir}</code>
                </p>
              )}
              <p>{text("engine.adminDialog")}</p>
              <code className="tk-mono tk-selectable">{plan.display}</code>
              <p>{text("engine.adminRisk")}</p>
              <p>{text("engine.adminAlternative")}</p>
            </>
          }
          cancelLabel={text("common.cancel")}
          confirmLabel={text("engine.adminConfirm")}
          onCancel={() => setAskAdmin(false)}
          onConfirm={() => {
            setAskAdmin(false);
            install(true);
          }}
        />
      )}
    </Dialog>
  );
}
