// The governance dialog the window shows, the engine's installation dialog, and the small window of a
// thread's governance refresh.
import { useEffect, useState } from "react";
import { Alert, Button, Dialog } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { lazyView } from "../floor/lazyView";
import { useStore } from "../state";
import { startBootstraps } from "./bootstrapController";
import { BringThreadsDialog } from "./BringThreadsDialog";
import { EngineInstallDialog } from "./EngineInstall";
import { governanceDialog, openGovernanceDialog, refreshGovernance, refreshing } from "./store";
import "./governance.css";

// The project's creation, the model, the level and the import come with their first opening.
const loadCreate = () => import("./CreateProject");
const NewProjectDialog = lazyView(() => loadCreate().then((m) => m.NewProjectDialog));
const FromRepositoryDialog = lazyView(() => loadCreate().then((m) => m.FromRepositoryDialog));
const ModelDialog = lazyView(() => import("./ModelDialog").then((m) => m.ModelDialog));
const SpecDepthDialog = lazyView(() => import("./SpecDepthDialog").then((m) => m.SpecDepthDialog));
const ImportDialog = lazyView(() => import("./ImportDialog").then((m) => m.ImportDialog));

// The outcome of each thread's latest refresh, kept while the window lives so a reopened window shows it.
const outcomes = new Map<string, { ok: boolean; text: string }>();

// Starts the thread's refresh flight unless one runs, and shows its window.
export function refreshFromMenu(threadId: string, name: string): void {
  const flight = refreshGovernance(threadId);
  if (flight) {
    outcomes.delete(threadId);
    flight.then(
      (r) =>
        outcomes.set(threadId, {
          ok: true,
          text: text(r.changed ? "pendingDevelopment.refreshedChanged" : "pendingDevelopment.refreshedUpToDate"),
        }),
      (e: unknown) => outcomes.set(threadId, { ok: false, text: errorText(e) }),
    );
  }
  openGovernanceDialog({ kind: "refresh", threadId, name });
}

function RefreshWindow({ threadId, name, onClose }: { threadId: string; name: string; onClose: () => void }) {
  const inFlight = useStore(refreshing).has(threadId);
  const [, redraw] = useState(0);
  // The outcome lands just after the flight's mark goes: draw once more when it does.
  useEffect(() => {
    if (!inFlight) queueMicrotask(() => redraw((n) => n + 1));
  }, [inFlight]);
  const outcome = outcomes.get(threadId);
  return (
    <Dialog
      title={text("governanceRefresh.title", { name })}
      onClose={onClose}
      footer={
        <>
          <Button disabled={inFlight} busy={inFlight} onClick={() => refreshFromMenu(threadId, name)}>
            {inFlight
              ? text("pendingDevelopment.refreshBlocked", { reason: text("pendingDevelopment.whyRefreshing") })
              : text("pendingDevelopment.refresh")}
          </Button>
          <Button onClick={onClose}>{text("common.close")}</Button>
        </>
      }
    >
      {inFlight && <p role="status">{text("governanceRefresh.inFlight")}</p>}
      {!inFlight && outcome && (
        <Alert tone={outcome.ok ? "info" : "error"} selectable>
          {outcome.text}
        </Alert>
      )}
    </Dialog>
  );
}

export function GovernanceDialogs() {
  useEffect(startBootstraps, []);
  const dialog = useStore(governanceDialog);
  const close = () => openGovernanceDialog(null);
  let view = null;
  if (dialog?.kind === "newProject")
    view = (
      <NewProjectDialog
        folder={dialog.folder}
        notAProject={dialog.notAProject}
        welcome={dialog.welcome}
        onClose={close}
      />
    );
  else if (dialog?.kind === "fromRepository") view = <FromRepositoryDialog welcome={dialog.welcome} onClose={close} />;
  else if (dialog?.kind === "model") view = <ModelDialog onClose={close} />;
  else if (dialog?.kind === "specDepth") view = <SpecDepthDialog dir={dialog.dir} onClose={close} />;
  else if (dialog?.kind === "import") view = <ImportDialog root={dialog.root} onClose={close} />;
  else if (dialog?.kind === "bringIn")
    view = <BringThreadsDialog project={dialog.project} threads={dialog.threads} onClose={close} />;
  else if (dialog?.kind === "refresh")
    view = <RefreshWindow key={dialog.threadId} threadId={dialog.threadId} name={dialog.name} onClose={close} />;
  return (
    <>
      {view}
      <EngineInstallDialog />
    </>
  );
}
