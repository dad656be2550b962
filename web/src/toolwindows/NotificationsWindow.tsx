// The Notifications window: the window's list, newest first, each with its level, title, body,
// actions, time, a copy control and Dismiss. A running operation's notice stays until it ends.
import { Button, cx, IconButton } from "../components";
import { NoticeContent } from "../floor/Balloons";
import {
  clearWindowList,
  copyText,
  dismissFromWindow,
  statusText,
  windowNotifications,
  type Notification,
} from "../floor/notifications";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import { isProgressNotice } from "../vcs/notices";

const pad = (n: number) => String(n).padStart(2, "0");

/** @testOnly */
export function timeOf(ms: number | undefined): string {
  if (ms === undefined) return "";
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

// The badge: the count; its tone the worst level.
/** @testOnly */
export function notificationTone(list: readonly Pick<Notification, "level">[]): "info" | "warning" | "error" | null {
  if (list.length === 0) return null;
  if (list.some((n) => n.level === "error")) return "error";
  if (list.some((n) => n.level === "warning")) return "warning";
  return "info";
}

export function useNotificationCount(): number {
  return useStore(windowNotifications).list.length;
}

export function useNotificationTone() {
  return notificationTone(useStore(windowNotifications).list);
}

function Row({ n }: { n: Notification }) {
  const progress = n.key !== undefined && isProgressNotice(n.key);
  return (
    <li
      className={cx("tw-notification", `is-${n.level}`)}
      role={n.level === "error" ? "alert" : "status"}
      aria-label={n.title}
    >
      <NoticeContent
        n={n}
        classes="tw-notification"
        onRun={(a) => {
          if (!progress && !a.keepsNotice) dismissFromWindow(n);
        }}
      >
        <span className="tw-notification-time">{timeOf(n.time)}</span>
      </NoticeContent>
      <IconButton icon="copy" size="sm" label={text("message.copy")} onClick={() => copyText(statusText(n))} />
      {!progress && (
        <Button size="sm" variant="ghost" onClick={() => dismissFromWindow(n)}>
          {text("notifications.dismiss")}
        </Button>
      )}
    </li>
  );
}

export function NotificationsWindow() {
  useCurrentLanguage();
  const { list } = useStore(windowNotifications);
  if (list.length === 0) return <div className="tw-empty">{text("notifications.empty")}</div>;
  return (
    <ul className="tw-notifications">
      {list.map((n, i) => (
        <Row key={n.key ?? `${n.time ?? 0}-${i}`} n={n} />
      ))}
    </ul>
  );
}

export function NotificationsActions() {
  const { list } = useStore(windowNotifications);
  return (
    <Button size="sm" variant="ghost" disabled={list.length === 0} onClick={clearWindowList}>
      {text("notifications.clearAll")}
    </Button>
  );
}
