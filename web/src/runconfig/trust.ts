// A build or a run refused because the folder is not trusted: the window asks "Trust this folder?"
// and, once trusted, starts it again; declined, the refusal stands.
import { invokeAction } from "../floor/actions";
import { errorKind } from "../ipc";

export async function startOnceTrusted<T>(start: () => Promise<T>): Promise<T> {
  try {
    return await start();
  } catch (e) {
    if (errorKind(e) !== "folderNotTrusted") throw e;
    const asked = invokeAction("project.trustFolder", { via: "user" });
    if (!asked.ran || (await asked.result) !== true) throw e;
    return start();
  }
}
