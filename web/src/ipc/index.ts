// The page side of the shell: command calls, channels, events and window messages, all over one
// transport. No other page code calls fetch on /__ipc.

export { currentLabel, setIpcContext, type IpcContext } from "./context";
export { Channel } from "./channel";
export {
  listen,
  listenHere,
  subscribe,
  closeEventStream,
  endEventStreamForGood,
  ensureEventStream,
  connectionNow,
  onConnection,
  type Connection,
  type EventHandler,
  type EventRecord,
  type UnlistenFn,
} from "./events";
export {
  invoke,
  invokeDone,
  callTogether,
  startFirstCalls,
  invokeWithChannel,
  emit,
  emitTo,
  broadcast,
  send,
  type Args,
  type InvokeOptions,
} from "./invoke";
export {
  errorText,
  errorKind,
  errorData,
  leftBehind,
  isAppError,
  logFailure,
  setErrorCatalog,
  type AppError,
  type ErrorCatalog,
} from "./errors";
export { nextTask } from "./nextTask";
export {
  loadShellAbilities,
  onShellAbilities,
  shellAbilitiesKnown,
  shellAbilitiesNow,
  type ShellAbilities,
} from "./abilities";
export { requestIdGenerator } from "./requestId";
export { WindowMessage, SETTINGS_PREFIX, settingsLabelOf, settingsParentOf, requestLastPage } from "./windowMessages";
export { onFileDrop } from "./fileDrop";
