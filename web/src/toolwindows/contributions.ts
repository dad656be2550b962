// What the tool-window frame puts in the workbench: the Notifications window on the right and the
// Editor Panels window at the bottom.
import { EDITOR_PANELS_WINDOW } from "../floor/editorPanels";
import { registerToolWindow } from "../floor/toolWindows";
import { text } from "../i18n";
import { EditorPanelsWindow } from "./EditorPanelsWindow";
import {
  NotificationsActions,
  NotificationsWindow,
  useNotificationCount,
  useNotificationTone,
} from "./NotificationsWindow";

registerToolWindow({
  id: "notifications",
  anchor: "right",
  order: 10,
  title: () => text("toolwindow.notifications"),
  icon: "toolwindow-notifications",
  stripe: "shown",
  startsHidden: true,
  View: NotificationsWindow,
  headerActions: NotificationsActions,
  useBadge: useNotificationCount,
  useBadgeTone: useNotificationTone,
});

registerToolWindow({
  id: EDITOR_PANELS_WINDOW,
  anchor: "bottom",
  order: 30,
  title: () => text("toolwindow.editorPanels"),
  icon: "warn",
  stripe: "shown",
  startsHidden: true,
  View: EditorPanelsWindow,
});
