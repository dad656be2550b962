// The pure parts of the conversations tab: how a party is written, which party is the other one,
// and the note on whether the other party sees new messages on its own.
import { text } from "../i18n";
import type { DeliveryView } from "../tasks/api";
import type { Conversation, ConversationParty } from "./api";

function lastFolder(project: string): string {
  const parts = project.split(/[\\/]+/).filter(Boolean);
  return parts.length > 0 ? parts[parts.length - 1] : project;
}

export function partyText(party: ConversationParty): string {
  const folder = lastFolder(party.project);
  return party.name ? text("conversations.party", { name: party.name, folder }) : folder;
}

export function otherParty(conversation: Conversation, threadId: string): ConversationParty {
  return conversation.openedBy.threadId === threadId ? conversation.with : conversation.openedBy;
}

// Who wrote a message or closed the conversation.
export function whoText(conversation: Conversation, threadId: string, by: string): string {
  if (by === threadId) return text("conversations.thisThread");
  const other = otherParty(conversation, threadId);
  return by === other.threadId ? partyText(other) : by;
}

// Only for an open conversation and a delivery state that could be read.
export function deliveryNote(
  conversation: Conversation,
  threadId: string,
  delivery: DeliveryView | null,
): string | null {
  if (conversation.state !== "open" || !delivery) return null;
  const other = otherParty(conversation, threadId);
  const name = partyText(other);
  if (!delivery.enabled) return text("conversations.delivery.off", { name });
  const theirs = delivery.threads.find((t) => t.threadId === other.threadId);
  if (!theirs?.listening) return text("conversations.delivery.notListening", { name });
  if (theirs.halted) return text("conversations.delivery.halted", { name });
  return null;
}

export function shortTime(at: string): string {
  const d = new Date(at);
  if (Number.isNaN(d.getTime())) return at;
  const p = (n: number) => String(n).padStart(2, "0");
  return `${p(d.getHours())}:${p(d.getMinutes())}`;
}
