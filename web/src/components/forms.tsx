import {
  forwardRef,
  useEffect,
  useId,
  useRef,
  type InputHTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type SelectHTMLAttributes,
  type TextareaHTMLAttributes,
} from "react";
import { text } from "../i18n";
import { useFieldHistory } from "./fieldHistory";
import { Button, IconButton } from "./buttons";
import { cx } from "./classes";

export const Input = forwardRef<HTMLInputElement, InputHTMLAttributes<HTMLInputElement>>(function Input(
  { className, ...rest },
  ref,
) {
  return <input ref={ref} className={cx("tk-input", className)} {...rest} />;
});

export const TextArea = forwardRef<HTMLTextAreaElement, TextareaHTMLAttributes<HTMLTextAreaElement>>(function TextArea(
  { className, ...rest },
  ref,
) {
  return <textarea ref={ref} className={cx("tk-input", className)} {...rest} />;
});

export const Select = forwardRef<HTMLSelectElement, SelectHTMLAttributes<HTMLSelectElement>>(function Select(
  { className, ...rest },
  ref,
) {
  return <select ref={ref} className={cx("tk-input", className)} {...rest} />;
});

interface CheckProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type"> {
  label?: ReactNode;
  indeterminate?: boolean;
}

function CheckLike({ type, label, indeterminate, className, ...rest }: CheckProps & { type: "checkbox" | "radio" }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = Boolean(indeterminate);
  }, [indeterminate]);
  const input = <input ref={ref} type={type} className={cx("tk-check-input", !label && className)} {...rest} />;
  if (!label) return input;
  return (
    <label className={cx("tk-check", className)}>
      {input}
      <span>{label}</span>
    </label>
  );
}

export function Checkbox(props: CheckProps) {
  return <CheckLike type="checkbox" {...props} />;
}

export function Radio(props: CheckProps) {
  return <CheckLike type="radio" {...props} />;
}

interface SwitchProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: string;
  showLabel?: boolean;
  disabled?: boolean;
  className?: string;
}

export function Switch({ checked, onChange, label, showLabel, disabled, className }: SwitchProps) {
  const button = (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={showLabel ? undefined : label}
      disabled={disabled}
      className={cx("tk-switch", checked && "is-checked", className)}
      onClick={() => onChange(!checked)}
    >
      <span className="tk-switch-thumb" />
    </button>
  );
  if (!showLabel) return button;
  return (
    <label className="tk-switch-label">
      {button}
      <span>{label}</span>
    </label>
  );
}

interface SearchBoxProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "onChange" | "value"> {
  value: string;
  onChange: (value: string) => void;
  label: string;
  // The clear button's label, where a page names it itself.
  clearLabel?: string;
}

// A search field with an undo of its own (Ctrl+Z, Ctrl+Shift+Z and Ctrl+Y; Cmd on a Mac).
export function SearchBox({ value, onChange, label, clearLabel, className, onKeyDown, ...rest }: SearchBoxProps) {
  const input = useRef<HTMLInputElement>(null);
  const history = useFieldHistory(value, onChange, () => input.current);
  return (
    <div role="search" className={cx("tk-search", className)}>
      <input
        ref={input}
        type="search"
        className="tk-input"
        aria-label={label}
        placeholder={label}
        value={value}
        onBeforeInput={history.onBeforeInput}
        onChange={history.onChange}
        onKeyDown={(e) => {
          history.onKeyDown(e);
          if (!e.defaultPrevented) onKeyDown?.(e);
        }}
        {...rest}
      />
      {value !== "" && (
        <IconButton
          icon="close"
          size="sm"
          className="tk-search-clear"
          label={clearLabel ?? text("common.clear")}
          onClick={() => {
            history.replace("");
            input.current?.focus();
          }}
        />
      )}
    </div>
  );
}

interface PathPickerProps {
  path: string;
  placeholder?: string;
  label?: string;
  editable?: boolean;
  onChange?: (path: string) => void;
  onBrowse: () => void;
  busy?: boolean;
  disabled?: boolean;
  className?: string;
}

export function PathPicker({
  path,
  placeholder,
  label,
  editable,
  onChange,
  onBrowse,
  busy,
  disabled,
  className,
}: PathPickerProps) {
  const labelId = useId();
  const empty = path === "";
  return (
    <div
      className={cx("tk-picker", empty && "is-empty", className)}
      role={label ? "group" : undefined}
      aria-labelledby={label ? labelId : undefined}
    >
      {label && (
        <span id={labelId} className="tk-label">
          {label}
        </span>
      )}
      {editable ? (
        <input
          className="tk-input tk-mono"
          value={path}
          placeholder={placeholder}
          disabled={disabled}
          onChange={(e) => onChange?.(e.target.value)}
        />
      ) : (
        <code className="tk-picker-path tk-mono" title={path || undefined}>
          {empty ? placeholder : path}
        </code>
      )}
      <Button size="sm" busy={busy} disabled={disabled} onClick={onBrowse}>
        {text("common.browse")}
      </Button>
    </div>
  );
}

