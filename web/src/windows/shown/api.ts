// The loopback shell's word on this page's windows: the windows a command made or focused for it to
// show, and the notice that its own window closed.
import { invoke, subscribe, type UnlistenFn } from "../../ipc";

export const windowsToShow = () => invoke<unknown>("__windows_to_show");

export function onWindowClosed(handler: (target: string | undefined) => void): UnlistenFn {
  return subscribe("tarnwick://window-closed", (record) => handler(record.target));
}
