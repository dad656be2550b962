// The back-end call of Vim emulation: the vimrc and the files it sources, read below home.
import { invoke, subscribe, WindowMessage } from "../../ipc";

// A text file below the home folder ("~/…" or a full path inside it); null when there is none.
export function homeFileRead(path: string): Promise<string | null> {
  return invoke("editor_home_read", { path });
}

// The settings window put stored settings back (an import): the Vim keys are read again.
export function onStorageRestored(handler: () => void): () => void {
  return subscribe(WindowMessage.storageRestored, () => handler());
}
