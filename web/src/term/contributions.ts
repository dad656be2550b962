// What the terminal puts in the workbench: the Terminal tool window at the bottom and its actions
// (its settings page is placed with the others, workbench/settingsPages.ts).
import { lazyView } from "../floor/lazyView";
import { registerToolWindow, storeVisibility, toolWindowScope } from "../floor/toolWindows";
import { text } from "../i18n";
import { Store } from "../state";
import { closeAll, openTerminalTab, registerTerminalActions, tabsState } from "./store";

// The window's views come with its first showing.
const loadWindow = () => import("./TerminalWindow");
const TerminalTabs = lazyView(() => loadWindow().then((m) => m.TerminalTabs));
const TerminalActions = lazyView(() => loadWindow().then((m) => m.TerminalActions));
const TerminalWindow = lazyView(() => loadWindow().then((m) => m.TerminalWindow));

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
