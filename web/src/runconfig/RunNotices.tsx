// The run notices of the window's list (failures and exits with their actions), shown as balloons
// beside the status bar: the window has no notifications view to show them yet.
import { Button, IconButton } from "../components";
import { windowNotifications, withdrawFromWindow, type Notification } from "../floor/notifications";
import { text } from "../i18n";
import { useStore } from "../state";

export function RunNotices() {
  const { list } = useStore(windowNotifications);
  const shown = list.filter((n): n is Notification & { key: string } => n.group === "run" && n.key !== undefined);
  if (shown.length === 0) return null;
  return (
    <div className="rc-notices">
      {shown.map((n) => (
        <section key={n.key} role="alert" aria-label={n.title} className="rc-balloon">
          <div className="rc-balloon-head">
            <strong>{n.title}</strong>
            <IconButton
              icon="close"
              size="sm"
              label={text("run.notify.dismiss")}
              onClick={() => withdrawFromWindow(n.key)}
            />
          </div>
          {n.body && <div className="rc-balloon-body">{n.body}</div>}
          {(n.actions?.length ?? 0) > 0 && (
            <div className="rc-balloon-actions">
              {n.actions!.map((a) => (
                <Button
                  key={a.label}
                  size="sm"
                  onClick={() => {
                    withdrawFromWindow(n.key);
                    a.run();
                  }}
                >
                  {a.label}
                </Button>
              ))}
            </div>
          )}
        </section>
      ))}
    </div>
  );
}
