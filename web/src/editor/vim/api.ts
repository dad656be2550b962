// The settings window's word to Vim emulation.
import { subscribe, WindowMessage } from "../../ipc";

// The settings window put stored settings back (an import): the Vim keys are read again.
export function onStorageRestored(handler: () => void): () => void {
  return subscribe(WindowMessage.storageRestored, () => handler());
}
