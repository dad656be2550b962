// A bottom panel holding the Git window's log tabs until the Git window's own host is in place: the
// "Log" tab and the closable history and branch tabs, each a LogView.
import { useEffect } from "react";
import { IconButton, Tabs, type TabItem } from "../../components";
import { readRoots as askRoots } from "./api";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { closeGitTab, vcsState, vcsWindows } from "../state";
import { logTabTitle } from "./logStore";
import { LogView } from "./LogView";

async function readRoots() {
  try {
    const roots = await askRoots();
    vcsState.update((s) => ({
      ...s,
      available: roots.length > 0,
      root: roots[0]?.root ?? null,
      roots: roots.map((r) => r.root),
      repo: s.repo && roots.some((r) => r.root === s.repo) ? s.repo : roots[0]?.root ?? null,
      heads: Object.fromEntries(roots.map((r) => [r.root, { head: r.head, headCommit: r.headCommit }])),
      operations: Object.fromEntries(roots.map((r) => [r.root, r.operation])),
      version: s.version + 1,
    }));
  } catch (e) {
    vcsState.update((s) => ({ ...s, error: String(e) }));
  }
}

export function GitLogPanel() {
  const windows = useStore(vcsWindows);
  useEffect(() => {
    if (windows.gitShown) void readRoots();
  }, [windows.gitShown]);
  if (!windows.gitShown) return null;
  const tabs: TabItem[] = [
    { id: "log", label: text("vcs.tab.log") },
    ...windows.logTabs.map((t) => ({
      id: t.id,
      label: logTabTitle(t),
      closable: true,
      closeLabel: text("vcs.log.closeTab", { name: t.target }),
    })),
  ];
  const shown = windows.logTabs.some((t) => t.id === windows.gitTab) ? windows.gitTab : "log";
  return (
    <section
      aria-label="Git"
      style={{ position: "fixed", left: 0, right: 0, bottom: 0, height: "55vh", display: "flex", flexDirection: "column", background: "var(--tk-background)", borderTop: "1px solid var(--tk-border)", zIndex: 5 }}
    >
      <div style={{ display: "flex", alignItems: "center" }}>
        <Tabs tabs={tabs} selected={shown} onSelect={(id) => vcsWindows.update((w) => ({ ...w, gitTab: id }))} onClose={closeGitTab} label="Git" variant="bottom" />
        <IconButton icon="close" size="sm" label={text("vcs.close")} onClick={() => vcsWindows.update((w) => ({ ...w, gitShown: false }))} />
      </div>
      <div style={{ flex: "1 1 auto", minHeight: 0 }}>
        <LogView key={shown} tabId={shown} />
      </div>
    </section>
  );
}
