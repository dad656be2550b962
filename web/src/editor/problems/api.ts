// The back end's answers the problems over file references use.
import { invoke } from "../../ipc";

// Whether a reference written in the file at `from` names a file of the thread.
export const fsResolveReference = (threadId: string, from: string, value: string) =>
  invoke<{ found: boolean }>("fs_resolve_reference", { threadId, from, value });
