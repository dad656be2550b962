import type { KeyboardEvent, ReactNode } from "react";
import { cx } from "./classes";

interface TableRow {
  key: string;
  cells: ReactNode[];
  selected?: boolean;
  onAction?: () => void;
  label?: string;
}

interface TableProps {
  caption?: ReactNode;
  columns?: ReactNode[];
  rows: readonly TableRow[];
  rowHeader?: boolean;
  className?: string;
}

export function Table({ caption, columns, rows, rowHeader, className }: TableProps) {
  const onKeyDown = (e: KeyboardEvent, row: TableRow) => {
    if (row.onAction && (e.key === "Enter" || e.key === " ")) {
      e.preventDefault();
      row.onAction();
    }
  };
  return (
    <table className={cx("tk-table", className)}>
      {caption !== undefined && <caption>{caption}</caption>}
      {columns && (
        <thead>
          <tr>
            {columns.map((c, i) => (
              <th key={i} scope="col">
                {c}
              </th>
            ))}
          </tr>
        </thead>
      )}
      <tbody>
        {rows.map((row) => (
          <tr
            key={row.key}
            className={cx(row.selected && "is-selected", row.onAction && "tk-table-action")}
            aria-selected={row.selected ?? undefined}
            aria-label={row.label}
            tabIndex={row.onAction ? 0 : undefined}
            onClick={row.onAction}
            onKeyDown={(e) => onKeyDown(e, row)}
          >
            {row.cells.map((cell, i) =>
              i === 0 && rowHeader ? (
                <th key={i} scope="row">
                  {cell}
                </th>
              ) : (
                <td key={i}>{cell}</td>
              ),
            )}
          </tr>
        ))}
      </tbody>
    </table>
  );
}
