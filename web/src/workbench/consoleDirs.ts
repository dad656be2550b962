// The folder each thread's consoles start in ("" when it has none), asked once per thread, and the
// console opened there.
import { invokeAction, type Invocation } from "../floor/actions";
import { orAbsent } from "../floor/drops";
import { termStartDir } from "../sessions/api";
import { Store } from "../state";

export const consoleDirs = new Store<Readonly<Record<string, string>>>({});
const consoleAsks = new Map<string, Promise<string>>();

export function consoleDir(threadId: string): Promise<string> {
  let ask = consoleAsks.get(threadId);
  if (!ask) {
    ask = termStartDir(threadId).catch(orAbsent(""));
    consoleAsks.set(threadId, ask);
    void ask.then((dir) => consoleDirs.update((all) => ({ ...all, [threadId]: dir })));
  }
  return ask;
}

export function openConsole(folder: string): void {
  void invokeAction("terminal.openAt", { via: "context", argument: folder } as Invocation);
}
