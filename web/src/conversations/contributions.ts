// What the conversations area puts in the workbench: View › Conversations for the focused thread.
import { menuItem, registerMenuItems } from "../floor/menus";
import { toggleConversations } from "../floor/stageTabs";
import { text } from "../i18n";
import { threadsState } from "../threads/store";

registerMenuItems({
  menu: "view",
  slot: "stage",
  order: 20,
  watch: [threadsState],
  items: () => {
    const active = threadsState.get().active;
    return [menuItem("view.conversations", text("menu.view.conversations"), () => active && toggleConversations(active), { disabled: active === null })];
  },
});
