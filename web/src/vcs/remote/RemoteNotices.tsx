// The window's notices of the network operations that carry actions or stay (a running operation
// with Cancel, a rejected push with its update, a failure), shown beside the status bar.
import { Button, cx, IconButton } from "../../components";
import { withdrawFromWindow, windowNotifications } from "../../frame/notifications";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { NOTICE_PREFIX } from "./runner";

export function RemoteNotices() {
  const { list } = useStore(windowNotifications);
  const mine = list.filter((n) => n.key?.startsWith(NOTICE_PREFIX));
  if (mine.length === 0) return null;
  return (
    <div className="vcs-remote-notices" role="region" aria-label={text("vcs.remote.notices")}>
      {mine.map((n) => (
        <div key={n.key} role={n.level === "error" ? "alert" : "status"} className={cx("vcs-remote-notice", `is-${n.level}`)}>
          <div className="vcs-remote-notice-text">
            <strong>{n.title}</strong>
            {n.body && <span className="vcs-remote-notice-body">{n.body}</span>}
          </div>
          <div className="vcs-remote-notice-actions">
            {n.actions?.map((a) => (
              <Button
                key={a.label}
                size="sm"
                onClick={() => {
                  // A running operation's Cancel keeps its notice until the operation ends.
                  if (!n.key!.endsWith("progress")) withdrawFromWindow(n.key!);
                  a.run();
                }}
              >
                {a.label}
              </Button>
            ))}
            {!n.key!.endsWith("progress") && <IconButton icon="close" size="sm" label={text("vcs.close")} onClick={() => withdrawFromWindow(n.key!)} />}
          </div>
        </div>
      ))}
    </div>
  );
}
