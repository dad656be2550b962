// The window's balloons: the notices that pop up, stacked in the corner above the status bar, each
// with the texts, actions and close button the Notifications window shows. A balloon never takes the
// focus; one that has it (reached by Tab) gives it back where it was as it goes.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import { Button, cx, Icon, IconButton } from "../components";
import { closeFocusLayer, openFocusLayer, returnFocusToOnNextLayer, type FocusLayer } from "../components/focusReturn";
import { text, useCurrentLanguage } from "../i18n";
import { useStore } from "../state";
import {
  closeWindowBalloon,
  dismissFromWindow,
  startBalloons,
  windowNotifications,
  type Balloon,
  type Notification,
  type NotificationAction,
} from "./notifications";
import "./balloons.css";

// How long a balloon that is not sticky stays while the pointer and the focus are elsewhere.
/** @testOnly */
export const BALLOON_MS = 10_000;

// A press on a balloon's button leaves the focus where the user types.
const keepFocus = (e: MouseEvent) => e.preventDefault();

// The notice's level icon, title, body and actions, as the Notifications window and a balloon show
// them: `classes` is the view's class prefix, `children` go under the actions, and `onRun` is called
// before an action runs.
export function NoticeContent({
  n,
  classes,
  onRun,
  onMouseDown,
  children,
}: {
  n: Notification;
  classes: string;
  onRun: (a: NotificationAction) => void;
  onMouseDown?: (e: MouseEvent) => void;
  children?: ReactNode;
}) {
  return (
    <>
      <Icon name={n.level === "error" ? "error" : n.level === "warning" ? "warn" : "check"} />
      <div className={`${classes}-main`}>
        <strong>{n.title}</strong>
        {n.body && <div className={`${classes}-body`}>{n.body}</div>}
        {(n.actions?.length ?? 0) > 0 && (
          <div className={`${classes}-actions`}>
            {n.actions!.map((a) => (
              <Button
                key={a.label}
                size="sm"
                onMouseDown={onMouseDown}
                onClick={() => {
                  onRun(a);
                  a.run();
                }}
              >
                {a.label}
              </Button>
            ))}
          </div>
        )}
        {children}
      </div>
    </>
  );
}

function BalloonView({ balloon }: { balloon: Balloon }) {
  const { id, notice: n, sticky } = balloon;
  const root = useRef<HTMLElement>(null);
  const layer = useRef<FocusLayer | null>(null);
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);

  useEffect(() => {
    if (sticky || hovered || focused) return;
    const timer = setTimeout(() => closeWindowBalloon(id), BALLOON_MS);
    return () => clearTimeout(timer);
  }, [id, sticky, hovered, focused]);

  // Runs before the balloon leaves the page, while the focus may still be in it.
  useLayoutEffect(
    () => () => {
      if (layer.current) closeFocusLayer(layer.current);
    },
    [],
  );

  const outside = (el: EventTarget | null) => !(el instanceof Node && root.current?.contains(el));

  return (
    <section
      ref={root}
      className={cx("tk-balloon", `is-${n.level}`)}
      role={n.level === "error" ? "alert" : "status"}
      aria-label={n.title}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={(e) => {
        setFocused(true);
        if (layer.current || !outside(e.relatedTarget)) return;
        returnFocusToOnNextLayer(e.relatedTarget instanceof HTMLElement ? e.relatedTarget : null);
        layer.current = openFocusLayer(() => root.current);
      }}
      onBlur={(e) => {
        if (outside(e.relatedTarget)) setFocused(false);
      }}
      onKeyDown={(e) => {
        if (e.key !== "Escape") return;
        e.preventDefault();
        e.stopPropagation();
        closeWindowBalloon(id);
      }}
    >
      <NoticeContent
        n={n}
        classes="tk-balloon"
        onMouseDown={keepFocus}
        onRun={(a) => {
          closeWindowBalloon(id);
          if (!a.keepsNotice) dismissFromWindow(n);
        }}
      />
      <IconButton
        icon="close"
        size="sm"
        label={text("notifications.dismiss")}
        onMouseDown={keepFocus}
        onClick={() => closeWindowBalloon(id)}
      />
    </section>
  );
}

export function Balloons() {
  useCurrentLanguage();
  useEffect(() => startBalloons(), []);
  const { balloons } = useStore(windowNotifications);
  if (balloons.length === 0) return null;
  return (
    <div className="tk-balloons">
      {balloons.map((b) => (
        <BalloonView key={b.id} balloon={b} />
      ))}
    </div>
  );
}
