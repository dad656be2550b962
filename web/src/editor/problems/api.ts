// The back end's answers the problems over file references use, and the inspections list a settings
// window of its own asks its owner window for.
import { invoke, listenHere, send, WindowMessage, type UnlistenFn } from "../../ipc";

// Whether a reference written in the file at `from` names a file of the thread.
export const fsResolveReference = (threadId: string, from: string, value: string) =>
  invoke<{ found: boolean }>("fs_resolve_reference", { threadId, from, value });

// Follows the owner's answers, asking once the listener is live.
export const followInspectionsOf = (owner: string, handler: (payload: unknown) => void): UnlistenFn =>
  listenHere(
    WindowMessage.inspections,
    (r) => handler(r.payload),
    () => send(owner, WindowMessage.requestInspections),
  );
