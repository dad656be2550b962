// "Specification Depth": the level declared for a folder's branch and the catalog's levels; a pick shows
// the engine's dry run first and writes only once confirmed.
import { useState } from "react";
import { Alert, Confirm, Dialog, Empty, Radio } from "../components";
import { useLoad } from "../floor/useLoad";
import { text } from "../i18n";
import { errorText } from "../ipc";
import { specLevelFor, specLevels, specLevelSet, type FolderLevel, type SpecLevel } from "./api";
import { levelBlocked, levelChoices, levelName, originText } from "./model";

const say = (key: string, params?: Record<string, string | number>) => text(key, params);

export function SpecDepthDialog({ dir, onClose }: { dir: string; onClose: () => void }) {
  const read = useLoad<{ folder: FolderLevel; levels: SpecLevel[] | null; levelsError: string | null }>(async () => {
    const [folder, catalog] = await Promise.all([
      specLevelFor(dir).catch((e: unknown): FolderLevel => ({
        level: null,
        origin: null,
        absent: { kind: "engine", reason: errorText(e) },
      })),
      specLevels().then(
        (c) => ({ levels: c?.levels ?? [], error: null as string | null }),
        (e: unknown) => ({ levels: null, error: errorText(e) }),
      ),
    ]);
    return { folder, levels: catalog.levels, levelsError: catalog.error };
  }, [dir]);
  const [change, setChange] = useState<{ level: string; branch: string; from: string | null; to: string } | null>(null);
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);

  const pick = (level: string) => {
    if (busy) return;
    setBusy(true);
    setFailure(null);
    specLevelSet(dir, level, true).then(
      (dry) => {
        setBusy(false);
        setChange({ level, branch: dry?.branch ?? "", from: dry?.from ?? null, to: dry?.to ?? level });
      },
      (e: unknown) => {
        setBusy(false);
        setFailure(text("specLevel.setFailed", { reason: errorText(e) }));
      },
    );
  };
  const confirm = () => {
    if (!change || busy) return;
    setBusy(true);
    specLevelSet(dir, change.level, false).then(onClose, (e: unknown) => {
      setBusy(false);
      setChange(null);
      setFailure(text("specLevel.setFailed", { reason: errorText(e) }));
    });
  };

  let body;
  if (read.error)
    body = (
      <Alert tone="error" selectable>
        {read.error}
      </Alert>
    );
  else if (!read.data) body = <Empty>{text("governance.readingShort")}</Empty>;
  else {
    const { folder, levels, levelsError } = read.data;
    const blocked = levelBlocked(folder, say);
    const known = levels ?? [];
    if (blocked) body = <Alert tone="warning">{blocked}</Alert>;
    else {
      const noLevels =
        levels === null
          ? text("specLevel.engineAbsent", { reason: levelsError ?? "" })
          : known.length === 0
            ? text("specLevel.engineAbsent", { reason: text("createThread.engineHasNoLevels") })
            : null;
      body = (
        <>
          <p>
            {text("specLevel.current", {
              level: levelName(folder.level, known, say),
              origin: originText(folder.origin, say),
            })}
          </p>
          {noLevels ? (
            <Alert tone="warning">{noLevels}</Alert>
          ) : (
            <fieldset className="gov-levels" disabled={busy}>
              <legend>{text("specLevel.choices")}</legend>
              {levelChoices(known).map((c) => (
                <div key={c.id} className="gov-level">
                  <Radio name="spec-level" label={c.name} checked={folder.level === c.id} onChange={() => pick(c.id)} />
                  <span className="tk-caption">{c.adds}</span>
                </div>
              ))}
            </fieldset>
          )}
        </>
      );
    }
  }
  const known = read.data?.levels ?? [];
  return (
    <Dialog title={text("specLevel.title")} onClose={() => !change && onClose()}>
      {body}
      {failure && (
        <Alert tone="error" selectable>
          {failure}
        </Alert>
      )}
      {change && (
        <Confirm
          title={text("specLevel.confirmTitle")}
          message={text("specLevel.confirmChange", {
            branch: change.branch,
            from: levelName(change.from, known, say),
            to: levelName(change.to, known, say),
          })}
          confirmLabel={text("specLevel.confirm")}
          busy={busy}
          onCancel={() => setChange(null)}
          onConfirm={confirm}
        />
      )}
    </Dialog>
  );
}
