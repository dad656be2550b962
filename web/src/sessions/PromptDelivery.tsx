// Sending a thread's prompt (always asked first) and the band of deliveries the back end held.
import { useState } from "react";
import { Alert, Button, Confirm } from "../components";
import { showMessage } from "../floor/notifications";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { Store, useStore } from "../state";
import { openThreadDialog } from "../threads/dialogs";
import type { ThreadRecord } from "../threads/rail";
import { setActiveThread } from "../threads/store";
import { clearHeld, heldSeconds, heldState, sendHeldHandoff, sendThreadPrompt, type HeldItem } from "./delivery";
import { promptBlocked, sessionMarks } from "./marks";
import { showSessionTab } from "../floor/stageTabs";

// Threads whose prompt is being sent; the rail and the band disable their actions meanwhile.
export const promptSending = new Store<ReadonlySet<string>>(new Set());

function markSending(threadId: string, on: boolean): void {
  promptSending.update((s) => {
    const next = new Set(s);
    if (on) next.add(threadId);
    else next.delete(threadId);
    return next;
  });
}

export function SendPromptDialog({
  thread,
  developmentName,
  onClose,
}: {
  thread: ThreadRecord;
  developmentName?: string;
  onClose: () => void;
}) {
  useStore(sessionMarks);
  const [busy, setBusy] = useState(false);
  const blocked = promptBlocked(thread.id);
  const governance = (thread.roots ?? []).find((r) => r.role === "governance");
  const confirm = async () => {
    setBusy(true);
    markSending(thread.id, true);
    try {
      const sent = await sendThreadPrompt({
        id: thread.id,
        name: thread.name,
        description: thread.description,
        role: thread.role,
        developmentName,
        governanceRoot: governance ? governance.worktree || governance.repo : undefined,
      });
      if (sent) {
        setActiveThread(thread.id);
        showSessionTab(thread.id);
      }
    } catch (e) {
      showMessage(errorText(e));
    } finally {
      markSending(thread.id, false);
      setBusy(false);
      onClose();
    }
  };
  return (
    <Confirm
      title={text("delivery.sendTitle", { name: thread.name })}
      message={
        <>
          <p>{text("delivery.sendBody", { name: thread.name })}</p>
          {blocked && <Alert tone="warning">{blocked}</Alert>}
        </>
      }
      cancelLabel={text("delivery.cancel")}
      confirmLabel={text("deliveryHeld.sendPrompt")}
      disabled={blocked !== null || busy}
      busy={busy}
      onCancel={onClose}
      onConfirm={() => void confirm()}
    />
  );
}

function causeText(item: HeldItem): string {
  if (item.cause === "timeout") return text("deliveryHeld.cause.timeout", { seconds: heldSeconds(item.elapsedMs) });
  if (item.cause === "exited")
    return item.detail[0] !== undefined && item.detail[0] !== ""
      ? text("deliveryHeld.cause.exited", { code: item.detail[0] })
      : text("deliveryHeld.cause.exitedNoCode");
  if (item.cause === "dialog") return text("deliveryHeld.cause.dialog");
  return item.cause;
}

function pathLabel(via: string): string {
  if (via === "thread_prompt") return text("deliveryHeld.path.threadPrompt");
  if (via === "automatic") return text("deliveryHeld.path.registerTasks");
  if (via === "handoff") return text("deliveryHeld.path.handoff");
  return via;
}

function HeldRow({ threadId, item }: { threadId: string; item: HeldItem }) {
  const sending = useStore(promptSending);
  const [busy, setBusy] = useState(false);
  const handoff = async () => {
    setBusy(true);
    try {
      await sendHeldHandoff(threadId);
    } catch (e) {
      showMessage(errorText(e));
    } finally {
      setBusy(false);
    }
  };
  return (
    <li className="held-row">
      <div>
        <strong>{pathLabel(item.via)}</strong> · {causeText(item)}
      </div>
      {item.cause === "dialog" && item.detail.length > 0 && <pre className="held-detail">{item.detail.join("\n")}</pre>}
      {item.via === "thread_prompt" && (
        <Button
          size="sm"
          disabled={sending.has(threadId)}
          onClick={() => openThreadDialog({ kind: "sendPrompt", id: threadId })}
        >
          {text("deliveryHeld.sendPrompt")}
        </Button>
      )}
      {item.via === "handoff" && (
        <Button size="sm" busy={busy} disabled={busy} onClick={() => void handoff()}>
          {text("deliveryHeld.sendHandoff")}
        </Button>
      )}
      {item.via === "automatic" && <span className="held-note">{text("deliveryHeld.registerRetries")}</span>}
    </li>
  );
}

export function HeldBand({ threadId }: { threadId: string }) {
  const held = useStore(heldState)[threadId];
  if (!held || held.length === 0) return null;
  return (
    <section className="held-band" aria-label={text("deliveryHeld.region")}>
      <Alert tone="warning">
        <div className="held-head">
          <strong>{text("deliveryHeld.region")}</strong>
          <Button size="sm" variant="ghost" onClick={() => clearHeld(threadId)}>
            {text("deliveryHeld.close")}
          </Button>
        </div>
        <ul className="held-list">
          {held.map((h) => (
            <HeldRow key={h.via} threadId={threadId} item={h} />
          ))}
        </ul>
      </Alert>
    </section>
  );
}
