// The "Drovikar" page: the engine executable and keep-awake, both fields of the machine preferences,
// written at once by reading the whole record, changing the field and saving it back.
import { useCallback, useEffect, useId, useState } from "react";
import { Button, Fieldset, Input, Switch } from "../../components";
import { newestRead } from "../../floor/newestRead";
import { logFailure } from "../../floor/notifications";
import { text } from "../../i18n";
import { pickFilePath } from "../../ipc/pickers";
import { onPreferencesSaved, preferencesLoad } from "../api";
import { label } from "../options";
import { changePreferences, withEngine, withKeepAwake } from "./preferences";

type Prefs = Record<string, unknown>;

// Windows names its executables; elsewhere the picker offers every file.
const ENGINE_EXTENSIONS = /Windows/.test(globalThis.navigator?.userAgent ?? "") ? ["exe"] : undefined;

export function DrovikarPage() {
  const [prefs, setPrefs] = useState<Prefs | null>(null);
  const [typed, setTyped] = useState<string | null>(null);
  const id = useId();
  // The reads (at every focus and every save, in any window) and this page's saves answer in any
  // order: only the one begun last stands, so an older answer never takes back a newer change.
  const [newest] = useState(() => newestRead());
  const read = useCallback(() => {
    const stands = newest();
    preferencesLoad().then(
      (p) => stands() && setPrefs(p),
      (e: unknown) => logFailure("the preferences could not be read", e),
    );
  }, [newest]);
  useEffect(() => {
    read();
    window.addEventListener("focus", read);
    const off = onPreferencesSaved(read);
    return () => {
      window.removeEventListener("focus", read);
      off();
    };
  }, [read]);
  // A failed read or write leaves the field as typed and shows nothing new.
  const save = (edit: (p: Prefs) => Prefs) => {
    const stands = newest();
    return changePreferences(edit).then(
      (p) => stands() && setPrefs(p),
      (e: unknown) => logFailure("the preferences could not be saved", e),
    );
  };
  const storeEngine = (path: string) => {
    setTyped(path);
    void save((p) => withEngine(p, path));
  };

  const stored = typeof prefs?.drovikarExe === "string" ? prefs.drovikarExe : "";
  const value = typed ?? stored;
  const found = typeof prefs?.drovikarExeFound === "string" ? prefs.drovikarExeFound : null;
  const searched = Array.isArray(prefs?.drovikarExeSearched) ? (prefs.drovikarExeSearched as unknown[]) : null;
  const awake = prefs?.keepAwakeDuringRuns !== false;

  return (
    <>
      <Fieldset legend={label("drovikar.title")} className="tk-set-section">
        <div className="tk-field-hint tk-set-hint">{label("drovikar.hint")}</div>
        <div className="tk-set-line">
          <label htmlFor={id} className="tk-label">
            {label("drovikar.label")}
          </label>
          <Input id={id} value={value} onChange={(e) => storeEngine(e.target.value)} spellCheck={false} />
          <Button
            onClick={() =>
              void pickFilePath(text("drovikar.pickTitle"), ENGINE_EXTENSIONS).then(
                (path) => path !== null && storeEngine(path),
                (e: unknown) => logFailure("the engine could not be picked", e),
              )
            }
          >
            {text("drovikar.pick")}
          </Button>
        </div>
        {prefs?.drovikarExeMissing === true && value !== "" && (
          <p className="tk-set-note" role="status">
            {text("drovikar.missing")}
          </p>
        )}
        {value === "" && found && (
          <p className="tk-set-note" role="status">
            {text(prefs?.drovikarExeOrigin === "userFolder" ? "drovikar.foundUser" : "drovikar.foundPath", {
              path: found,
            })}{" "}
            <Button onClick={() => storeEngine(found)}>{text("drovikar.useThis")}</Button>
          </p>
        )}
        {value === "" && !found && searched && (
          <p className="tk-set-note" role="status">
            {text("drovikar.notFound", { searched: searched.map(String).join(", ") })}
          </p>
        )}
      </Fieldset>
      <Fieldset legend={label("keepAwake.title")} className="tk-set-section">
        <div className="tk-field-hint tk-set-hint">{label("keepAwake.hint")}</div>
        <Switch
          showLabel
          label={text("keepAwake.toggle")}
          checked={awake}
          disabled={prefs === null}
          onChange={(on) => void save((p) => withKeepAwake(p, on))}
        />
        {!awake && <p className="tk-set-note">{text("keepAwake.off")}</p>}
      </Fieldset>
    </>
  );
}
