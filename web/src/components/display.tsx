import type { ElementType, HTMLAttributes, ReactNode } from "react";
import { cx } from "./classes";
import { Icon, type IconName } from "./icons";

type TypographyVariant = "h1" | "h2" | "h3" | "body" | "caption" | "label" | "id" | "mono";

const TYPOGRAPHY: Record<TypographyVariant, [string, ElementType]> = {
  h1: ["tk-h1", "h1"],
  h2: ["tk-h2", "h2"],
  h3: ["tk-h3", "h3"],
  body: ["tk-text", "p"],
  caption: ["tk-caption", "span"],
  label: ["tk-label", "span"],
  id: ["tk-id", "code"],
  mono: ["tk-mono", "code"],
};

interface TextProps extends HTMLAttributes<HTMLElement> {
  variant?: TypographyVariant;
  as?: ElementType;
  children?: ReactNode;
}

export function Text({ variant = "body", as, className, children, ...rest }: TextProps) {
  const [cls, element] = TYPOGRAPHY[variant];
  const Element = as ?? element;
  return (
    <Element className={cx(cls, className)} {...rest}>
      {children}
    </Element>
  );
}

export type BadgeTone = "neutral" | "ok" | "warn" | "error" | "info" | "working";

export function Badge({
  tone = "neutral",
  className,
  children,
}: {
  tone?: BadgeTone;
  className?: string;
  children: ReactNode;
}) {
  return <span className={cx("tk-badge", tone !== "neutral" && `tk-badge--${tone}`, className)}>{children}</span>;
}

export function Empty({ panel, className, children }: { panel?: boolean; className?: string; children: ReactNode }) {
  return <div className={cx("tk-empty", panel && "tk-empty--panel", className)}>{children}</div>;
}

type StatusKind = "waiting" | "working" | "stopped" | "error" | "drovik-run";

const STATUS_ICON: Record<StatusKind, IconName> = {
  waiting: "warn",
  working: "working",
  stopped: "stopped",
  error: "error",
  "drovik-run": "working",
};

/** @testOnly */
export function StatusMark({
  kind,
  label,
  icon,
  className,
}: {
  kind: StatusKind;
  label: string;
  icon?: IconName;
  className?: string;
}) {
  return (
    <span
      role="img"
      aria-label={label}
      title={kind === "error" ? label : undefined}
      className={cx("tk-status-mark", `tk-status-mark--${kind}`, className)}
    >
      <Icon name={icon ?? STATUS_ICON[kind]} small />
    </span>
  );
}

// A loading bar: a busy progress bar when labelled, otherwise decorative.
/** @testOnly */
export function Shimmer({ label, className }: { label?: string; className?: string }) {
  return label ? (
    <div className={cx("tk-shimmer", className)} role="progressbar" aria-busy="true" aria-label={label} />
  ) : (
    <div className={cx("tk-shimmer", className)} aria-hidden="true" />
  );
}
