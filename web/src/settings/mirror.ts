// A settings window's copy of its owner's actions: the list as the owner last sent it (the Keymap
// page lists these), and proxies that run in the owner those this window does not have itself.
import { actionById, registerAction } from "../floor/actions";
import { Store } from "../state";
import { ownerMessages, type MirroredAction } from "./api";

// Null outside a settings window: there the window's own registry is the owner's.
export const ownerActions = new Store<readonly MirroredAction[] | null>(null);

export function mirrorActions(owner: string): () => void {
  let proxies: (() => void)[] = [];
  // Nothing is listed until the owner answers, rather than this window's own actions.
  ownerActions.set([]);
  const off = ownerMessages.onActions((actions: MirroredAction[]) => {
    ownerActions.set(actions);
    for (const drop of proxies) drop();
    proxies = actions
      .filter((a) => !actionById(a.id))
      .map((a) => registerAction({ id: a.id, title: a.title, run: () => ownerMessages.exec(owner, a.id, null) }));
  });
  ownerMessages.requestActions(owner);
  return () => {
    off();
    for (const drop of proxies) drop();
    ownerActions.set(null);
  };
}
