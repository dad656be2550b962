// Running a Git operation from any view: the Git console, the notification, the refresh afterwards,
// and the request numbers a long operation is cancelled by.
import { dropped } from "../floor/drops";
import { errorKind, errorText } from "../ipc";
import { logFailure, notifyWindow } from "../floor/notifications";
import { ownerNow } from "../floor/viewScope";
import { text } from "../i18n";
import { prepareOperation, refreshVcs } from "./refresh";
import { editorCancel } from "./api";
import { consoleLine } from "./console/lines";
import { lockRemovalsAsked, offerLockRemoval } from "./indexLock";

export {
  /** @testOnly */ appendConsoleLines,
  clearConsole,
  /** @testOnly */ CONSOLE_LIMIT,
  consoleLine,
  vcsConsole,
  type ConsoleLine,
} from "./console/lines";

export { nextRequest } from "../floor/requests";

export async function cancelRequest(request: number): Promise<void> {
  try {
    await editorCancel(request);
  } catch (error) {
    // The operation may have ended already.
    logFailure("the operation could not be cancelled", error);
  }
}

export function isCancelled(error: unknown): boolean {
  return errorKind(error) === "editorCancelled";
}

interface OperationOptions {
  // Shown as an "info" line and notified on success.
  success?: string;
  // The caller shows the failure itself; it is still written to the console.
  handlesFailure?: boolean;
  quiet?: boolean;
  noRefresh?: boolean;
  // The kind of operation and its target, when the title names more (the branch merged): the outcome
  // replaces the earlier outcome under the same key, whatever that one's title said.
  key?: string;
}

type OperationResult<T> = { ok: true; value: T } | { ok: false; error: unknown; cancelled: boolean };

export async function runOperation<T>(
  title: string,
  run: () => Promise<T>,
  options: OperationOptions = {},
): Promise<OperationResult<T>> {
  const removals = lockRemovalsAsked();
  // Its outcome is about the thread it was started for; the failure takes the success's place.
  const about = ownerNow();
  const key = options.key ?? `vcs.outcome:${title}`;
  await prepareOperation();
  consoleLine("cmd", title);
  let result: OperationResult<T>;
  try {
    const value = await run();
    if (options.success) {
      consoleLine("info", options.success);
      if (!options.quiet) notifyWindow({ key, about, level: "info", title: options.success });
    }
    result = { ok: true, value };
  } catch (error) {
    const cancelled = isCancelled(error);
    const message = cancelled ? text("vcs.operation.cancelled") : errorText(error);
    consoleLine(cancelled ? "info" : "err", message);
    if (!cancelled && !options.handlesFailure && !options.quiet) {
      notifyWindow({ key, about, level: "error", title: text("vcs.failed", { title }), body: message });
    }
    // A lock left by a crash: offered for removal, and the operation runs again once it has gone.
    if (!cancelled) offerLockRemoval(message, () => void runOperation(title, run, options), removals);
    result = { ok: false, error, cancelled };
  }
  if (!options.noRefresh) await refreshVcs().catch(dropped("the refresh after an operation"));
  return result;
}
