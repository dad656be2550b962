// Natural Languages › Spelling: the languages checked, the project's and the application's word
// lists, and the custom dictionary files, staged through the settings window like its other pages.
import { useState } from "react";
import { Button, Input } from "../../components";
import { registerSettingsPage, useSettingsPage, type SettingsScope } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { withWord } from "./dictionary";

const K = (k: string) => `editor.spelling.settings.${k}`;
const strings = (v: unknown) => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);

function ListEditor(props: {
  settingKey: string;
  scope: SettingsScope;
  title: string;
  hint: string;
  placeholder: string;
  empty: string;
  removeKey: string;
  add: (list: string[], value: string) => string[];
}) {
  const page = useSettingsPage();
  const [draft, setDraft] = useState("");
  const list = strings(page.value(props.settingKey, props.scope));
  const add = () => {
    const v = draft.trim();
    if (!v) return;
    page.set(props.settingKey, props.add(list, v), props.scope);
    setDraft("");
  };
  return (
    <fieldset className="tk-set-section">
      <legend>{props.title}</legend>
      <p className="tk-set-hint">{props.hint}</p>
      {list.length === 0 ? (
        <p>{props.empty}</p>
      ) : (
        <ul aria-label={props.title}>
          {list.map((w) => (
            <li key={w}>
              {w}{" "}
              <Button
                variant="link"
                aria-label={text(props.removeKey, { word: w, path: w })}
                onClick={() =>
                  page.set(
                    props.settingKey,
                    list.filter((x) => x !== w),
                    props.scope,
                  )
                }
              >
                ✕
              </Button>
            </li>
          ))}
        </ul>
      )}
      <Input
        aria-label={text(K("addWordTo"), { list: props.title })}
        placeholder={props.placeholder}
        value={draft}
        onChange={(e) => setDraft(e.target.value)}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          add();
        }}
      />
      <Button variant="link" onClick={add}>
        {text(K("add"))}
      </Button>
    </fieldset>
  );
}

function SpellingPage() {
  const page = useSettingsPage();
  return (
    <div className="spelling-settings">
      <fieldset className="tk-set-section">
        <legend>{text(K("languages"))}</legend>
        <ul>
          <li>{text(K("language.enUS"))}</li>
          <li>{text(K("language.enGB"))}</li>
        </ul>
      </fieldset>
      {page.projectScopeOffered ? (
        <ListEditor
          settingKey="spelling.projectWords"
          scope="project"
          title={text(K("projectWords"))}
          hint={text(K("projectWordsHint"))}
          placeholder={text(K("wordPlaceholder"))}
          empty={text(K("noWords"))}
          removeKey={K("removeWord")}
          add={withWord}
        />
      ) : null}
      <ListEditor
        settingKey="spelling.ideWords"
        scope="global"
        title={text(K("ideWords"))}
        hint={text(K("ideWordsHint"))}
        placeholder={text(K("wordPlaceholder"))}
        empty={text(K("noWords"))}
        removeKey={K("removeWord")}
        add={withWord}
      />
      <ListEditor
        settingKey="spelling.customDictionaries"
        scope="global"
        title={text(K("customDictionaries"))}
        hint={text(K("dictionaryFilesHint"))}
        placeholder={text(K("dictionaryPlaceholder"))}
        empty={text(K("noDictionaries"))}
        removeKey={K("removeDictionary")}
        add={(list, v) => (list.includes(v) ? list : [...list, v])}
      />
    </div>
  );
}

function NaturalLanguagesPage() {
  const page = useSettingsPage();
  return (
    <div className="spelling-settings">
      <Button variant="link" onClick={() => page.open("editor.naturalLanguages.spelling")}>
        {text(K("title"))}
      </Button>
    </div>
  );
}

registerSettingsPage({
  id: "editor.naturalLanguages",
  titleKey: K("group"),
  groupKey: "settings.group.editor",
  order: 47,
  component: NaturalLanguagesPage,
});
registerSettingsPage({
  id: "editor.naturalLanguages.spelling",
  titleKey: K("title"),
  order: 0,
  projectScope: true,
  labelKeys: ["languages", "projectWords", "ideWords", "customDictionaries"].map(K),
  component: SpellingPage,
});
