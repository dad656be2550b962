// The template settings pages, shown in a dialog of the window that opens them. Each page keeps its
// own data in local storage and saves as soon as something changes.
import type { ComponentType } from "react";
import { Dialog } from "../../components";
import { text } from "../../i18n";
import { Store, useStore } from "../../state";
import { FileTemplatesPage } from "./FileTemplatesPage";
import { LiveTemplatesPage } from "./LiveTemplatesPage";
import { PostfixTemplatesPage } from "./PostfixTemplatesPage";

export interface TemplateSettingsPage {
  id: string;
  titleKey: string;
  order: number;
  component: ComponentType;
}

// Placed under the Editor group of the settings tree (Postfix Completion under editor.general), and
// saving apart.
export const TEMPLATE_SETTINGS_PAGES: readonly TemplateSettingsPage[] = [
  {
    id: "editor.general.postfixCompletion",
    titleKey: "settings.page.postfixCompletion",
    order: 7.5,
    component: PostfixTemplatesPage,
  },
  { id: "editor.fileTemplates", titleKey: "settings.page.fileTemplates", order: 26, component: FileTemplatesPage },
  { id: "editor.liveTemplates", titleKey: "settings.page.liveTemplates", order: 28, component: LiveTemplatesPage },
];

export const templateSettingsPage = new Store<string | null>(null);

export function TemplateSettingsDialog() {
  const id = useStore(templateSettingsPage);
  const page = TEMPLATE_SETTINGS_PAGES.find((p) => p.id === id);
  if (!page) return null;
  const Body = page.component;
  return (
    <Dialog
      id={`editor.templateSettings.${page.id}`}
      title={text(page.titleKey)}
      resizable
      width={900}
      onClose={() => templateSettingsPage.set(null)}
    >
      <Body />
    </Dialog>
  );
}
