// Restarting a thread's session with a chosen agent, and stopping it.
import { useEffect, useId, useState } from "react";
import { Alert, Button, Dialog, Field, Select } from "../components";
import { text } from "../i18n";
import { reloadProfiles, profilesState } from "../profiles/store";
import { useStore } from "../state";
import { threadsState } from "../threads/store";
import { hasSession, restartSession, stopSession } from "./control";

export function RestartDialog({ id, onClose }: { id: string; onClose: () => void }) {
  const { list, error } = useStore(profilesState);
  const thread = useStore(threadsState).list.find((t) => t.id === id);
  const [profileId, setProfileId] = useState(thread?.agentProfileId ?? "");
  const fieldId = useId();
  useEffect(() => void reloadProfiles(), []);
  useEffect(() => {
    if (profileId === "" && list.length > 0) setProfileId(list[0].id);
  }, [list, profileId]);
  const live = hasSession(id);
  // A profile that resumes nothing starts the agent afresh.
  const resumes = list.find((p) => p.id === profileId)?.resume?.kind !== "none";
  return (
    <Dialog
      title={text("session.restartTitle")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button
            variant="primary"
            disabled={profileId === ""}
            data-tooltip={text("session.restartConfirm")}
            onClick={() => {
              onClose();
              void restartSession(id, profileId);
            }}
          >
            {text("session.restartAction")}
          </Button>
        </>
      }
    >
      {error && (
        <Alert tone="error" selectable>
          {text("session.profilesUnreadable", { reason: error })}
        </Alert>
      )}
      <Field label={text("session.restartAgent")} htmlFor={fieldId}>
        <Select id={fieldId} value={profileId} onChange={(e) => setProfileId(e.target.value)}>
          {list.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
        </Select>
      </Field>
      {live && <p>{text("session.restartAgentEnded")}</p>}
      <p>{text("session.restartWorktreeStays")}</p>
      {resumes && <Alert tone="warning">{text("session.restartContinues")}</Alert>}
    </Dialog>
  );
}

export function StopDialog({ id, onClose }: { id: string; onClose: () => void }) {
  // A thread without a session is stopped at once.
  const live = hasSession(id);
  useEffect(() => {
    if (!live) {
      void stopSession(id);
      onClose();
    }
  }, [live, id, onClose]);
  if (!live) return null;
  return (
    <Dialog
      title={text("session.stopTitle")}
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>{text("common.cancel")}</Button>
          <Button
            variant="destructive"
            data-tooltip={text("session.stopConfirm")}
            onClick={() => {
              onClose();
              void stopSession(id);
            }}
          >
            {text("session.stopAction")}
          </Button>
        </>
      }
    >
      <p>{text("session.stopAgentEnded")}</p>
      <p>{text("session.stopWorktreeStays")}</p>
    </Dialog>
  );
}
