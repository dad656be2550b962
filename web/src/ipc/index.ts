// The page side of the shell: command calls, channels, events and window messages, all over one
// transport. No other page code calls fetch on /__ipc.

export { currentLabel, /** @testOnly */ setIpcContext } from "./context";
export { Channel } from "./channel";
export {
  /** @testOnly */ listen,
  listenHere,
  subscribe,
  /** @testOnly */ closeEventStream,
  endEventStreamForGood,
  ensureEventStream,
  connectionNow,
  onConnection,
  onStreamReopened,
  type Connection,
  /** @testOnly */ type EventRecord,
  type UnlistenFn,
} from "./events";
export {
  invoke,
  invokeDone,
  callTogether,
  startFirstCalls,
  invokeWithChannel,
  /** @testOnly */ emit,
  emitTo,
  broadcast,
  send,
  type Args,
} from "./invoke";
export { errorText, errorKind, errorData, leftBehind, isAppError, logFailure } from "./errors";
export { nextTask } from "./nextTask";
export { loadShellAbilities, shellAbilitiesKnown, shellAbilitiesNow } from "./abilities";
export { requestIdGenerator } from "./requestId";
export { pageKey } from "./pageKey";
export { WindowMessage, settingsLabelOf, settingsParentOf, requestLastPage } from "./windowMessages";
export { onFileDrop } from "./fileDrop";
export { channelTextBytes } from "./frames";
