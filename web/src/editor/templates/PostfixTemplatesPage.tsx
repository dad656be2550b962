// The "Postfix Completion" page: the postfix switches and each built-in postfix template with its
// enable box, by language. It saves as soon as something changes.
import { useMemo, useState } from "react";
import { SearchBox } from "../../components";
import { text } from "../../i18n";
import { BUILTIN_POSTFIX, type PostfixTemplate } from "./builtins";
import { liveGroupName } from "./LiveTemplatesPage";
import { SaveFailed, TemplateSwitches, useSavedSettings } from "./pageParts";
import { postfixDescription, type TemplateSettings } from "./settings";

const SWITCHES: [keyof TemplateSettings, string][] = [
  ["postfix", "editor.templates.postfix.enable"],
  ["postfixExpandWithTab", "editor.templates.postfix.expandWithTab"],
  ["postfixShowInCompletion", "editor.templates.postfix.showInCompletion"],
];

// The postfix templates by group (the id's first part), filtered by key or group.
/** @testOnly */
export function postfixRows(filter: string): [string, PostfixTemplate[]][] {
  const q = filter.trim().toLowerCase();
  const groups = new Map<string, PostfixTemplate[]>();
  for (const t of BUILTIN_POSTFIX) {
    const group = t.id.slice(0, t.id.indexOf("."));
    if (q && !`${t.key} ${liveGroupName(group)}`.toLowerCase().includes(q)) continue;
    groups.set(group, [...(groups.get(group) ?? []), t]);
  }
  return [...groups];
}

export function PostfixTemplatesPage() {
  const { settings, save, failed } = useSavedSettings();
  const [filter, setFilter] = useState("");
  const rows = useMemo(() => postfixRows(filter), [filter]);
  return (
    <section className="tk-settings-section editor-templates-page" aria-labelledby="editor-postfix-title">
      <h2 id="editor-postfix-title">{text("settings.page.postfixCompletion")}</h2>
      <SaveFailed failed={failed} />
      <TemplateSwitches settings={settings} save={save} switches={SWITCHES} />
      <div className="editor-templates-toolbar">
        <SearchBox value={filter} onChange={setFilter} label={text("editor.templates.editor.filterTemplates")} />
      </div>
      <div className="editor-templates-list" role="list" aria-label={text("editor.templates.postfix")}>
        {rows.map(([group, list]) => (
          <div key={group} role="group" aria-label={liveGroupName(group)} className="editor-templates-group">
            <h3>{liveGroupName(group)}</h3>
            {list.map((t) => (
              <div key={t.id} role="listitem" className="editor-templates-row">
                <label className="tk-check">
                  <input
                    type="checkbox"
                    className="tk-check-input"
                    checked={!settings.disabledPostfix.includes(t.id)}
                    onChange={(e) =>
                      save({
                        ...settings,
                        disabledPostfix: e.target.checked
                          ? settings.disabledPostfix.filter((id) => id !== t.id)
                          : [...settings.disabledPostfix, t.id],
                      })
                    }
                  />
                  <span className="editor-templates-key">.{t.key}</span>
                </label>
                <span className="editor-templates-desc">{postfixDescription(t) || t.body.split("\n")[0]}</span>
              </div>
            ))}
          </div>
        ))}
      </div>
    </section>
  );
}
