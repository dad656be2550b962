// The page side of the shell: command calls, channels, events, window messages and usage events, all
// over one transport. No other page code calls fetch on /__ipc.

import { invoke } from "./invoke";
import { UsageQueue } from "./usage";

export { currentLabel, setIpcContext, type IpcContext } from "./context";
export { Channel } from "./channel";
export {
  listen,
  listenHere,
  subscribe,
  closeEventStream,
  ensureEventStream,
  type EventHandler,
  type EventRecord,
  type UnlistenFn,
} from "./events";
export { invoke, invokeWithChannel, emit, emitTo, broadcast, send, type Args } from "./invoke";
export {
  errorText,
  errorKind,
  errorData,
  leftBehind,
  isAppError,
  setErrorCatalog,
  type AppError,
  type ErrorCatalog,
} from "./errors";
export { requestIdGenerator } from "./requestId";
export {
  WindowMessage,
  SETTINGS_PREFIX,
  settingsLabelOf,
  settingsParentOf,
  requestLastPage,
} from "./windowMessages";
export type { UsageEvent } from "./usage";

const usageQueue = new UsageQueue((events) => invoke("usage_emit", { events }));

// Queues one usage event (dropped unless a plugin listens for usage).
export function usage(kind: string, fields: Record<string, unknown> = {}): void {
  usageQueue.add(kind, fields);
}

// Follows the plugin host's "usageListening" message.
export function setUsageListening(on: boolean): void {
  usageQueue.setListening(on);
}
