// The version-control notices of the window's list (those with actions, sticky ones, failures),
// shown as balloons beside the status bar: the window has no notifications view to show them yet.
import { Button, cx, IconButton } from "../components";
import { windowNotifications, withdrawFromWindow, type Notification } from "../floor/notifications";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import { isProgressNotice, isVcsNotice } from "./notices";

function Notice({ notice }: { notice: Notification & { key: string } }) {
  const progress = isProgressNotice(notice.key);
  return (
    <section
      role={notice.level === "error" ? "alert" : "status"}
      aria-label={notice.title}
      className={cx("vcs-notice", `is-${notice.level}`)}
    >
      <div className="vcs-notice-head">
        <strong>{notice.title}</strong>
        {!progress && (
          <IconButton
            icon="close"
            size="sm"
            label={text("vcs.notices.dismiss")}
            onClick={() => withdrawFromWindow(notice.key)}
          />
        )}
      </div>
      {notice.body && <div className="vcs-notice-body">{notice.body}</div>}
      {(notice.actions?.length ?? 0) > 0 && (
        <div className="vcs-notice-actions">
          {notice.actions!.map((a) => (
            <Button
              key={a.label}
              size="sm"
              onClick={() => {
                // A running operation's Cancel keeps its notice until the operation ends.
                if (!progress && !a.keepsNotice) withdrawFromWindow(notice.key);
                a.run();
              }}
            >
              {a.label}
            </Button>
          ))}
        </div>
      )}
    </section>
  );
}

export function VcsNotices() {
  useCurrentLanguage();
  const { list } = useStore(windowNotifications);
  const shown = list.filter(isVcsNotice) as (Notification & { key: string })[];
  if (shown.length === 0) return null;
  return (
    <div className="vcs-notices" role="region" aria-label={text("vcs.notices.region")}>
      {shown.map((n) => (
        <Notice key={n.key} notice={n} />
      ))}
    </div>
  );
}
