// The two dialogs of a project's residence: moving it to the coordination server (the form, then the
// progress of the governance root it works on) and moving it back to the forge.
import { useId, useState } from "react";
import { Alert, Button, Confirm, Dialog, Field, Input } from "../components";
import { useRead } from "../floor/useLoad";
import { text, useCurrentLanguage } from "../i18n";
import { errorText } from "../ipc";
import { projectTopologySet, type Topology } from "../projects/api";
import { projectById } from "../projects/store";
import { preferencesLoad } from "../settings/api";
import { useStore } from "../state";
import { MoveProgress } from "./MoveProgress";
import { moveDialog, readTopology, startMove, topologies } from "./store";
import "./stellwort.css";

const WRITES = ["tokens", "github", "server", "job", "preferences", "topology"] as const;

function MoveDialog({ projectId, onClose }: { projectId: string; onClose: () => void }) {
  const project = projectById(projectId)?.name ?? projectId;
  const [url, setUrl] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [root, setRoot] = useState<string | null>(null);
  const fieldId = useId();

  // The preferences' address until the user types one.
  useRead(
    () => preferencesLoad(),
    (p) => setUrl((u) => u ?? (typeof p.stellwortUrl === "string" ? p.stellwortUrl : "")),
    () => setUrl((u) => u ?? ""),
    [],
  );

  const address = url ?? "";
  const move = async () => {
    setBusy(true);
    setFailure(null);
    try {
      const started = await startMove(projectId, address.trim());
      setRoot(started.root);
    } catch (e) {
      setFailure(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  const close = () => {
    onClose();
    readTopology(projectId);
  };

  return (
    <Dialog
      id="stellwort.move"
      resizable
      title={text("stellwortMove.title")}
      onClose={close}
      footer={
        root ? (
          <Button onClick={close}>{text("common.close")}</Button>
        ) : (
          <>
            <Button onClick={close}>{text("common.cancel")}</Button>
            <Button
              variant="primary"
              busy={busy}
              disabled={busy || url === null || address.trim() === ""}
              onClick={() => void move()}
            >
              {text("stellwortMove.confirm")}
            </Button>
          </>
        )
      }
    >
      {root ? (
        <MoveProgress root={root} project={project} />
      ) : (
        <div className="stellwort-form">
          <p>{text("stellwortMove.intro", { project })}</p>
          <Field label={text("stellwortMove.serverUrl")} htmlFor={fieldId}>
            <Input id={fieldId} value={address} spellCheck={false} onChange={(e) => setUrl(e.target.value)} />
          </Field>
          <p>{text("stellwortMove.fetch")}</p>
          <p>{text("stellwortMove.identityLater")}</p>
          <p>{text("stellwortMove.writesIntro")}</p>
          <ul className="stellwort-writes">
            {WRITES.map((w) => (
              <li key={w}>{text(`stellwortMove.writes.${w}`)}</li>
            ))}
          </ul>
          {failure && (
            <Alert tone="error" selectable>
              {failure}
            </Alert>
          )}
        </div>
      )}
    </Dialog>
  );
}

function BackToForgeDialog({
  projectId,
  topology,
  onClose,
}: {
  projectId: string;
  topology: Topology;
  onClose: () => void;
}) {
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const confirm = async () => {
    setBusy(true);
    setFailure(null);
    try {
      await projectTopologySet(projectId, "github");
      readTopology(projectId);
      onClose();
    } catch (e) {
      setFailure(errorText(e));
      setBusy(false);
    }
  };
  return (
    <Confirm
      title={text("stellwortMove.backTitle")}
      message={
        <>
          <p>{text("stellwortMove.backWillEdit")}</p>
          <p>
            <code>{topology.path}</code>
          </p>
          <p>
            {text("topology.from")} {text("topology.stellwort")} {text("topology.to")} {text("topology.github")}
          </p>
          <p>{text("stellwortMove.backNothingElse")}</p>
          <p>{text("topology.notCommitted")}</p>
          {failure && (
            <Alert tone="error" selectable>
              {failure}
            </Alert>
          )}
        </>
      }
      confirmLabel={text("topology.confirm")}
      busy={busy}
      disabled={busy}
      onCancel={onClose}
      onConfirm={() => void confirm()}
    />
  );
}

// The window's one residence dialog, opened from a project's menu.
export function MoveDialogs() {
  useCurrentLanguage();
  const open = useStore(moveDialog);
  const topology = useStore(topologies)[open?.projectId ?? ""];
  if (!open) return null;
  const close = () => moveDialog.set(null);
  if (open.kind === "move") return <MoveDialog key={open.projectId} projectId={open.projectId} onClose={close} />;
  if (!topology) return null;
  return <BackToForgeDialog projectId={open.projectId} topology={topology} onClose={close} />;
}
