// The seven version-control settings pages under the "Version Control" node of the settings window.
import { useEffect, type ComponentType } from "react";
import { Alert, Button } from "../../../components";
import { text, useCurrentLanguage } from "../../../i18n";
import { useStore } from "../../../state";
import { CommitPage, ConfirmationPage, ShelfPage } from "./CommitPages";
import { GitPage } from "./GitPage";
import { GitHubPage, IssueNavigationPage, LogPage, MappingsPage } from "./OtherPages";
import { startVcsPages, vcsPages } from "./pageStore";
import "./pages.css";

interface VcsSettingsPage {
  id: string;
  titleKey: string;
  component: ComponentType;
  // The page edits the settings layers (the log page keeps its options in the browser).
  layered: boolean;
  // Its place under "Version Control".
  order: number;
}

export const VCS_SETTINGS_PAGES: readonly VcsSettingsPage[] = [
  { id: "vcs.commit", titleKey: "vcs.settings.page.commit", component: CommitPage, layered: true, order: 1 },
  {
    id: "vcs.confirmation",
    titleKey: "vcs.settings.page.confirmation",
    component: ConfirmationPage,
    layered: true,
    order: 2,
  },
  { id: "vcs.mappings", titleKey: "vcs.settings.page.mappings", component: MappingsPage, layered: false, order: 3 },
  {
    id: "vcs.issueNavigation",
    titleKey: "vcs.settings.page.issueNavigation",
    component: IssueNavigationPage,
    layered: true,
    order: 5,
  },
  { id: "vcs.log", titleKey: "vcs.settings.page.log", component: LogPage, layered: false, order: 6 },
  { id: "vcs.shelf", titleKey: "vcs.settings.page.shelf", component: ShelfPage, layered: true, order: 7 },
  { id: "vcs.git", titleKey: "vcs.settings.page.git", component: GitPage, layered: true, order: 8 },
  { id: "vcs.github", titleKey: "settings.page.github", component: GitHubPage, layered: false, order: 9 },
];

// One page with its title; a page that edits the layers waits for their first read and shows why a
// read or a write failed.
export function VcsSettingsPageView({ page }: { page: VcsSettingsPage }) {
  useCurrentLanguage();
  useEffect(() => (page.layered ? startVcsPages() : undefined), [page.layered]);
  const state = useStore(vcsPages);
  const Body = page.component;
  return (
    <section className="tk-settings-section vcs-set-page" data-page={page.id} aria-labelledby={`tk-page-${page.id}`}>
      <h2 id={`tk-page-${page.id}`}>{text(page.titleKey)}</h2>
      {page.layered && <p className="tk-hint">{text("settings.savedGlobally")}</p>}
      {page.layered && state.readError && (
        <Alert tone="error" selectable>
          {text("settings.vcsUnreadable", { error: state.readError })}
        </Alert>
      )}
      {page.layered && state.saveError && (
        <Alert tone="error" selectable>
          {text("settings.couldNotSave", { error: state.saveError })}
        </Alert>
      )}
      {page.layered && !state.loaded ? <p>{text("settings.loadingVcs")}</p> : <Body />}
    </section>
  );
}

// The "Version Control" node: what the section is for and a link per page.
export function VcsSettingsGroup({ onOpen }: { onOpen: (id: string) => void }) {
  useCurrentLanguage();
  return (
    <section className="tk-settings-section vcs-set-page" data-page="vcs" aria-labelledby="tk-page-vcs">
      <h2 id="tk-page-vcs">{text("settings.page.versionControl")}</h2>
      <p className="tk-hint">{text("settings.page.versionControl.description")}</p>
      <ul className="vcs-set-links">
        {VCS_SETTINGS_PAGES.map((p) => (
          <li key={p.id}>
            <Button variant="link" onClick={() => onOpen(p.id)}>
              {text(p.titleKey)}
            </Button>
          </li>
        ))}
      </ul>
    </section>
  );
}
