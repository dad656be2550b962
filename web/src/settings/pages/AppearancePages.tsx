// The pages of the "Appearance & Behavior" group: appearance, system settings with date formats and
// the HTTP proxy, and notifications. Their keys are staged and written by OK or Apply; the defaults
// are the ones the back end answers with.
import { Alert, Button, Checkbox, Input, Select, Table } from "../../components";
import { groupEntry, NOTIFICATION_GROUPS, type PopupDisplay } from "../../floor/notifications";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { label, Marked, optionPage, type Choice, type Section } from "../options";
import { changedGroup, formatMoment, portForKind, proxyProblem, zoomOptions, type DateFormat } from "./rules";

const A = "settings.appearance";
const choices = (prefix: string, values: readonly string[]): Choice[] =>
  values.map((value) => ({ value, labelKey: `${prefix}.${value}` }));

// The scheme ids and the catalog keys of their names.
const SCHEMES: readonly Choice[] = [
  ["theme-default", "themeDefault"],
  ["dark-hc", "darkHc"],
  ["solarized-light", "solarizedLight"],
  ["solarized-dark", "solarizedDark"],
  ["one-light", "oneLight"],
  ["one-dark", "oneDark"],
].map(([value, key]) => ({ value, labelKey: `${A}.scheme.${key}` }));
const ANTIALIASING = choices(`${A}.aa`, ["subpixel", "greyscale", "none"]);

export const APPEARANCE_SECTIONS: readonly Section[] = [
  {
    rows: [
      {
        kind: "select",
        key: "editor.colorScheme",
        labelKey: `${A}.colorScheme`,
        choices: () => SCHEMES,
      },
      {
        kind: "check",
        key: "appearance.differentToolWindowBackground",
        labelKey: `${A}.toolWindowBackground`,
        hintKey: `${A}.toolWindowBackground.hint`,
      },
    ],
  },
  {
    titleKey: `${A}.accessibility`,
    rows: [
      {
        kind: "select",
        key: "appearance.zoom",
        labelKey: `${A}.zoom`,
        choices: (value) =>
          zoomOptions(value("appearance.zoom")).map((percent) => ({
            value: percent,
            label: text(`${A}.zoomOption`, { percent }),
          })),
      },
      { kind: "check", key: "appearance.contrastScrollbars", labelKey: `${A}.contrastScrollbars` },
      {
        kind: "check",
        key: "appearance.redGreenVision",
        labelKey: `${A}.redGreenVision`,
        hintKey: `${A}.redGreenVision.hint`,
      },
    ],
  },
  {
    titleKey: `${A}.uiOptions`,
    rows: [
      {
        kind: "select",
        key: "appearance.mainMenuStyle",
        labelKey: `${A}.mainMenu`,
        choices: () => choices(`${A}.mainMenu`, ["hamburger", "merged"]),
      },
      {
        kind: "columns",
        columns: [
          [
            {
              kind: "check",
              key: "appearance.compactMode",
              labelKey: `${A}.compactMode`,
              hintKey: `${A}.compactMode.hint`,
            },
            { kind: "check", key: "appearance.fullPathInTitle", labelKey: `${A}.fullPathInTitle` },
            { kind: "check", key: "appearance.projectColorsInToolbar", labelKey: `${A}.projectColorsInToolbar` },
          ],
          [
            {
              kind: "check",
              key: "appearance.dndWithAltOnly",
              labelKey: `${A}.dndWithAltOnly`,
              hintKey: `${A}.dndWithAltOnly.hint`,
            },
            { kind: "check", key: "appearance.menuIcons", labelKey: `${A}.menuIcons` },
          ],
        ],
      },
    ],
  },
  {
    titleKey: `${A}.antialiasing`,
    rows: [
      {
        kind: "select",
        key: "appearance.ideAntialiasing",
        labelKey: `${A}.antialiasing.ide`,
        choices: () => ANTIALIASING,
      },
      {
        kind: "select",
        key: "appearance.editorAntialiasing",
        labelKey: `${A}.antialiasing.editor`,
        choices: () => ANTIALIASING,
      },
    ],
  },
  {
    titleKey: `${A}.toolWindows`,
    rows: [
      {
        kind: "columns",
        columns: [
          [
            { kind: "check", key: "appearance.showToolWindowBars", labelKey: `${A}.toolWindows.bars` },
            { kind: "check", key: "appearance.showToolWindowNames", labelKey: `${A}.toolWindows.names` },
            {
              kind: "check",
              key: "appearance.showToolWindowBadges",
              labelKey: `${A}.toolWindows.badges`,
              hintKey: `${A}.toolWindows.badges.hint`,
            },
          ],
          [
            {
              kind: "check",
              key: "appearance.widescreenToolWindows",
              labelKey: `${A}.toolWindows.widescreen`,
              hintKey: `${A}.toolWindows.widescreen.hint`,
            },
          ],
        ],
      },
    ],
  },
];

