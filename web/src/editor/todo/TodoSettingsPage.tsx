// The TODO settings page: each pattern on or off with its colour, case sensitivity and whether notes
// count only in comments. The settings are the page's own (local storage) and apply at once.
import { Button, Checkbox, Select } from "../../components";
import { registerSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { useStore } from "../../state";
import { COLOUR_CHOICES, defaultTodoSettings, PATTERNS, saveTodoSettings, todoSettings, type PatternId } from "./notes";

const K = (k: string) => `editor.todo.settings.${k}`;

function TodoSettingsPage() {
  const s = useStore(todoSettings);
  const setPattern = (id: PatternId, change: Partial<{ enabled: boolean; colour: string }>) =>
    saveTodoSettings({ ...s, patterns: { ...s.patterns, [id]: { ...s.patterns[id], ...change } } });
  return (
    <div className="todo-settings">
      <h3>{text(K("patterns"))}</h3>
      <table aria-label={text(K("list"))}>
        <thead>
          <tr>
            <th>{text(K("keyword"))}</th>
            <th>{text(K("pattern"))}</th>
            <th>{text(K("colour"))}</th>
          </tr>
        </thead>
        <tbody>
          {PATTERNS.map((id) => {
            const p = s.patterns[id];
            const known = Object.entries(COLOUR_CHOICES).find(([, v]) => v === p.colour)?.[0];
            return (
              <tr key={id}>
                <td>
                  <Checkbox
                    label={text(`editor.todo.pattern.${id}`)}
                    checked={p.enabled}
                    onChange={(e) => setPattern(id, { enabled: e.target.checked })}
                  />
                </td>
                <td>
                  <code>{`\\b${id}\\b.*`}</code>
                </td>
                <td>
                  <Select
                    aria-label={`${text(K("colour"))} ${text(`editor.todo.pattern.${id}`)}`}
                    value={known ?? ""}
                    onChange={(e) => setPattern(id, { colour: COLOUR_CHOICES[e.target.value] ?? p.colour })}
                  >
                    {known ? null : <option value="">{p.colour}</option>}
                    {Object.keys(COLOUR_CHOICES).map((c) => (
                      <option key={c} value={c}>
                        {text(K(`colour.${c}`))}
                      </option>
                    ))}
                  </Select>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
      <Checkbox
        label={text(K("matchCase"))}
        checked={s.matchCase}
        onChange={(e) => saveTodoSettings({ ...s, matchCase: e.target.checked })}
      />
      <Checkbox
        label={text(K("onlyInComments"))}
        checked={s.onlyInComments}
        onChange={(e) => saveTodoSettings({ ...s, onlyInComments: e.target.checked })}
      />
      <Button variant="link" onClick={() => saveTodoSettings(defaultTodoSettings())}>
        {text(K("restoreDefaults"))}
      </Button>
    </div>
  );
}

registerSettingsPage({
  id: "editor.todo",
  titleKey: K("title"),
  groupKey: "settings.group.editor",
  order: 46,
  savesApart: true,
  labelKeys: ["patterns", "matchCase", "onlyInComments", "colour", "restoreDefaults"].map(K),
  component: TodoSettingsPage,
});
