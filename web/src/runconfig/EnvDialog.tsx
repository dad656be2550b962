// "Environment Variables": the configuration's own variables as rows, and whether the system's are
// passed too.
import { useState } from "react";
import { Button, Checkbox, Dialog, IconButton, Input } from "../components";
import { text } from "../i18n";

interface Row {
  name: string;
  value: string;
}

/** @testOnly */
export function envRowsProblem(rows: readonly Row[]): string | null {
  const seen = new Set<string>();
  for (const r of rows) {
    const name = r.name.trim();
    if (name === "" && r.value !== "") return text("run.config.envNameEmpty");
    if (name === "") continue;
    if (seen.has(name)) return text("run.env.duplicate", { name });
    seen.add(name);
  }
  return null;
}

export function EnvDialog({
  env,
  includeSystemEnv,
  onClose,
  onOk,
}: {
  env: Record<string, string>;
  includeSystemEnv: boolean;
  onClose: () => void;
  onOk: (env: Record<string, string>, includeSystemEnv: boolean) => void;
}) {
  const [rows, setRows] = useState<Row[]>(() => Object.entries(env).map(([name, value]) => ({ name, value })));
  const [selected, setSelected] = useState<number | null>(null);
  const [include, setInclude] = useState(includeSystemEnv);
  const problem = envRowsProblem(rows);
  const setRow = (i: number, row: Row) => setRows(rows.map((r, j) => (j === i ? row : r)));
  const move = (step: number) => {
    if (selected === null) return;
    const to = selected + step;
    if (to < 0 || to >= rows.length) return;
    const next = [...rows];
    [next[selected], next[to]] = [next[to], next[selected]];
    setRows(next);
    setSelected(to);
  };
  const ok = () => {
    const out: Record<string, string> = {};
    for (const r of rows) if (r.name.trim() !== "") out[r.name.trim()] = r.value;
    onOk(out, include);
  };
  return (
    <Dialog
      title={text("run.env.title")}
      onClose={onClose}
      footer={
        <>
          {problem && <span className="run-error">{problem}</span>}
          <Button variant="ghost" onClick={onClose}>
            {text("run.edit.cancel")}
          </Button>
          <Button variant="primary" disabled={problem !== null} onClick={ok}>
            {text("run.edit.ok")}
          </Button>
        </>
      }
    >
      <span className="tk-label">{text("run.env.user")}</span>
      <div className="run-toolbar">
        <IconButton
          icon="plus"
          label={text("run.env.add")}
          onClick={() => {
            setRows([...rows, { name: "", value: "" }]);
            setSelected(rows.length);
          }}
        />
        <IconButton
          icon="close"
          label={text("run.env.remove")}
          disabled={selected === null}
          onClick={() => {
            setRows(rows.filter((_, j) => j !== selected));
            setSelected(null);
          }}
        />
        <IconButton icon="chevron" rotate={270} label={text("run.edit.moveUp")} onClick={() => move(-1)} />
        <IconButton icon="chevron" rotate={90} label={text("run.edit.moveDown")} onClick={() => move(1)} />
      </div>
      <table className="run-env-table" aria-label={text("run.env.userTable")}>
        <thead>
          <tr>
            <th>{text("run.env.name")}</th>
            <th>{text("run.env.value")}</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((r, i) => (
            <tr key={i} className={i === selected ? "is-selected" : undefined} onFocus={() => setSelected(i)}>
              <td>
                <Input
                  aria-label={text("run.env.varName", { n: i + 1 })}
                  value={r.name}
                  onChange={(e) => setRow(i, { ...r, name: e.currentTarget.value })}
                />
              </td>
              <td>
                <Input
                  aria-label={text("run.env.varValue", { n: i + 1 })}
                  value={r.value}
                  onChange={(e) => setRow(i, { ...r, value: e.currentTarget.value })}
                />
              </td>
            </tr>
          ))}
        </tbody>
      </table>
      <Checkbox
        label={text("run.env.include")}
        checked={include}
        onChange={(e) => setInclude(e.currentTarget.checked)}
      />
    </Dialog>
  );
}
