// What the tool-window frame puts in the workbench: the Notifications window on the right.
import { registerToolWindow } from "../floor/toolWindows";
import { text } from "../i18n";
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
