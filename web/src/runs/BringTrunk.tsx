// Bringing the trunk into a specification branch that is behind, as the chain and pilot
// confirmations offer it: the bring's state, its button and the box that launches anyway.
import { useState } from "react";
import { Alert, Button, Checkbox } from "../components";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { governanceBringTrunk } from "./api";

type Bring =
  { state: "bringing" } | { state: "brought"; trunk: string; kept: string[] } | { state: "failed"; text: string };

// `brought` runs after a successful bring: the confirmation asks again what it showed.
export function useBringTrunk(taskId: number | undefined, brought: () => void) {
  const [bring, setBring] = useState<Bring | null>(null);
  const bringing = bring?.state === "bringing";
  const bringTrunk = () => {
    if (taskId === undefined || bringing) return;
    setBring({ state: "bringing" });
    governanceBringTrunk(taskId).then(
      (a) => {
        setBring({ state: "brought", trunk: a.trunk, kept: a.keptBranchSide ?? [] });
        brought();
      },
      (e: unknown) => setBring({ state: "failed", text: errorText(e) }),
    );
  };
  return { bring, bringing, bringTrunk };
}

export function BehindControls({
  ns,
  trunk,
  onBring,
  bringing,
  behindOk,
  setBehindOk,
}: {
  ns: "chain.confirm" | "pilot.confirm";
  trunk: string;
  // Absent when there is nothing to bring the trunk in for.
  onBring?: () => void;
  bringing: boolean;
  behindOk: boolean;
  setBehindOk: (on: boolean) => void;
}) {
  return (
    <>
      {onBring && (
        <Button size="sm" disabled={bringing} onClick={onBring}>
          {text(`${ns}.bringTrunk`, { trunk })}
        </Button>
      )}
      <Checkbox
        label={text(`${ns}.launchBehind`)}
        checked={behindOk}
        disabled={bringing}
        onChange={(e) => setBehindOk(e.target.checked)}
      />
    </>
  );
}

export function BringState({ bring, trunk }: { bring: Bring | null; trunk: string }) {
  if (!bring) return null;
  if (bring.state === "bringing") return <p className="tk-caption">{text("chain.confirm.bringingTrunk", { trunk })}</p>;
  if (bring.state === "failed") return <Alert tone="severe">{bring.text}</Alert>;
  return (
    <Alert tone="info">
      {bring.kept.length > 0
        ? text("chain.confirm.trunkBroughtKept", { trunk: bring.trunk, paths: bring.kept.join(", ") })
        : text("chain.confirm.trunkBrought", { trunk: bring.trunk })}
    </Alert>
  );
}
