// The pages of the settings tree, for the settings window and for the dialog a window shows when it
// cannot make one. The version-control and template pages were written before the tree was a
// registry; they keep their own lists and are placed here.
import { createElement } from "react";
import { TEMPLATE_SETTINGS_PAGES } from "../editor/templates/TemplateSettings";
import "../editor/problems/InspectionsPage";
import "../editor/spelling/SpellingPage";
import "../editor/todo/TodoSettingsPage";
import "../editor/vim/VimPage";
import { registerSettingsPage, useSettingsPage } from "../floor/settingsPages";
import "../keymap/settingsPage";
import "../plugins/settingsPage";
import "../governance/settingsPages";
import "../settings/settingsPages";
import "../terminal/SettingsPage";
import { VCS_SETTINGS_PAGES, VcsSettingsGroup, VcsSettingsPageView } from "../vcs/settings/pages";

registerSettingsPage({
  id: "vcs",
  titleKey: "settings.page.versionControl",
  order: 300,
  savesApart: true,
  component: function VcsGroupPage() {
    const page = useSettingsPage();
    return createElement(VcsSettingsGroup, { onOpen: page.open });
  },
});
VCS_SETTINGS_PAGES.forEach((p, i) =>
  registerSettingsPage({
    id: p.id,
    titleKey: p.titleKey,
    order: i + 1,
    // They write the global layer at once.
    savesApart: true,
    component: () => createElement(VcsSettingsPageView, { page: p }),
  }),
);
for (const p of TEMPLATE_SETTINGS_PAGES)
  registerSettingsPage({
    id: p.id,
    titleKey: p.titleKey,
    groupKey: "settings.group.editor",
    order: p.order,
    savesApart: true,
    component: p.component,
  });
