// The title bar's branch widget: the head of the repository in use, the operation in progress and
// the incoming and outgoing counts; a click opens the "Git Branches" popup.
import { text, useCurrentLanguage } from "../../i18n";
import { useStore } from "../../state";
import { repoName } from "../log/model";
import { vcsState, type VcsState } from "../state";
import { togglePopup } from "./BranchesPopup";

interface WidgetText {
  label: string;
  operation: string | null;
  repo: string | null;
  incoming: number;
  outgoing: number;
  tooltip: string[];
}

// What the widget shows and its tooltip lines; null without a repository.
/** @testOnly */
export function widgetText(
  s: Pick<VcsState, "available" | "repo" | "root" | "roots" | "heads" | "branch">,
): WidgetText | null {
  const repo = s.repo ?? s.root;
  if (!s.available || !repo) return null;
  const info = s.branch;
  // The branch information, once read, decides; a null head there is a detached one.
  const head = info ? info.head : (s.heads[repo]?.head ?? null);
  const commit = info ? info.headCommit : (s.heads[repo]?.headCommit ?? null);
  const label = head ?? (commit ? commit.slice(0, 8) : text("vcs.noCommits"));
  const heads = s.roots.map((r) => s.heads[r]?.head ?? null);
  const several = s.roots.length > 1;
  const allSame = several && heads.every((h) => h !== null && h === heads[0]);
  const operation = info?.operation ?? null;
  const behind = info?.behind ?? 0;
  const ahead = info?.ahead ?? 0;
  const tooltip: string[] = [];
  if (several) tooltip.push(text("vcs.branch.repository", { repo: repoName(repo) }));
  tooltip.push(text("vcs.branch.gitBranch", { head: operation ? `${label} (${operation})` : label }));
  if (info?.upstream) tooltip.push(text("vcs.branch.tracking", { upstream: info.upstream }));
  if (allSame) tooltip.push(text("vcs.branch.inAll", { count: s.roots.length }));
  if (behind > 0 && ahead > 0) tooltip.push(text("vcs.branch.syncBoth", { behind, ahead }));
  else if (behind > 0) tooltip.push(text("vcs.branch.incomingN", { n: behind }));
  else if (ahead > 0) tooltip.push(text("vcs.branch.outgoingN", { n: ahead }));
  return {
    label,
    operation,
    repo: several && !allSame ? repoName(repo) : null,
    incoming: behind,
    outgoing: ahead,
    tooltip,
  };
}

export function BranchWidgetView({ fallback, entry }: { fallback?: string | null; entry?: string }) {
  useCurrentLanguage();
  const s = useStore(vcsState);
  const shown = widgetText(s);
  if (!shown) {
    return fallback ? (
      <span className="frame-widget tk-id" data-entry={entry} title={fallback}>
        {fallback}
      </span>
    ) : null;
  }
  return (
    <button
      type="button"
      className="frame-widget vcs-branch-widget"
      data-entry={entry}
      aria-haspopup="dialog"
      aria-label={shown.tooltip.join("\n")}
      data-tooltip={shown.tooltip.join("\n")}
      data-branch-widget=""
      onClick={(e) => togglePopup(e.currentTarget)}
    >
      {shown.repo && <span className="vcs-branch-widget-repo">{shown.repo}</span>}
      <span className="tk-id">{shown.label}</span>
      {shown.operation && <span className="vcs-branch-widget-op">{shown.operation}</span>}
      {shown.incoming > 0 && <span className="vcs-branch-count is-incoming">↓{shown.incoming}</span>}
      {shown.outgoing > 0 && <span className="vcs-branch-count is-outgoing">↑{shown.outgoing}</span>}
    </button>
  );
}
