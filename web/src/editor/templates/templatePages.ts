// The template settings pages by name, and the one the window's dialog shows: what the menus need,
// apart from the pages' bodies, whose script comes with the dialog's first opening.
import { Store } from "../../state";

export interface TemplatePageName {
  id: string;
  titleKey: string;
  order: number;
}

// Placed under the Editor group of the settings tree (Postfix Completion under editor.general), and
// saving apart.
export const TEMPLATE_PAGE_NAMES: readonly TemplatePageName[] = [
  { id: "editor.general.postfixCompletion", titleKey: "settings.page.postfixCompletion", order: 7.5 },
  { id: "editor.fileTemplates", titleKey: "settings.page.fileTemplates", order: 26 },
  { id: "editor.liveTemplates", titleKey: "settings.page.liveTemplates", order: 28 },
];

export const templateSettingsPage = new Store<string | null>(null);
