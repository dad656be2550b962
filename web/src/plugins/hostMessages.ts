// The plugin host's messages to this window: one subscription per page, each message handed to the
// listeners of its type. Without the subscription the page runs without host messages.
import { subscribePluginHost, type PluginHostMessage } from "./api";

type Listener = (message: PluginHostMessage) => void;

const listeners = new Map<string, Set<Listener>>();
let subscribed: Promise<void> | null = null;

function dispatch(message: PluginHostMessage): void {
  for (const listener of [...(listeners.get(message?.type) ?? [])]) {
    try {
      listener(message);
    } catch (e) {
      console.error("[tarnwick] plugin host message handler failed:", e);
    }
  }
}

export function onPluginHostMessage(type: string, listener: Listener): () => void {
  let set = listeners.get(type);
  if (!set) listeners.set(type, (set = new Set()));
  set.add(listener);
  return () => set.delete(listener);
}

// Subscribes once; a refused subscription may be asked for again.
export function startPluginHostMessages(subscribe = subscribePluginHost): Promise<void> {
  subscribed ??= subscribe(dispatch).catch(() => {
    subscribed = null;
  });
  return subscribed;
}
