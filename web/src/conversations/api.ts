// A thread's latest conversation with a thread of another project, and the events that say one was
// opened or changed; the MCP servers of the two threads write it.
import { invoke, subscribe, type UnlistenFn } from "../ipc";

export interface ConversationParty {
  threadId: string;
  name?: string;
  project: string;
}

interface ConversationMessage {
  number: number;
  by: string;
  text: string;
  at: string;
}

export interface Conversation {
  subject: string;
  state: "open" | "closed";
  openedBy: ConversationParty;
  with: ConversationParty;
  messages: ConversationMessage[];
  closedAt?: string;
  closedBy?: string;
  agreement?: string;
}

export const conversationLatest = (threadId: string) =>
  invoke<Conversation | null>("conversation_latest", { threadId });

export const onConversationOpened = (handler: (threadIds: string[]) => void): UnlistenFn =>
  subscribe<{ threadIds: string[] }>("conversation_opened", (r) => handler(r.payload?.threadIds ?? []));
export const onConversationsChanged = (handler: (threadIds: string[]) => void): UnlistenFn =>
  subscribe<{ threadIds: string[] }>("conversations_changed", (r) => handler(r.payload?.threadIds ?? []));
