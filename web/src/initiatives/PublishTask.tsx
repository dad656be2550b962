// A local task's way to the coordination server: its publish action, and the mark of one published
// but not confirmed.
import { useState } from "react";
import { Badge, Button, Confirm } from "../components";
import { text } from "../i18n";
import { useStore } from "../state";
import type { TaskRecord } from "../tasks/api";
import { initiativePublish } from "./api";
import { failureText } from "./refusals";
import { publishTitle } from "./residents";
import { publishReady, putFirst } from "./store";

// A local task's publish action. The local list is read again either way (`onDone`); a failure's
// text goes to `onFailure`.
export function PublishTaskAction({
  task,
  onDone,
  onFailure,
}: {
  task: TaskRecord;
  onDone: () => void;
  // The failure's text, or null when a new publish starts.
  onFailure: (message: string | null) => void;
}) {
  const ready = useStore(publishReady);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const publish = async () => {
    setAsking(false);
    setBusy(true);
    onFailure(null);
    try {
      putFirst((await initiativePublish(task.id)).initiative);
    } catch (e) {
      onFailure(failureText(e));
    } finally {
      setBusy(false);
      onDone();
    }
  };
  return (
    <>
      <Button
        size="sm"
        variant="ghost"
        aria-label={text("resident.publishOf", { task: task.text })}
        data-tooltip={ready ? undefined : text("resident.publishNeedsStellwort")}
        disabled={!ready || busy}
        busy={busy}
        onClick={() => setAsking(true)}
      >
        {text("resident.publish")}
      </Button>
      {asking && (
        <Confirm
          title={text("resident.publishTitle")}
          message={text("resident.publishConfirm", { title: publishTitle(task.text) })}
          confirmLabel={text("resident.publishAction")}
          onCancel={() => setAsking(false)}
          onConfirm={() => void publish()}
        />
      )}
    </>
  );
}

// The mark of a local task that was published but not confirmed.
export function PendingPublishBadge() {
  return (
    <span data-tooltip={text("resident.pendingPublishHint")}>
      <Badge tone="warn">{text("resident.pendingPublish")}</Badge>
    </span>
  );
}
