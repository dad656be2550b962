// A conversation opened with one of the window's threads opens that thread's conversations tab: as
// its shown tab, except for the active thread, whose tab is only added.
import { openConversations } from "../floor/stageTabs";
import { threadsState } from "../threads/store";
import { onConversationOpened } from "./api";

export function startConversationTabs(): () => void {
  return onConversationOpened((ids) => {
    const { list, active } = threadsState.get();
    for (const id of ids) if (list.some((t) => t.id === id)) openConversations(id, id !== active);
  });
}
