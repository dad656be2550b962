// The view record's window message: a window that changes its view tells every other window.
import { broadcast, subscribe, WindowMessage, type UnlistenFn } from "../ipc";

export function announceView(view: unknown): void {
  broadcast(WindowMessage.viewChanged, view);
}

export function onViewAnnounced(handler: (payload: unknown) => void): UnlistenFn {
  return subscribe<unknown>(WindowMessage.viewChanged, (record) => handler(record.payload));
}
