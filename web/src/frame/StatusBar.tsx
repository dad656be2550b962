// The status bar: the message line between the items the areas register (the project, the thread and
// the sessions on its left; the machine load and the MCP switch on its right); its context menu hides
// and shows the titled items. An item that asks something the user must be able to answer (class
// "frame-status-keep") comes before everything else: the message, the other items and the editor's
// widgets give way to it.
import { useSyncExternalStore } from "react";
import { IconButton } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { changeGlobalSetting, globalSetting, globalSettings, showGlobalSetting } from "../settings/store";
import { useStore } from "../state";
import { openPopup } from "../floor/dialogs";
import { notifyWindow, reportFailure, windowNotifications } from "../floor/notifications";
import {
  isVisible,
  onStatusItemsChanged,
  orderStatusItems,
  statusItems,
  toggleVisibility,
  WIDGETS_KEY,
  type StatusItem,
} from "../floor/statusItems";

function MessageLine() {
  const { message } = useStore(windowNotifications);
  const copy = () => {
    navigator.clipboard?.writeText(message).catch((e: unknown) => reportFailure(text("message.copyFailed"), e));
  };
  return (
    <span
      className={message ? "frame-status-message" : "frame-status-message frame-status-message--empty"}
      data-status-message=""
    >
      {/* Cut short where the bar has no room for it: the whole text is its tooltip. */}
      <span className="frame-status-message-text" title={message || undefined}>
        {message}
      </span>
      {message && <IconButton icon="copy" size="sm" label={text("message.copy")} onClick={copy} />}
    </span>
  );
}

// An item draws its own "frame-status-item" span; drawn as a component of its own, it may use hooks.
function Placed({ render }: Pick<StatusItem, "render">) {
  return <>{render()}</>;
}

function toggleItem(item: StatusItem, stored: unknown): void {
  changeGlobalSetting(WIDGETS_KEY, toggleVisibility(item, stored)).catch((error: unknown) => {
    showGlobalSetting(WIDGETS_KEY, stored);
    notifyWindow({ level: "warning", title: text("statusBar.widgetsNotSaved"), body: errorText(error) });
  });
}

export function StatusBar() {
  const registered = useSyncExternalStore(onStatusItemsChanged, statusItems, statusItems);
  const widgets = globalSetting(useStore(globalSettings), WIDGETS_KEY);
  const placed = orderStatusItems(registered.filter((i) => isVisible(i, widgets)));

  const onContextMenu = (e: React.MouseEvent) => {
    const titled = registered.filter((i) => i.title);
    e.preventDefault();
    if (titled.length === 0) return;
    openPopup({
      x: e.clientX,
      y: e.clientY,
      items: titled.map((i) => ({
        kind: "item",
        id: `status.${i.id}`,
        label: i.title!,
        checked: isVisible(i, widgets),
        disabled: false,
        run: () => toggleItem(i, widgets),
      })),
    });
  };

  return (
    <footer className="tk-statusbar frame-statusbar" onContextMenu={onContextMenu}>
      <div className="frame-status-side frame-status-side--left">
        {placed.left.map((i) => (
          <Placed key={i.id} render={i.render} />
        ))}
      </div>
      <MessageLine />
      {/* Each widget in a slot of the bar's height: one that must give way leaves whole. */}
      <div className="frame-status-side frame-status-side--right">
        {placed.right.map((i) => (
          <span key={i.id} className="frame-status-slot">
            <Placed render={i.render} />
          </span>
        ))}
      </div>
    </footer>
  );
}
