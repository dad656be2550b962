// The actions the Keymap page lists, from the window that owns the settings: in a settings window
// the owner's list as it last sent it, else this window's own registry.
import { useMemo, useSyncExternalStore } from "react";
import { actionsVersion, listActions, onActionsChanged } from "../floor/actions";
import { text, useCurrentLanguage } from "../i18n";
import { ownerActions } from "../settings/mirror";
import { ACTION_DESCRIPTORS } from "./descriptors";
import { listedActions, type ListedAction } from "./pageModel";

// A settings window whose owner has not sent its list (none may be open to send one) lists the
// catalogue's actions, rather than nothing.
const catalogue = () => ACTION_DESCRIPTORS;

export function pageActions(): ListedAction[] {
  const owner = ownerActions.get();
  const held = owner === null ? listActions() : owner.length > 0 ? owner : catalogue();
  return listedActions(held, ACTION_DESCRIPTORS, text);
}

function subscribe(listener: () => void): () => void {
  const offOwn = onActionsChanged(listener);
  const offOwner = ownerActions.subscribe(listener);
  return () => {
    offOwn();
    offOwner();
  };
}

// The owner's list itself, or the version of this window's registry.
const snapshot = () => ownerActions.get() ?? actionsVersion();

export function usePageActions(): ListedAction[] {
  const source = useSyncExternalStore(subscribe, snapshot, snapshot);
  const language = useCurrentLanguage();
  // eslint-disable-next-line react-hooks/exhaustive-deps -- source and language: the list read again when what it is read from changes
  return useMemo(() => pageActions(), [source, language]);
}
