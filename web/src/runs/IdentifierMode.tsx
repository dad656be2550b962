// "How Should This Be Implemented?": one task identifier gets a thread of the development the task
// came from, or the engine's chain after its confirmation.
import { useState } from "react";
import { Alert, Button, Dialog } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { reloadProjects } from "../projects/store";
import { Store, useStore } from "../state";
import { taskDevelopmentThread } from "./api";
import { exeBlock } from "./entries";
import { markTaskLaunching, openIdentifierChain, tasksLaunching } from "./identifierChain";
import { launchingIdentifiers } from "./chain";
import { identifiersInFlight } from "./store";
import { enginePreferences, runStore } from "./store";
import "./engineruns.css";

interface ModeRequest {
  taskId: number;
  identifier: string;
  // Every identifier of the task: one launching blocks a thread for any of them.
  identifiers: readonly string[];
}

export const identifierMode = new Store<ModeRequest | null>(null);

export function IdentifierModeDialog() {
  const request = useStore(identifierMode);
  if (!request) return null;
  return <ModeBody key={`${request.taskId}:${request.identifier}`} request={request} />;
}

function ModeBody({ request }: { request: ModeRequest }) {
  const prefs = useStore(enginePreferences);
  const launching = launchingIdentifiers(useStore(identifiersInFlight), useStore(runStore));
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const close = () => !busy && identifierMode.set(null);
  const taskLaunching = useStore(tasksLaunching).has(request.taskId);
  const agentBlocked =
    (taskLaunching && !busy) || request.identifiers.some((id) => launching.has(id))
      ? text("identifierRun.whyAlreadyLaunching")
      : null;
  const drovikBlocked = exeBlock(prefs);
  const openThread = () => {
    if (agentBlocked || busy) return;
    setBusy(true);
    setFailure(null);
    markTaskLaunching(request.taskId, true);
    taskDevelopmentThread(request.taskId, request.identifier)
      .then(
        () => {
          setBusy(false);
          identifierMode.set(null);
          reloadProjects();
        },
        (e: unknown) => {
          setBusy(false);
          setFailure(errorText(e));
        },
      )
      .finally(() => markTaskLaunching(request.taskId, false));
  };
  const runDrovik = () => {
    if (drovikBlocked) return;
    identifierMode.set(null);
    openIdentifierChain(request.taskId, request.identifier);
  };
  const row = (
    label: string,
    what: string,
    blocked: string | null,
    onClick: () => void,
    opts: { busy?: boolean; primary?: boolean } = {},
  ) => (
    <div className="identifier-mode-row" title={blocked ?? undefined}>
      <Button
        variant={opts.primary ? "primary" : undefined}
        disabled={blocked !== null || busy}
        busy={opts.busy}
        aria-label={blocked ? text("identifierMode.blocked", { mode: label, reason: blocked }) : label}
        onClick={onClick}
      >
        {label}
      </Button>
      <p className="tk-caption">{what}</p>
    </div>
  );
  return (
    <Dialog title={text("identifierMode.title")} className="identifier-mode" onClose={close}>
      <p>{text("identifierMode.question", { identifier: request.identifier })}</p>
      {row(
        busy ? text("identifierMode.agentBusy") : text("identifierMode.agent"),
        text("identifierMode.agentWhat"),
        agentBlocked,
        openThread,
        { busy },
      )}
      {row(text("identifierMode.drovik"), text("identifierMode.drovikWhat"), drovikBlocked, runDrovik, {
        primary: true,
      })}
      {failure && (
        <Alert tone="severe" selectable>
          {failure}
        </Alert>
      )}
      <div className="identifier-mode-actions">
        <Button disabled={busy} onClick={close}>
          {text("identifierMode.cancel")}
        </Button>
      </div>
    </Dialog>
  );
}
