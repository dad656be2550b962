// What the chain confirmation says the chain will do and read: the warnings every chain carries (its
// merge target where it merges into a development), the instructions each role is directed to, what
// the worker of this way of working cannot do, the model and effort declared, and the entries of the
// ignore file it does not honour.
import { Alert } from "../components";
import { text } from "../i18n";
import type { ChainTarget } from "./api";
import { DEGRADATIONS } from "./worker";

const KNOWN_DEGRADATIONS = new Set<string>(DEGRADATIONS);

const code = (s: string) => <code>{s}</code>;

export function ChainNotes({ target, degradations }: { target: ChainTarget | null; degradations: readonly string[] }) {
  const merging = target?.mergeInto;
  return (
    <>
      <Alert tone="warning">{text("chain.confirm.agents")}</Alert>
      <Alert tone="warning">
        {merging ? text("chain.confirm.publishesGovernanceOnly") : text("chain.confirm.publishes")}
      </Alert>
      <Alert tone="warning">
        {merging ? text("chain.confirm.mergesInto", { branch: merging }) : text("chain.confirm.proposes")}
      </Alert>
      <Alert tone="warning">{text("chain.confirm.uncommitted")}</Alert>
      <p className="tk-caption">{text("chain.confirm.hours")}</p>
      {target?.instructions && target.instructions.length > 0 ? (
        <>
          <p className="tk-caption">{text("chain.confirm.instructions")}</p>
          <ul>
            {target.instructions.map((i) => (
              <li key={i.role}>{text("chain.confirm.instruction", i)}</li>
            ))}
          </ul>
        </>
      ) : target?.instructionsDegraded === "entryUnavailable" ? (
        <Alert tone="warning">{text("chain.confirm.instructionsNotDirected")}</Alert>
      ) : target?.instructionsDegraded === "noDocuments" ? (
        <p className="tk-caption">{text("chain.confirm.instructionsNone")}</p>
      ) : null}
      {degradations.length > 0 && (
        <>
          <p className="tk-caption">{text("chain.confirm.degradations")}</p>
          <ul className="chain-confirm-degradations">
            {degradations.map((d) => (
              <li key={d}>{KNOWN_DEGRADATIONS.has(d) ? text(`chain.confirm.degradation.${d}`) : d}</li>
            ))}
          </ul>
        </>
      )}
      {target?.declares && (
        <p className="tk-caption chain-confirm-declares">
          {text("chain.confirm.declares")} {text("chain.confirm.declaredModel")}{" "}
          {code(target.declares.model || text("chain.confirm.notDeclared"))}, {text("chain.confirm.declaredEffort")}{" "}
          {code(target.declares.effort || text("chain.confirm.notDeclared"))}
        </p>
      )}
      {target?.ignored && target.ignored.length > 0 && (
        <Alert tone="warning">
          <p>{text("chain.confirm.ignored")}</p>
          <ul>
            {target.ignored.map((x) => (
              <li key={x.entry}>
                {code(x.entry)}
                {text("chain.confirm.ignoredEntry")}
                {code(`"${x.text}"`)}
                {typeof x.wholeBytes === "number" && (
                  <div>{text("chain.confirm.ignoredWhole", { path: x.path, bytes: bytes(x.wholeBytes) })}</div>
                )}
              </li>
            ))}
          </ul>
        </Alert>
      )}
    </>
  );
}

function bytes(n: number): string {
  try {
    return n.toLocaleString();
  } catch {
    return String(n);
  }
}
