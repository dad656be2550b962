// The branch notices that carry actions ("Restore", "View Commits", "Delete Tracked Branch",
// "Resolve Conflicts…"), shown as balloons while they are in the window's notification list: the
// window has no list of its own to show them yet.
import { Button, IconButton } from "../../components";
import { windowNotifications, withdrawFromWindow } from "../../frame/notifications";
import { text } from "../../i18n";
import { useStore } from "../../state";

export const NOTICE_PREFIX = "vcs.branch.";

export function BranchNotices() {
  const { list } = useStore(windowNotifications);
  const shown = list.filter((n) => n.key?.startsWith(NOTICE_PREFIX) && (n.actions?.length ?? 0) > 0).slice(0, 3);
  if (shown.length === 0) return null;
  return (
    <div className="vcs-branch-notices">
      {shown.map((n) => (
        <section key={n.key} className={`vcs-branch-notice vcs-branch-notice--${n.level}`} role="status" aria-label={n.title}>
          <div className="vcs-branch-notice-head">
            <strong>{n.title}</strong>
            <IconButton icon="close" size="sm" label={text("vcs.branch.dismiss")} onClick={() => withdrawFromWindow(n.key!)} />
          </div>
          {n.body && <div className="vcs-branch-notice-body">{n.body}</div>}
          <div className="vcs-branch-notice-actions">
            {n.actions!.map((a) => (
              <Button key={a.label} variant="link" size="sm" onClick={() => a.run()}>
                {a.label}
              </Button>
            ))}
          </div>
        </section>
      ))}
    </div>
  );
}
