// The pages of the settings tree, for the settings window and for the dialog a window shows when it
// cannot make one. The version-control and template pages were written before the tree was a
// registry; they keep their own lists and are placed here. Their texts come first.
import "../i18n/settingsTexts";
import { createElement, Fragment } from "react";
import { Fieldset } from "../components";
import { TEMPLATE_SETTINGS_PAGES } from "../editor/templates/TemplateSettings";
import "../editor/problems/InspectionsPage";
import "../editor/spelling/SpellingPage";
import "../editor/todo/TodoSettingsPage";
import "../editor/vim/VimPage";
import { registerSettingsPage, settingsPageById, useSettingsPage } from "../floor/settingsPages";
import { text } from "../i18n";
import "../keymap/settingsPage";
import "../plugins/settingsPage";
import { PROJECT_GROUP_LABELS, ProjectGroupPage } from "../governance/settingsPages";
import "../settings/settingsPages";
import "../sessions/settingsPages";
import "../term/SettingsPage";
import { VCS_SETTINGS_PAGES, VcsSettingsGroup, VcsSettingsPageView } from "../vcs/settings/pages";

// System Settings ends with the "Project" section: how projects open.
const system = settingsPageById("general");
if (system) {
  const Body = system.component;
  registerSettingsPage({
    ...system,
    labelKeys: [...(system.labelKeys ?? []), "projectSettings.group", ...PROJECT_GROUP_LABELS],
    component: function SystemSettingsPage() {
      return createElement(
        Fragment,
        null,
        createElement(Body),
        createElement(Fieldset, {
          legend: text("projectSettings.group"),
          className: "tk-set-section",
          children: createElement(ProjectGroupPage),
        }),
      );
    },
  });
}
// The languages the editor's text checks use; its Spelling page sits below it.
registerSettingsPage({
  id: "editor.naturalLanguages",
  titleKey: "settings.page.naturalLanguages",
  groupKey: "settings.group.editor",
  order: 26,
  labelKeys: [
    "editorPages.ui.languages",
    "editorPages.ui.english",
    "editorPages.ui.englishHint",
    "editorPages.ui.usedByTypo",
  ],
  component: function NaturalLanguagesPage() {
    return createElement(Fieldset, {
      legend: text("editorPages.ui.languages"),
      className: "tk-set-section",
      children: [
        createElement("p", { key: "name" }, text("editorPages.ui.english")),
        createElement("p", { key: "hint", className: "tk-hint" }, text("editorPages.ui.englishHint")),
        createElement("p", { key: "usedBy", className: "tk-hint" }, text("editorPages.ui.usedByTypo")),
      ],
    });
  },
});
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
VCS_SETTINGS_PAGES.forEach((p) =>
  registerSettingsPage({
    id: p.id,
    titleKey: p.titleKey,
    order: p.order,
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
