// A stand-in home for the diff tabs until the Git window hosts them: a bottom panel of the main view
// with the changed files (each opening its working or staged diff), the comparison with a revision,
// and the open diff tabs.
import { useEffect, useState } from "react";
import { Button, IconButton } from "../../components";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { refreshVcs } from "../refresh";
import { closeGitTab, openDiffTab, showGitTab, vcsState, vcsWindows, type StatusRecord } from "../state";
import { onVcsChanged } from "./api";
import { CompareWithRevision } from "./CompareDialog";
import { DiffTab } from "./DiffTab";

function rootOfRecord(r: StatusRecord): string {
  return r.path.endsWith(`/${r.relPath}`) ? r.path.slice(0, r.path.length - r.relPath.length - 1) : r.path;
}

export function DiffHost() {
  const vcs = useStore(vcsState);
  const windows = useStore(vcsWindows);
  const [comparing, setComparing] = useState<{ paths: string[]; directory: boolean } | null>(null);

  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const schedule = () => {
      if (timer) clearTimeout(timer);
      timer = setTimeout(() => void refreshVcs().catch(() => undefined), 200);
    };
    void refreshVcs().catch(() => undefined);
    const stop = onVcsChanged(schedule);
    window.addEventListener("focus", schedule);
    return () => {
      if (timer) clearTimeout(timer);
      stop();
      window.removeEventListener("focus", schedule);
    };
  }, []);

  const changed = vcs.status.filter((r) => r.unstaged !== "ignored");
  if (changed.length === 0 && windows.diffTabs.length === 0) return null;
  const roots = [...new Set(changed.map(rootOfRecord))];
  const active = windows.diffTabs.find((t) => t.id === windows.gitTab) ?? windows.diffTabs[windows.diffTabs.length - 1] ?? null;

  return (
    <section className="vcs-diffhost" aria-label={text("vcs.host.title")} style={{ position: "fixed", left: 0, right: 0, bottom: 0, zIndex: 5, background: "var(--tk-background)" }}>
      <div className="vcs-diffhost-files">
        {changed.length === 0 && <span>{text("vcs.host.empty")}</span>}
        {changed.map((r) => (
          <span key={r.path}>
            {r.unstaged && (
              <Button size="sm" variant="ghost" onClick={() => openDiffTab({ path: r.path, repo: rootOfRecord(r), rev: null, staged: false, title: r.relPath })}>
                {text("vcs.host.showDiff", { path: r.relPath })}
              </Button>
            )}
            {r.staged && (
              <Button size="sm" variant="ghost" onClick={() => openDiffTab({ path: r.path, repo: rootOfRecord(r), rev: null, staged: true, title: `${r.relPath} (${text("editor.vcs.index")})` })}>
                {text("vcs.host.showStaged", { path: r.relPath })}
              </Button>
            )}
          </span>
        ))}
        {roots.length > 0 && (
          <Button size="sm" onClick={() => setComparing({ paths: roots, directory: false })}>
            {text("vcs.compare.open")}
          </Button>
        )}
        {roots.length > 0 && (
          <Button size="sm" onClick={() => setComparing({ paths: [roots[0]], directory: true })}>
            {text("vcs.directory.open")}
          </Button>
        )}
      </div>
      {windows.diffTabs.length > 0 && (
        <div role="tablist" className="vcs-diffhost-files">
          {windows.diffTabs.map((t) => (
            <span key={t.id}>
              <Button size="sm" variant={t.id === active?.id ? "primary" : "ghost"} role="tab" aria-selected={t.id === active?.id} onClick={() => showGitTab(t.id)}>
                {t.title}
              </Button>
              <IconButton size="sm" icon="close" label={text("vcs.host.closeTab", { title: t.title })} onClick={() => closeGitTab(t.id)} />
            </span>
          ))}
        </div>
      )}
      {active && (
        <div className="vcs-diffhost-tab">
          <DiffTab key={active.id} tab={active} />
        </div>
      )}
      {comparing && <CompareWithRevision paths={comparing.paths} directory={comparing.directory} onClose={() => setComparing(null)} />}
    </section>
  );
}
