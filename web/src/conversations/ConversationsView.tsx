// A thread's conversations tab: the latest conversation the thread takes part in, read again whenever
// an event names the thread; only the answer of the latest read is used.
import { useEffect, useLayoutEffect, useRef } from "react";
import { Alert, Badge, Empty } from "../components";
import { useLoad } from "../floor/useLoad";
import { logged } from "../floor/notifications";
import { text } from "../i18n";
import { deliveryStateLoad, onDeliveryChanged, type DeliveryView } from "../tasks/api";
import { conversationLatest, onConversationOpened, onConversationsChanged, type Conversation } from "./api";
import { deliveryNote, otherParty, partyText, shortTime, whoText } from "./view";
import "./conversations.css";

type Read =
  { kind: "reading" } | { kind: "failed"; detail: string } | { kind: "read"; conversation: Conversation | null };

function useLatestConversation(threadId: string): Read {
  const { data, error, loading, reload } = useLoad(() => conversationLatest(threadId), [threadId]);
  useEffect(() => {
    const named = (ids: string[]) => ids.includes(threadId) && reload();
    const stops = [onConversationsChanged(named), onConversationOpened(named)];
    return () => stops.forEach((stop) => stop());
  }, [threadId, reload]);
  if (error !== null) return { kind: "failed", detail: error };
  if (loading && data === undefined) return { kind: "reading" };
  return { kind: "read", conversation: data ?? null };
}

function useDeliveryState(): DeliveryView | null {
  const { data, reload } = useLoad(
    () => deliveryStateLoad().catch(logged("the delivery state could not be read", null)),
    [],
  );
  useEffect(() => onDeliveryChanged(reload), [reload]);
  return data ?? null;
}

export function ConversationsView({ threadId }: { threadId: string }) {
  const read = useLatestConversation(threadId);
  const delivery = useDeliveryState();
  const list = useRef<HTMLOListElement>(null);
  const atEnd = useRef(true);
  const count = read.kind === "read" ? (read.conversation?.messages.length ?? 0) : 0;
  // Follows new messages only while the user was at the end.
  useLayoutEffect(() => {
    const el = list.current;
    if (el && atEnd.current) el.scrollTop = el.scrollHeight;
  }, [count]);

  if (read.kind === "reading") return null;
  if (read.kind === "failed")
    return (
      <Alert tone="error" selectable>
        {text("conversations.unreadable", { detail: read.detail })}
      </Alert>
    );
  const c = read.conversation;
  if (!c) return <Empty panel>{text("conversations.empty")}</Empty>;
  const other = otherParty(c, threadId);
  const note = deliveryNote(c, threadId, delivery);
  const messages = [...c.messages].sort((a, b) => a.number - b.number);
  return (
    <section className="conversation-view" aria-label={c.subject}>
      <header className="conversation-head">
        <h3 className="tk-h3">{c.subject}</h3>
        <Badge>{text(c.state === "open" ? "conversations.open" : "conversations.closed")}</Badge>
        <span className="conversation-with" data-tooltip={other.project}>
          {text("conversations.with", { who: partyText(other) })}
        </span>
      </header>
      {note && <Alert tone="info">{note}</Alert>}
      <ol
        className="conversation-messages"
        aria-label={text("conversations.messages")}
        ref={list}
        onScroll={(e) => {
          const el = e.currentTarget;
          atEnd.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 4;
        }}
      >
        {messages.map((m) => (
          <li key={m.number} className="conversation-message">
            <div className="conversation-message-head">
              <strong>{whoText(c, threadId, m.by)}</strong>
              <span className="conversation-time" data-tooltip={m.at}>
                {shortTime(m.at)}
              </span>
            </div>
            <pre className="conversation-text">{m.text}</pre>
          </li>
        ))}
      </ol>
      {c.state === "closed" && (
        <footer className="conversation-closed">
          <p>
            {text("conversations.closedBy", { who: c.closedBy ? whoText(c, threadId, c.closedBy) : partyText(other) })}
            {c.closedAt && (
              <span className="conversation-time" data-tooltip={c.closedAt}>
                {" "}
                {shortTime(c.closedAt)}
              </span>
            )}
          </p>
          <pre className="conversation-text">{c.agreement ?? text("conversations.noAgreement")}</pre>
        </footer>
      )}
    </section>
  );
}
