// The language section of the view settings: the packs to choose from, where they go, and the way
// back to the shipped ones.
import { useEffect, useState, useSyncExternalStore } from "react";
import { EN_US, useCurrentLanguage, useText } from "../i18n";
import { errorText } from "../ipc";
import { languagesRestoreDefaults } from "./api";
import { chooseLanguage, languagePacks, reloadLanguagePacks, startLanguages, subscribePacks } from "./store";

// Every root view runs this once: the stored language is applied and followed from then on.
export function useLanguageStartup(): void {
  useEffect(() => startLanguages(), []);
}

const LANGUAGE_FOLDER = "~/.quorrel/languages";

export function LanguageSection() {
  const t = useText();
  const current = useCurrentLanguage();
  const packs = useSyncExternalStore(subscribePacks, languagePacks, languagePacks);
  const [selected, setSelected] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);

  // The choice shows at once; once a language is applied (here or from another window) it shows that.
  useEffect(() => setSelected(null), [current]);
  const value = selected ?? current;
  const listed = packs.some((pack) => pack.id === EN_US);

  const choose = (id: string) => {
    setSelected(id);
    setFailure(null);
    chooseLanguage(id).catch((e: unknown) => setFailure(errorText(e)));
  };

  const restore = () => {
    setFailure(null);
    languagesRestoreDefaults().then(
      () => reloadLanguagePacks(),
      (e: unknown) => setFailure(errorText(e)),
    );
  };

  return (
    <section className="tk-settings-section" data-section="language" aria-labelledby="tk-language-title">
      <h2 id="tk-language-title">{t("language.title")}</h2>
      <p className="tk-hint">{t("language.hint")}</p>
      <label>
        {t("language.label")}{" "}
        <select value={value} onChange={(e) => choose(e.target.value)} data-language-select="">
          {listed ? null : <option value={EN_US}>{EN_US}</option>}
          {packs.map((pack) =>
            pack.problem !== undefined ? (
              <option key={pack.id} value={pack.id} disabled>
                {t("language.broken", { id: pack.id, problem: pack.problem })}
              </option>
            ) : (
              <option key={pack.id} value={pack.id}>
                {pack.name || pack.id}
              </option>
            ),
          )}
          {value !== EN_US && !packs.some((pack) => pack.id === value) ? <option value={value}>{value}</option> : null}
        </select>
      </label>
      <p>
        {t("language.dropThemHere")} <code>{LANGUAGE_FOLDER}</code>
      </p>
      <button type="button" className="tk-button" onClick={restore}>
        {t("language.restore")}
      </button>
      {failure !== null ? (
        <div role="alert" className="tk-alert" data-tone="error" style={{ userSelect: "text" }}>
          {failure}
        </div>
      ) : null}
    </section>
  );
}
