// The Vim page of the settings tree: the switch, the configuration file with what it mapped and what
// it could not use, and the handler of each contested stroke.
import { useEffect } from "react";
import { Button, Checkbox, Select, Table } from "../../components";
import { registerSettingsPage } from "../../floor/settingsPages";
import { listActions, runAction } from "../../floor/actions";
import { text } from "../../i18n";
import { currentKeymap, descriptorOf, displayChord, platform } from "../../keymap/api";
import { useStore } from "../../state";
import { rcState, reloadRc, windowHasEditors } from "./rc";
import {
  CONFLICTS,
  followStoredVim,
  handlerOf,
  setHandlers,
  setVimEnabled,
  vimEnabled,
  vimHandlers,
  withHandler,
  type Handler,
} from "./state";
import type { Ignored } from "./vimrc";

function reasonText(i: Ignored): string {
  return i.reason === "unreadable" && i.detail ? i.detail : text(`editor.vim.reason.${i.reason}`);
}

function actionTitle(id: string): string {
  const registered = listActions().find((a) => a.id === id);
  if (registered) return registered.title;
  const d = descriptorOf(id);
  return d ? text(d.title) : id;
}

// The titles of the actions bound to the stroke or to a chord beginning with it.
function ideActions(stroke: string): string {
  const k = currentKeymap.get();
  const ids = new Set<string>();
  for (const [chord, id] of k.chords) if (chord === stroke || chord.startsWith(`${stroke} `)) ids.add(id);
  return ids.size ? [...ids].map(actionTitle).join(", ") : "—";
}

function VimPage() {
  const on = useStore(vimEnabled);
  const handlers = useStore(vimHandlers);
  const rc = useStore(rcState);
  useEffect(() => followStoredVim(), []);
  useEffect(() => {
    if (on && !rc.loaded) void reloadRc();
    // eslint-disable-next-line react-hooks/exhaustive-deps -- read as Vim is turned on, not each time the rc empties
  }, [on]);
  const choose = (stroke: string, h: Handler) => setHandlers(withHandler(handlers, stroke, h));
  return (
    <div className="editor-vim-page">
      <Checkbox
        label={text("editor.vim.page.enable")}
        checked={on}
        onChange={(e) => setVimEnabled(e.currentTarget.checked)}
      />
      <h3 className="tk-h3">{text("editor.vim.page.configFile")}</h3>
      <p>
        <Button
          disabled={!on}
          onClick={() => {
            // The editors' window reads it again too (a settings window runs its owner's action).
            if (!windowHasEditors()) void reloadRc();
            runAction("vim.reloadRc", "user");
          }}
        >
          {text("editor.vim.page.reload")}
        </Button>{" "}
        {!rc.loaded
          ? text("editor.vim.page.notRead")
          : rc.path
            ? `${rc.path} · ${text("editor.vim.page.mappingsCount", { count: rc.mappings.length })}`
            : text("editor.vim.page.notFound")}
      </p>
      <p>{text("editor.vim.page.supported")}</p>
      {rc.ignored.length > 0 && (
        <section aria-label={text("editor.vim.page.ignored")}>
          <h3 className="tk-h3">{text("editor.vim.page.ignored")}</h3>
          <ul>
            {rc.ignored.map((i, n) => (
              <li key={n}>{`${i.file}:${i.line}: ${i.text} — ${reasonText(i)}`}</li>
            ))}
          </ul>
        </section>
      )}
      <h3 className="tk-h3">{text("editor.vim.page.mappings")}</h3>
      {rc.mappings.length === 0 ? (
        <p>{text("editor.vim.page.noMappings")}</p>
      ) : (
        <Table
          caption={text("editor.vim.page.mappings")}
          columns={[text("editor.vim.page.mode"), text("editor.vim.page.keys"), text("editor.vim.page.runs")]}
          rows={rc.mappings.map((m, n) => ({
            key: String(n),
            cells: [text(`editor.vim.context.${m.context}`), m.lhs, m.rhs],
          }))}
        />
      )}
      <h3 className="tk-h3">{text("editor.vim.page.conflicts")}</h3>
      <p>{text("editor.vim.page.conflictsHint")}</p>
      <Table
        caption={text("editor.vim.page.conflicts")}
        columns={[
          text("editor.vim.page.shortcut"),
          text("editor.vim.page.ideAction"),
          text("editor.vim.page.vim"),
          text("editor.vim.page.handler"),
        ]}
        rows={CONFLICTS.map((c) => {
          const shown = displayChord(c.stroke, platform);
          return {
            key: c.stroke,
            cells: [
              shown,
              ideActions(c.stroke),
              text(c.meaning),
              <Select
                key="handler"
                aria-label={text("editor.vim.page.handlerOf", { chord: shown })}
                value={handlerOf(handlers, c.stroke)}
                onChange={(e) => choose(c.stroke, e.currentTarget.value as Handler)}
              >
                <option value="vim">{text("editor.vim.page.handlerVim")}</option>
                <option value="ide">{text("editor.vim.page.handlerIde")}</option>
              </Select>,
            ],
          };
        })}
      />
      <Button disabled={Object.keys(handlers).length === 0} onClick={() => setHandlers({})}>
        {text("editor.vim.page.reset")}
      </Button>
    </div>
  );
}

registerSettingsPage({
  id: "editor.vim",
  titleKey: "editorSettings.page.vim",
  groupKey: "settings.group.editor",
  order: 45,
  savesApart: true,
  labelKeys: [
    "editor.vim.page.enable",
    "editor.vim.page.configFile",
    "editor.vim.page.ignored",
    "editor.vim.page.mappings",
    "editor.vim.page.conflicts",
  ],
  component: VimPage,
});
