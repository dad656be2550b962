// The filter bar's dialogs: a multi-choice with free values, the date range, and a path.
import { useMemo, useState } from "react";
import { Button, Checkbox, Dialog, Field, Input } from "../../components";
import { text } from "../../i18n";
import { nextDay, parseDay, dayText } from "./model";

// A dialog's Cancel and Apply buttons.
function ApplyCancel({ onCancel, onApply }: { onCancel: () => void; onApply: () => void }) {
  return (
    <>
      <Button onClick={onCancel}>{text("vcs.log.cancel")}</Button>
      <Button variant="primary" onClick={onApply}>
        {text("vcs.log.apply")}
      </Button>
    </>
  );
}

// Checked options in option order, then the free field's comma-separated values.
/** @testOnly */
export function choiceAnswer(options: readonly string[], checked: ReadonlySet<string>, free: string): string[] {
  const picked = options.filter((o) => checked.has(o));
  const extra = free
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "" && !picked.includes(s));
  return [...picked, ...extra];
}

export function MultiChoiceDialog({
  title,
  options,
  current,
  freeLabel,
  onAnswer,
  onClose,
}: {
  title: string;
  options: readonly string[];
  current: readonly string[];
  freeLabel: string;
  onAnswer: (values: string[]) => void;
  onClose: () => void;
}) {
  const [filter, setFilter] = useState("");
  const [checked, setChecked] = useState(() => new Set(current.filter((v) => options.includes(v))));
  const [free, setFree] = useState(() => current.filter((v) => !options.includes(v)).join(", "));
  const shown = useMemo(() => options.filter((o) => o.toLowerCase().includes(filter.toLowerCase())), [options, filter]);
  return (
    <Dialog
      title={title}
      onClose={onClose}
      footer={
        <ApplyCancel
          onCancel={onClose}
          onApply={() => {
            onAnswer(choiceAnswer(options, checked, free));
            onClose();
          }}
        />
      }
    >
      <Field label={text("vcs.filter")} htmlFor="vcs-log-choice-filter">
        <Input id="vcs-log-choice-filter" value={filter} onChange={(e) => setFilter(e.target.value)} autoFocus />
      </Field>
      <div className="vcs-log-choices" role="group" aria-label={title}>
        {shown.map((o) => (
          <Checkbox
            key={o}
            label={o}
            checked={checked.has(o)}
            onChange={(e) => {
              const next = new Set(checked);
              if (e.target.checked) next.add(o);
              else next.delete(o);
              setChecked(next);
            }}
          />
        ))}
      </div>
      <Field label={freeLabel} htmlFor="vcs-log-choice-free">
        <Input id="vcs-log-choice-free" value={free} onChange={(e) => setFree(e.target.value)} />
      </Field>
    </Dialog>
  );
}

interface DateAnswer {
  after: number | null;
  before: number | null;
}

// From the start of the from-day to the start of the day after the to-day.
/** @testOnly */
export function dateAnswer(from: string, to: string): DateAnswer | { error: string } {
  const f = from.trim() === "" ? null : parseDay(from);
  const t = to.trim() === "" ? null : parseDay(to);
  if ((from.trim() !== "" && f === null) || (to.trim() !== "" && t === null))
    return { error: text("vcs.dates.choose") };
  if (f === null && t === null) return { error: text("vcs.dates.choose") };
  if (f !== null && t !== null && f > t) return { error: text("vcs.dates.reversed") };
  return { after: f, before: t === null ? null : nextDay(t) };
}

export function dateLabel(after: number | null, before: number | null): string {
  // The end day shown is the last day included, one before the exclusive bound.
  const end = before === null ? null : dayText(before - 12 * 3600 * 1000);
  if (after !== null && end !== null) return `${dayText(after)} – ${end}`;
  if (after !== null) return text("vcs.log.dateAfter", { date: dayText(after) });
  return text("vcs.log.dateUntil", { date: end ?? "" });
}

export function DateDialog({ onAnswer, onClose }: { onAnswer: (a: DateAnswer) => void; onClose: () => void }) {
  const [from, setFrom] = useState("");
  const [to, setTo] = useState("");
  const [error, setError] = useState<string | null>(null);
  const apply = () => {
    const a = dateAnswer(from, to);
    if ("error" in a) return setError(a.error);
    onAnswer(a);
    onClose();
  };
  return (
    <Dialog
      title={text("vcs.dates.title")}
      onClose={onClose}
      footer={<ApplyCancel onCancel={onClose} onApply={apply} />}
    >
      <Field label={text("vcs.dates.from")} htmlFor="vcs-log-date-from">
        <Input
          id="vcs-log-date-from"
          placeholder="YYYY-MM-DD"
          aria-label={text("vcs.dates.fromName")}
          value={from}
          onChange={(e) => setFrom(e.target.value)}
          autoFocus
        />
      </Field>
      <Field label={text("vcs.dates.to")} htmlFor="vcs-log-date-to" error={error}>
        <Input
          id="vcs-log-date-to"
          placeholder="YYYY-MM-DD"
          aria-label={text("vcs.dates.toName")}
          value={to}
          onChange={(e) => setTo(e.target.value)}
        />
      </Field>
    </Dialog>
  );
}

export function TextDialog({
  title,
  label,
  initial,
  onAnswer,
  onClose,
}: {
  title: string;
  label: string;
  initial: string;
  onAnswer: (value: string) => void;
  onClose: () => void;
}) {
  const [value, setValue] = useState(initial);
  const [error, setError] = useState<string | null>(null);
  const apply = () => {
    if (value.trim() === "") return setError(text("vcs.dialog.valueEmpty"));
    onAnswer(value.trim());
    onClose();
  };
  return (
    <Dialog title={title} onClose={onClose} footer={<ApplyCancel onCancel={onClose} onApply={apply} />}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          apply();
        }}
      >
        <Field label={label} htmlFor="vcs-log-text-value" error={error}>
          <Input id="vcs-log-text-value" value={value} onChange={(e) => setValue(e.target.value)} autoFocus />
        </Field>
      </form>
    </Dialog>
  );
}
