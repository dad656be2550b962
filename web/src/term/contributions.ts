// What the terminal puts in the workbench: the Terminal tool window at the bottom and its actions
// (its settings page is placed with the others, workbench/settingsPages.ts).
import { registerToolWindow, storeVisibility, toolWindowScope } from "../floor/toolWindows";
import { text } from "../i18n";
import { Store } from "../state";
import { closeAll, openTerminalTab, registerTerminalActions, tabsState } from "./store";
import { TerminalActions, TerminalTabs, TerminalWindow } from "./TerminalWindow";

const shown = new Store<boolean>(false);
// Showing the empty window opens one tab in the thread's folder.
shown.subscribe(() => {
  if (shown.get() && tabsState.get().tabs.length === 0) void openTerminalTab();
});

// Another project in the window: every tab goes without asking.
let scope = toolWindowScope.get();
toolWindowScope.subscribe(() => {
  const next = toolWindowScope.get();
  if (scope !== null && next !== scope) closeAll();
  scope = next;
});

registerToolWindow({
  id: "terminal",
  anchor: "bottom",
  order: 10,
  title: () => text("toolwindow.terminal"),
  icon: "toolwindow-terminal",
  visibility: storeVisibility(
    shown,
    (v) => v,
    (_, on) => on,
  ),
  headerContent: TerminalTabs,
  headerActions: TerminalActions,
  View: TerminalWindow,
});
registerTerminalActions();
