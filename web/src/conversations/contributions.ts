// What the conversations area puts in the workbench: View › Conversations for the focused thread.
import { registerMenuItems } from "../floor/menus";
import { toggleConversations } from "../floor/stageTabs";
import { text } from "../i18n";
import { focusedThreadItem } from "../threads/menus";
import { threadsState } from "../threads/store";

registerMenuItems({
  menu: "view",
  slot: "stage",
  order: 20,
  watch: [threadsState],
  items: () => [
    focusedThreadItem(
      threadsState.get().active,
      "view.conversations",
      text("menu.view.conversations"),
      toggleConversations,
    ),
  ],
});
