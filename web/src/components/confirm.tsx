import { useId, type ReactNode } from "react";
import { text } from "../i18n";
import { Button } from "./buttons";
import { cx } from "./classes";
import { Dialog } from "./dialog";

interface ConfirmProps {
  title: ReactNode;
  message: ReactNode;
  severity?: "warning" | "severe";
  paths?: readonly string[];
  onCancel: () => void;
  cancelLabel?: string;
  onConfirm?: () => void;
  confirmLabel?: string;
  destructive?: boolean;
  busy?: boolean;
  disabled?: boolean;
  inline?: boolean;
}

export function Confirm({
  title,
  message,
  severity = "warning",
  paths,
  onCancel,
  cancelLabel,
  onConfirm,
  confirmLabel,
  destructive,
  busy,
  disabled,
  inline,
}: ConfirmProps) {
  const titleId = useId();
  const buttons = (
    <div className="tk-confirm-actions">
      <Button onClick={onCancel}>{cancelLabel ?? text("common.cancel")}</Button>
      {onConfirm && (
        <Button variant={destructive ? "destructive" : "primary"} busy={busy} disabled={disabled} onClick={onConfirm}>
          {confirmLabel ?? text("common.ok")}
        </Button>
      )}
    </div>
  );
  const body = (
    <div
      role={inline ? "alertdialog" : undefined}
      aria-labelledby={inline ? titleId : undefined}
      className={cx("tk-confirm", severity === "severe" && "tk-confirm--severe")}
    >
      {inline && (
        <h2 id={titleId} className="tk-h2">
          {title}
        </h2>
      )}
      <div className="tk-confirm-message">{message}</div>
      {paths && paths.length > 0 && (
        <ul className="tk-confirm-paths">
          {paths.map((p) => (
            <li key={p}>
              <code className="tk-mono">{p}</code>
            </li>
          ))}
        </ul>
      )}
      {inline && buttons}
    </div>
  );
  if (inline) return body;
  return (
    <Dialog title={title} onClose={onCancel} footer={buttons} role="alertdialog">
      {body}
    </Dialog>
  );
}