const S = "settings.system";

export const SYSTEM_SECTIONS: readonly Section[] = [
  {
    titleKey: `${S}.autosave`,
    rows: [
      {
        kind: "line",
        rows: [
          { kind: "check", key: "general.saveOnIdle", labelKey: `${S}.idle` },
          {
            kind: "number",
            key: "general.idleSeconds",
            labelKey: `${S}.idleSeconds`,
            min: 1,
            max: 3600,
            integer: true,
            unitKey: `${S}.seconds`,
            disabled: (value) => value("general.saveOnIdle") !== true,
          },
        ],
      },
      { kind: "check", key: "files.autoSave", labelKey: `${S}.autoSave` },
      { kind: "check", key: "files.syncOnFocus", labelKey: `${S}.syncOnFocus` },
    ],
  },
  {
    titleKey: `${S}.history`,
    rows: [
      {
        kind: "number",
        key: "files.localHistoryDays",
        labelKey: `${S}.history.days`,
        hintKey: `${S}.history.days.hint`,
        min: 1,
        max: 365,
        integer: true,
        unitKey: `${S}.history.days.unit`,
      },
      {
        kind: "number",
        key: "files.localHistoryMaxMb",
        labelKey: `${S}.history.size`,
        min: 1,
        max: 65536,
        step: 64,
        integer: true,
        unitKey: `${S}.history.size.unit`,
      },
    ],
  },
  {
    titleKey: `${S}.exit`,
    // Read by the program as a whole, never per project.
    rows: [{ kind: "check", key: "general.confirmExit", labelKey: `${S}.confirmExit`, scope: "global" }],
  },
];

const D = "settings.dateFormats";
const notOverriding = (value: (key: string) => unknown) => value("general.dateFormat.overrideSystem") !== true;

function DatePreview() {
  const page = useSettingsPage();
  const format: DateFormat = {
    overrideSystem: page.value("general.dateFormat.overrideSystem") === true,
    pattern: String(page.value("general.dateFormat.pattern") ?? ""),
    use24Hour: page.value("general.dateFormat.use24Hour") !== false,
    pretty: page.value("general.dateFormat.pretty") !== false,
  };
  const now = new Date();
  const texts = {
    momentsAgo: text(`${D}.momentsAgo`),
    minAgo: (n: number) => text(`${D}.minAgo`, { n }),
    today: (time: string) => text(`${D}.today`, { time }),
    yesterday: (time: string) => text(`${D}.yesterday`, { time }),
  };
  const samples = [2 * 3_600_000, 3 * 86_400_000].map((ago) =>
    formatMoment(new Date(now.getTime() - ago), now, format, texts),
  );
  return (
    <div className="tk-set-row" data-setting-keys="general.dateFormat">
      <span className="tk-label">{label(`${D}.preview`)}</span>{" "}
      <output className="tk-set-preview" aria-label={text(`${D}.preview`)}>
        {samples.join(" · ")}
      </output>
    </div>
  );
}

export const DATE_FORMAT_SECTIONS: readonly Section[] = [
  {
    rows: [
      { kind: "check", key: "general.dateFormat.overrideSystem", labelKey: `${D}.override` },
      {
        kind: "text",
        key: "general.dateFormat.pattern",
        labelKey: `${D}.pattern`,
        hintKey: `${D}.pattern.hint`,
        indent: true,
        blankRemoves: true,
        disabled: notOverriding,
      },
      {
        kind: "check",
        key: "general.dateFormat.use24Hour",
        labelKey: `${D}.use24Hour`,
        indent: true,
        disabled: notOverriding,
      },
      { kind: "check", key: "general.dateFormat.pretty", labelKey: `${D}.pretty`, hintKey: `${D}.pretty.hint` },
      { kind: "custom", labelKeys: [`${D}.preview`], View: DatePreview },
    ],
  },
];

const P = "settings.proxy";
const notManual = (value: (key: string) => unknown) => value("proxy.mode") !== "manual";

// The proxy type: changing it carries a default port over to the new type's.
function ProxyKind() {
  const page = useSettingsPage();
  const kind = page.value("proxy.kind", "global");
  const disabled = page.value("proxy.mode", "global") !== "manual";
  const choose = (next: "http" | "socks") => {
    if (next === kind) return;
    page.set("proxy.kind", next, "global");
    page.set("proxy.port", portForKind(page.value("proxy.port", "global"), kind, next), "global");
  };
  return (
    <div className="tk-set-row" role="radiogroup" aria-label={text(`${P}.kind.label`)} data-setting-keys="proxy.kind">
      <span className="tk-label">{label(`${P}.kind.label`)}</span>
      {(["http", "socks"] as const).map((k) => (
        <label key={k} className="tk-check">
          <input
            type="radio"
            className="tk-check-input"
            name="tk-set-proxy-kind"
            checked={kind === k}
            disabled={disabled}
            onChange={() => choose(k)}
          />
          <span>{label(`${P}.kind.${k}`)}</span>
        </label>
      ))}
    </div>
  );
}

