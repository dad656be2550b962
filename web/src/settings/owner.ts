// The side of a workbench window that owns a settings window: it sends its actions over, runs those
// the settings window asks for, and remembers the last page shown there.
import { listActions, onActionsChanged, runAction } from "../floor/actions";
import { settingsLabelOf } from "../ipc";
import { ownerMessages } from "./api";

export const ACTIONS_DELAY_MS = 100;

export function startSettingsOwner(label: string, openPage: (page: string) => void): () => void {
  const target = settingsLabelOf(label);
  let lastPage: string | null = null;
  // Whether a settings window asked for the actions and was there at the last sending: changes are
  // sent to it only then, so a window without one sends nothing.
  let listening = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const sendActions = () =>
    void ownerMessages
      .sendActions(
        target,
        listActions().map((a) => ({ id: a.id, title: a.title })),
      )
      .then((sent) => {
        listening = sent;
      });
  // Each change of the registry starts the wait again.
  const soon = () => {
    clearTimeout(timer);
    if (listening) timer = setTimeout(sendActions, ACTIONS_DELAY_MS);
  };
  const stops = [
    ownerMessages.onRequestActions(sendActions),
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
