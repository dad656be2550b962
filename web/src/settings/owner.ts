// The side of a workbench window that owns a settings window: it sends its actions over, runs those
// the settings window asks for, and remembers the last page shown there.
import { listActions, onActionsChanged, runAction } from "../floor/actions";
import { settingsLabelOf } from "../ipc";
import { ownerMessages } from "./api";

const ACTIONS_DELAY_MS = 100;

export function startSettingsOwner(label: string, openPage: (page: string) => void): () => void {
  const target = settingsLabelOf(label);
  let lastPage: string | null = null;
  // Whether a settings window asked for the actions and was there at the last sending: changes are
  // sent to it only then, so a window without one sends nothing.
  let listening = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  let lastSent = "";
  const sendActions = (always: boolean) => {
    const actions = listActions().map((a) => ({ id: a.id, title: a.title, ...(a.when ? { when: a.when } : {}) }));
    const key = JSON.stringify(actions);
    // The registry also tells of changes that leave the list as it was (what enables an action).
    if (!always && key === lastSent) return;
    lastSent = key;
    void ownerMessages.sendActions(target, actions).then((sent) => {
      listening = sent;
    });
  };
  // A change is sent at most 100 ms after it, and changes in between go with it.
  const soon = () => {
    if (!listening || timer !== undefined) return;
    timer = setTimeout(() => {
      timer = undefined;
      sendActions(false);
    }, ACTIONS_DELAY_MS);
  };
  const stops = [
    ownerMessages.onRequestActions(() => sendActions(true)),
    ownerMessages.onRequestLastPage(() => ownerMessages.sendLastPage(target, lastPage)),
    ownerMessages.onPageSeen((page) => {
      lastPage = page;
    }),
    ownerMessages.onExec((id, arg) => {
      if (id === "file.settings" && typeof arg === "string" && arg !== "") openPage(arg);
      else runAction(id, "menu");
    }),
    onActionsChanged(soon),
  ];
  return () => {
    clearTimeout(timer);
    for (const stop of stops) stop();
  };
}