interface SegmentedOption<T extends string> {
  value: T;
  label: ReactNode;
  disabled?: boolean;
}

interface SegmentedProps<T extends string> {
  options: readonly SegmentedOption<T>[];
  value: T;
  onChange: (value: T) => void;
  label?: string;
  className?: string;
}

// The next enabled option in a direction, wrapping around; the current one when none is enabled.
/** @testOnly */
export function nextEnabled(options: readonly { disabled?: boolean }[], from: number, step: 1 | -1): number {
  const n = options.length;
  for (let i = 1; i <= n; i++) {
    const at = (((from + step * i) % n) + n) % n;
    if (!options[at].disabled) return at;
  }
  return from;
}

export function Segmented<T extends string>({ options, value, onChange, label, className }: SegmentedProps<T>) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  const chosen = options.findIndex((o) => o.value === value);
  const onKeyDown = (e: KeyboardEvent, index: number) => {
    const step =
      e.key === "ArrowRight" || e.key === "ArrowDown" ? 1 : e.key === "ArrowLeft" || e.key === "ArrowUp" ? -1 : 0;
    if (!step) return;
    e.preventDefault();
    const next = nextEnabled(options, index, step);
    if (next === index) return;
    onChange(options[next].value);
    refs.current[next]?.focus();
  };
  return (
    <div role="radiogroup" aria-label={label} className={cx("tk-segmented", className)}>
      {options.map((option, index) => (
        <button
          key={option.value}
          ref={(el) => {
            refs.current[index] = el;
          }}
          type="button"
          role="radio"
          aria-checked={index === chosen}
          tabIndex={index === chosen || (chosen < 0 && index === 0) ? 0 : -1}
          disabled={option.disabled}
          className={cx("tk-segmented-option", index === chosen && "is-selected")}
          onClick={() => onChange(option.value)}
          onKeyDown={(e) => onKeyDown(e, index)}
        >
          {option.label}
        </button>
      ))}
    </div>
  );
}

interface FieldProps {
  label: ReactNode;
  htmlFor?: string;
  error?: ReactNode;
  hint?: ReactNode;
  children: ReactNode;
  className?: string;
}

export function Field({ label, htmlFor, error, hint, children, className }: FieldProps) {
  return (
    <div className={cx("tk-field", className)}>
      <label className="tk-label" htmlFor={htmlFor}>
        {label}
      </label>
      {children}
      {error ? (
        <div className="tk-field-error" role="alert">
          {error}
        </div>
      ) : hint ? (
        <div className="tk-field-hint">{hint}</div>
      ) : null}
    </div>
  );
}

export function Fieldset({
  legend,
  children,
  className,
}: {
  legend: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <fieldset className={cx("tk-fieldset", className)}>
      <legend>{legend}</legend>
      {children}
    </fieldset>
  );
}

interface CheckListItem {
  id: string;
  label: ReactNode;
  checked: boolean;
  disabled?: boolean;
  detail?: ReactNode;
  note?: ReactNode;
}

export function CheckList({
  items,
  onToggle,
  className,
}: {
  items: readonly CheckListItem[];
  onToggle: (id: string, checked: boolean) => void;
  className?: string;
}) {
  return (
    <ul className={cx("tk-checklist", className)}>
      {items.map((item) => (
        <li key={item.id} className="tk-checklist-item">
          <Checkbox
            label={item.label}
            checked={item.checked}
            disabled={item.disabled}
            onChange={(e) => onToggle(item.id, e.target.checked)}
          />
          {item.detail && <code className="tk-mono tk-checklist-detail">{item.detail}</code>}
          {item.note && <span className="tk-caption tk-checklist-note">{item.note}</span>}
        </li>
      ))}
    </ul>
  );
}

interface RepeatableProps<T> {
  rows: readonly T[];
  render: (row: T, index: number) => ReactNode;
  onAdd: () => void;
  onRemove: (index: number) => void;
  addLabel?: string;
  removeLabel?: string;
  className?: string;
}

export function Repeatable<T>({ rows, render, onAdd, onRemove, addLabel, removeLabel, className }: RepeatableProps<T>) {
  return (
    <div className={cx("tk-repeatable", className)}>
      {rows.map((row, index) => (
        <div key={index} className="tk-repeatable-row">
          <div className="tk-repeatable-content">{render(row, index)}</div>
          <IconButton
            icon="close"
            size="sm"
            label={removeLabel ?? text("common.remove")}
            onClick={() => onRemove(index)}
          />
        </div>
      ))}
      <Button variant="ghost" size="sm" icon="plus" onClick={onAdd}>
        {addLabel ?? text("common.add")}
      </Button>
    </div>
  );
}
