// The template settings pages, shown in a dialog of the window that opens them. Each page keeps its
// own data in local storage and saves as soon as something changes.
import type { ComponentType } from "react";
import { Dialog } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { FileTemplatesPage } from "./FileTemplatesPage";
import { LiveTemplatesPage } from "./LiveTemplatesPage";
import { PostfixTemplatesPage } from "./PostfixTemplatesPage";
import { TEMPLATE_PAGE_NAMES, templateSettingsPage, type TemplatePageName } from "./templatePages";

interface TemplateSettingsPage extends TemplatePageName {
  component: ComponentType;
}

const BODIES: Record<string, ComponentType> = {
  "editor.general.postfixCompletion": PostfixTemplatesPage,
  "editor.fileTemplates": FileTemplatesPage,
  "editor.liveTemplates": LiveTemplatesPage,
};

export const TEMPLATE_SETTINGS_PAGES: readonly TemplateSettingsPage[] = TEMPLATE_PAGE_NAMES.map((p) => ({
  ...p,
  component: BODIES[p.id],
}));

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
