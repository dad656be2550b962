// The rows of Compare Directories with what each offers, the options of which rows show, and the
// question before a copy overwrites or an entry is deleted.
import { Button, Checkbox, Confirm, Input } from "../../components";
import { text } from "../../i18n";
import type { CompareRow } from "./api";
import { rowActions, type Ask, type CompareStep } from "./compareForm";

export function CompareRows({
  rows,
  writable,
  onCopy,
  onDelete,
}: {
  rows: readonly CompareRow[];
  // The sides the thread may write.
  writable: { left: boolean; right: boolean };
  onCopy: (row: CompareRow, to: "left" | "right") => void;
  onDelete: (row: CompareRow, side: "left" | "right") => void;
}) {
  return (
    <table className="editor-compare-rows" aria-label={text("editor.compare.rows")}>
      <tbody>
        {rows.map((row) => {
          const offers = rowActions(row, writable);
          const side = offers.delete;
          return (
            <tr key={row.path} aria-label={row.path}>
              <td className="tk-mono">{row.path}</td>
              <td>{text(`vcs.directory.${row.status}`)}</td>
              <td>
                {offers.copyLeft && (
                  <Button size="sm" variant="ghost" onClick={() => onCopy(row, "left")}>
                    {text("vcs.directory.copyLeft")}
                  </Button>
                )}
                {offers.copyRight && (
                  <Button size="sm" variant="ghost" onClick={() => onCopy(row, "right")}>
                    {text("vcs.directory.copyRight")}
                  </Button>
                )}
                {side && (
                  <Button size="sm" variant="ghost" onClick={() => onDelete(row, side)}>
                    {text("vcs.directory.delete")}
                  </Button>
                )}
              </td>
            </tr>
          );
        })}
      </tbody>
    </table>
  );
}

export function CompareOptions({
  identical,
  filter,
  step,
}: {
  identical: boolean;
  filter: string;
  step: (step: CompareStep) => void;
}) {
  return (
    <div className="editor-compare-options">
      <Checkbox
        label={text("vcs.directory.showEqual")}
        checked={identical}
        onChange={(e) => step({ type: "identical", on: e.currentTarget.checked })}
      />
      <Input
        aria-label={text("vcs.directory.filter")}
        placeholder={text("vcs.directory.filter")}
        value={filter}
        onChange={(e) => step({ type: "filter", text: e.currentTarget.value })}
      />
    </div>
  );
}

export function CompareQuestion({
  ask,
  left,
  right,
  onCancel,
  onConfirm,
}: {
  ask: Ask;
  left: string;
  right: string;
  onCancel: () => void;
  onConfirm: () => void;
}) {
  if (ask.kind === "overwrite")
    return (
      <Confirm
        title={text("vcs.directory.overwriteTitle")}
        message={text("vcs.directory.overwriteMessage", { path: ask.to === "left" ? left : right })}
        confirmLabel={text("vcs.directory.overwrite")}
        onCancel={onCancel}
        onConfirm={onConfirm}
      />
    );
  return (
    <Confirm
      title={text("vcs.directory.deleteTitle")}
      message={text("vcs.directory.deleteMessage", { path: ask.row.path })}
      confirmLabel={text("vcs.directory.delete")}
      destructive
      onCancel={onCancel}
      onConfirm={onConfirm}
    />
  );
}
