// The settings area's own pages in the settings tree.
import { registerSettingsPage } from "../floor/settingsPages";
import { labelKeysOf } from "./options";
import {
  APPEARANCE_SECTIONS,
  AppearancePage,
  DATE_FORMAT_SECTIONS,
  DateFormatsPage,
  NOTIFICATION_SECTIONS,
  NotificationsPage,
  PROXY_SECTIONS,
  ProxyPage,
  SYSTEM_SECTIONS,
  SystemPage,
} from "./pages/AppearancePages";
import { DelegatePage } from "./pages/DelegatePage";
import { DrovikarPage } from "./pages/DrovikarPage";
import { ViewPage } from "./pages/ViewPage";
import "./editor/register";
import "./tools/register";

const APPEARANCE = "settings.group.appearance";
const TARNWICK = "settings.group.tarnwick";

registerSettingsPage({
  id: "appearance",
  titleKey: "settings.page.appearance",
  groupKey: APPEARANCE,
  order: 0,
  labelKeys: labelKeysOf(APPEARANCE_SECTIONS),
  component: AppearancePage,
});
// Its autosave and local-history keys are read from a project's own layer too.
registerSettingsPage({
  id: "general",
  titleKey: "settings.page.systemSettings",
  groupKey: APPEARANCE,
  order: 1,
  projectScope: true,
  labelKeys: labelKeysOf(SYSTEM_SECTIONS),
  component: SystemPage,
});
registerSettingsPage({
  id: "general.dateFormats",
  titleKey: "settings.page.dateFormats",
  order: 1,
  labelKeys: labelKeysOf(DATE_FORMAT_SECTIONS),
  component: DateFormatsPage,
});
registerSettingsPage({
  id: "general.httpProxy",
  titleKey: "settings.page.httpProxy",
  order: 2,
  labelKeys: labelKeysOf(PROXY_SECTIONS),
  component: ProxyPage,
});
registerSettingsPage({
  id: "notifications",
  titleKey: "settings.page.notifications",
  groupKey: APPEARANCE,
  order: 2,
  labelKeys: labelKeysOf(NOTIFICATION_SECTIONS),
  component: NotificationsPage,
});
registerSettingsPage({
  id: "tarnwick.view",
  titleKey: "settings.page.tarnwickView",
  groupKey: TARNWICK,
  order: 1000,
  savesApart: true,
  labelKeys: [
    ...["app", "terminal", "tasks"].flatMap((a) => [`view.scope.${a}.title`, `view.scope.${a}.hint`]),
    "view.family",
    "view.size",
    "view.theme.title",
    "view.theme.light",
    "view.theme.dark",
    "view.resetAll",
    "language.title",
  ],
  component: ViewPage,
});
registerSettingsPage({
  id: "tarnwick.drovikar",
  titleKey: "settings.page.tarnwickDrovikar",
  groupKey: TARNWICK,
  order: 1002,
  savesApart: true,
  labelKeys: ["drovikar.title", "drovikar.label", "drovikar.pick", "keepAwake.title", "keepAwake.toggle"],
  component: DrovikarPage,
});
registerSettingsPage({
  id: "tarnwick.delegate",
  titleKey: "settings.page.tarnwickDelegate",
  groupKey: TARNWICK,
  order: 1003,
  savesApart: true,
  labelKeys: ["delegate.label", "delegate.choose"],
  component: DelegatePage,
});