function ProxyPassword() {
  return (
    <div className="tk-set-row tk-set-field">
      <span className="tk-label">{label(`${P}.password`)}</span>
      <Input type="password" aria-label={text(`${P}.password`)} value="" disabled readOnly />
    </div>
  );
}

function ProxyCheck() {
  const page = useSettingsPage();
  const at = (key: string) => page.value(`proxy.${key}`, "global");
  const problem = proxyProblem({
    mode: at("mode"),
    host: at("host"),
    port: at("port"),
    authenticate: at("authenticate"),
    login: at("login"),
  });
  return (
    <div className="tk-set-row">
      {problem && (
        <Alert tone="warning" selectable>
          {text(`${P}.problem.${problem}`)}
        </Alert>
      )}
      <Button disabled>{text(`${P}.check`)}</Button>
    </div>
  );
}

// Every proxy key goes to the global layer, whatever scope the page shows.
export const PROXY_SECTIONS: readonly Section[] = [
  {
    rows: [
      {
        kind: "radio",
        key: "proxy.mode",
        labelKey: `${P}.label`,
        scope: "global",
        hintKey: `${P}.mode.auto.hint`,
        choices: choices(`${P}.mode`, ["none", "auto", "manual"]),
      },
      { kind: "custom", labelKeys: [`${P}.kind.label`, `${P}.kind.http`, `${P}.kind.socks`], View: ProxyKind },
      { kind: "text", key: "proxy.host", labelKey: `${P}.host`, scope: "global", disabled: notManual },
      {
        kind: "number",
        key: "proxy.port",
        labelKey: `${P}.port`,
        scope: "global",
        min: 1,
        max: 65535,
        integer: true,
        disabled: notManual,
      },
      {
        kind: "text",
        key: "proxy.noProxy",
        labelKey: `${P}.noProxy`,
        hintKey: `${P}.noProxy.hint`,
        scope: "global",
        disabled: notManual,
      },
      { kind: "check", key: "proxy.authenticate", labelKey: `${P}.authenticate`, scope: "global", disabled: notManual },
      {
        kind: "text",
        key: "proxy.login",
        labelKey: `${P}.login`,
        scope: "global",
        indent: true,
        disabled: (value) => notManual(value) || value("proxy.authenticate") !== true,
      },
      { kind: "custom", labelKeys: [`${P}.password`], View: ProxyPassword },
      { kind: "custom", labelKeys: [`${P}.check`], View: ProxyCheck },
    ],
  },
];

const N = "settings.notifications";

function NotificationGroups() {
  const page = useSettingsPage();
  const rows = NOTIFICATION_GROUPS.map((id) => {
    const key = `notifications.groups.${id}`;
    const entry = groupEntry(page.value(key));
    const group = text(`${N}.group.${id}`);
    const change = (c: Parameters<typeof changedGroup>[1]) => page.set(key, changedGroup(page.value(key), c));
    return {
      key: id,
      cells: [
        <Marked key="g">{group}</Marked>,
        <Select
          key="p"
          aria-label={text(`${N}.popupOf`, { group })}
          value={entry.display}
          onChange={(e) => change({ display: e.target.value as PopupDisplay })}
        >
          {(["balloon", "sticky", "none"] as const).map((d) => (
            <option key={d} value={d}>
              {text(`${N}.display.${d}`)}
            </option>
          ))}
        </Select>,
        <Checkbox
          key="l"
          aria-label={text(`${N}.logOf`, { group })}
          checked={entry.log}
          onChange={(e) => change({ log: e.target.checked })}
        />,
      ],
    };
  });
  return (
    <div className="tk-set-row" data-setting-keys="notifications.groups">
      <Table
        caption={text(`${N}.groups`)}
        columns={[text(`${N}.col.group`), text(`${N}.col.popup`), text(`${N}.col.log`)]}
        rows={rows}
      />
    </div>
  );
}

export const NOTIFICATION_SECTIONS: readonly Section[] = [
  {
    rows: [
      { kind: "check", key: "notifications.balloons", labelKey: `${N}.balloons` },
      { kind: "check", key: "notifications.sound", labelKey: `${N}.sound` },
      {
        kind: "custom",
        labelKeys: [
          `${N}.groups`,
          `${N}.col.group`,
          `${N}.col.popup`,
          `${N}.col.log`,
          ...NOTIFICATION_GROUPS.map((g) => `${N}.group.${g}`),
        ],
        View: NotificationGroups,
      },
    ],
  },
];

export const AppearancePage = optionPage(APPEARANCE_SECTIONS);
export const SystemPage = optionPage(SYSTEM_SECTIONS);
export const DateFormatsPage = optionPage(DATE_FORMAT_SECTIONS);
export const ProxyPage = optionPage(PROXY_SECTIONS);
export const NotificationsPage = optionPage(NOTIFICATION_SECTIONS);
