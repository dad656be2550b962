import { forwardRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { cx } from "./classes";
import { Icon, type IconName } from "./icons";

type ButtonVariant = "primary" | "secondary" | "ghost" | "destructive" | "link";

interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: "md" | "sm";
  icon?: IconName;
  busy?: boolean;
  children?: ReactNode;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "secondary", size = "md", icon, busy, disabled, type = "button", className, children, ...rest },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      className={cx(
        "tk-btn",
        variant !== "secondary" && `tk-btn--${variant}`,
        size === "sm" && "tk-btn--sm",
        className,
      )}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
      {...rest}
    >
      {icon && <Icon name={icon} small={size === "sm"} />}
      {children}
    </button>
  );
});

interface IconButtonProps extends Omit<ButtonProps, "icon" | "children"> {
  icon: IconName;
  label: string;
  shortcut?: string;
  rotate?: number;
}

// Its label is both its accessible name and its tooltip.
export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { icon, label, shortcut, rotate, variant = "ghost", size, className, ...rest },
  ref,
) {
  return (
    <Button
      ref={ref}
      variant={variant}
      size={size}
      className={cx("tk-btn--icon", className)}
      aria-label={label}
      data-tooltip={label}
      data-tooltip-shortcut={shortcut}
      {...rest}
    >
      <Icon name={icon} small={size === "sm"} rotate={rotate} />
    </Button>
  );
});
