// The inspections list a settings window of its own asks its owner window for.
import { listenHere, send, WindowMessage, type UnlistenFn } from "../../ipc";

// Follows the owner's answers, asking once the listener is live.
export const followInspectionsOf = (owner: string, handler: (payload: unknown) => void): UnlistenFn =>
  listenHere(
    WindowMessage.inspections,
    (r) => handler(r.payload),
    () => send(owner, WindowMessage.requestInspections),
  );
