import { useEffect, useState } from "react";
import { leaveSplash } from "../boot/splash";
import { Alert } from "../components";
import { startNotifications, windowNotifications } from "../floor/notifications";
import { text, useCurrentLanguage } from "../i18n";
import { LanguageSection, useLanguageStartup } from "../languages";
import { useStore } from "../state";
import { VCS_SETTINGS_PAGES, VcsSettingsGroup, VcsSettingsPageView } from "../vcs/settings/pages";
import "../settings/settings.css";

interface PageNode {
  id: string;
  title: () => string;
  depth: number;
}

const PAGES: readonly PageNode[] = [
  { id: "language", title: () => text("settings.page.language"), depth: 0 },
  { id: "vcs", title: () => text("settings.page.versionControl"), depth: 0 },
  ...VCS_SETTINGS_PAGES.map((p) => ({ id: p.id, title: () => text(p.titleKey), depth: 1 })),
];

function PageBody({ id, onOpen }: { id: string; onOpen: (id: string) => void }) {
  if (id === "vcs") return <VcsSettingsGroup onOpen={onOpen} />;
  const vcs = VCS_SETTINGS_PAGES.find((p) => p.id === id);
  if (vcs) return <VcsSettingsPageView key={vcs.id} page={vcs} />;
  return <LanguageSection />;
}

// Root view of a settings window; `parent` is the label of the window that opened it. The page list
// on the left, the chosen page beside it; what the window reports (a pack list it could not read,
// say) shows above them.
export function SettingsRoot({ parent }: { parent: string }) {
  useEffect(() => startNotifications(), []);
  // Nothing to wait for here: the pages read what they show themselves.
  useEffect(() => leaveSplash(), []);
  useLanguageStartup();
  useCurrentLanguage();
  const { message } = useStore(windowNotifications);
  const [page, setPage] = useState("language");
  return (
    <main data-tarnwick-root="settings" data-parent={parent} className="tk-set-window">
      {message && (
        <Alert tone="warning" selectable>
          {message}
        </Alert>
      )}
      <div className="tk-set-window-body">
        <nav className="tk-set-tree" aria-label={text("settings.pages")}>
          <ul>
            {PAGES.map((p) => (
              <li key={p.id} style={{ paddingLeft: `${p.depth * 16}px` }}>
                <button
                  type="button"
                  className="tk-set-node"
                  aria-current={p.id === page ? "page" : undefined}
                  data-page-id={p.id}
                  onClick={() => setPage(p.id)}
                >
                  {p.title()}
                </button>
              </li>
            ))}
          </ul>
        </nav>
        <div className="tk-set-page">
          <PageBody id={page} onOpen={setPage} />
        </div>
      </div>
    </main>
  );
}
