// The option pages of the build, language and tool groups: data for the one renderer, and the
// Prettier and Actions on Save pages that the formatter and the save read.
import { Button, Checkbox, Select } from "../../components";
import { useSettingsPage } from "../../floor/settingsPages";
import { text } from "../../i18n";
import { label, OptionSections, type Row, type Section } from "../options";
import { Field, I, useShownValues, pathRow, sdkRow, stringListRow, textRow, tokenRow, TypedInput } from "./controls";
import { strings, textOf, toggledSaveAction } from "./rules";
import { useId } from "react";

const check = (key: string, labelKey: string, hintKey?: string): Row => ({ kind: "check", key, labelKey, hintKey });
const number = (
  key: string,
  labelKey: string,
  min: number,
  max: number,
  extra: { step?: number; unitKey?: string; hintKey?: string; disabled?: (v: (k: string) => unknown) => boolean } = {},
): Row => ({ kind: "number", key, labelKey, min, max, integer: true, ...extra });

// ---- Build, Execution, Deployment ------------------------------------------------------------

export const GRADLE: Section[] = [
  {
    rows: [
      sdkRow({
        key: "languages.java.gradle.jvm",
        labelKey: I("gradle.jvm"),
        emptyKey: I("gradle.jvmEmpty"),
        hintKey: I("gradle.jvmHint"),
        jdk: true,
      }),
      tokenRow(
        {
          key: "languages.java.gradle.distribution",
          labelKey: I("gradle.distribution"),
          hintKey: I("gradle.distributionHint"),
        },
        [
          { value: "wrapper", labelKey: I("gradle.wrapper") },
          { value: "local", labelKey: I("gradle.local") },
        ],
      ),
      pathRow({
        key: "languages.java.gradle.home",
        labelKey: I("gradle.home"),
        placeholderKey: I("gradle.homePlaceholder"),
        hintKey: I("gradle.homeHint"),
        shown: (v) => v("languages.java.gradle.distribution") === "local",
      }),
      pathRow({
        key: "languages.java.gradle.userHome",
        labelKey: I("gradle.userHome"),
        placeholderKey: I("gradle.userHomePlaceholder"),
        hintKey: I("gradle.userHomeHint"),
      }),
    ],
  },
];

export const MAVEN: Section[] = [
  {
    rows: [
      sdkRow({
        key: "languages.java.maven.home",
        labelKey: I("maven.home"),
        emptyKey: I("maven.homeEmpty"),
        detailKey: I("maven.homeDetail"),
        hintKey: I("maven.homeHint"),
      }),
      pathRow({
        key: "languages.java.maven.userSettings",
        labelKey: I("maven.userSettings"),
        placeholderKey: I("maven.userSettingsPlaceholder"),
        hintKey: I("maven.userSettingsHint"),
      }),
      pathRow({
        key: "languages.java.maven.localRepository",
        labelKey: I("maven.localRepository"),
        placeholderKey: I("maven.localRepositoryPlaceholder"),
        hintKey: I("maven.localRepositoryHint"),
      }),
    ],
  },
];

const ENCODINGS = [
  "UTF-8",
  "UTF-16LE",
  "UTF-16BE",
  "ISO-8859-1",
  "windows-1250",
  "windows-1251",
  "windows-1252",
  "GBK",
  "GB18030",
  "Big5",
  "Shift_JIS",
  "EUC-JP",
  "EUC-KR",
  "KOI8-R",
];

export const CONSOLE: Section[] = [
  {
    rows: [
      {
        kind: "line",
        rows: [
          check("console.overrideBuffer", I("console.buffer")),
          number("console.bufferKb", I("console.buffer"), 16, 1_048_576, {
            unitKey: I("console.bufferUnit"),
            disabled: (v) => v("console.overrideBuffer") === false,
          }),
        ],
      },
      {
        kind: "custom",
        labelKeys: [I("console.bufferHint")],
        View: () => <p className="tk-hint">{text(I("console.bufferHint"))}</p>,
      },
      check("console.softWrap", I("console.softWrap")),
      tokenRow(
        { key: "console.encoding", labelKey: I("console.encoding"), hintKey: I("console.encodingHint") },
        ENCODINGS,
      ),
      stringListRow({ key: "console.foldPatterns", labelKey: I("console.fold"), hintKey: I("console.foldHint") }),
    ],
  },
];

export const DEBUGGER: Section[] = [
  {
    rows: [
      check("debugger.showOnBreakpoint", I("debugger.showOnBreakpoint")),
      check("debugger.focusAppOnBreakpoint", I("debugger.focusApp")),
      check("debugger.hideOnTermination", I("debugger.hideOnTermination")),
    ],
  },
  {
    titleKey: I("debugger.breakpoints"),
    rows: [
      check("debugger.breakpointsAnyFile", I("debugger.anyFile"), I("debugger.anyFileHint")),
      check("debugger.runToCursorInlay", I("debugger.runToCursor")),
    ],
  },
];

export const DATA_VIEWS: Section[] = [
  {
    rows: [
      check("debugger.inlineValues", I("dataViews.inline"), I("dataViews.inlineHint")),
      check("debugger.sortValues", I("dataViews.sort")),
      check("debugger.valueTooltip", I("dataViews.tooltip"), I("dataViews.tooltipHint")),
      check("debugger.valueTooltipOnSelection", I("dataViews.tooltipOnSelection")),
      number("debugger.valueTooltipDelay", I("dataViews.delay"), 0, 10_000, {
        step: 100,
        disabled: (v) => v("debugger.valueTooltip") === false,
      }),
    ],
  },
];

export const STEPPING: Section[] = [
  { rows: [check("debugger.skipLibraryCode", I("stepping.skipLibrary"), I("stepping.skipLibraryHint"))] },
];

export const PYTHON_DEBUGGER: Section[] = [
  {
    rows: [
      check("debugger.python.attachSubprocess", I("pythonDebugger.attach")),
      check("debugger.python.gevent", I("pythonDebugger.gevent"), I("pythonDebugger.geventHint")),
    ],
  },
];

export const RUN: Section[] = [
  {
    rows: [
      check("run.confirmRerun", I("run.confirmRerun")),
      check("run.confirmTerminate", I("run.confirmTerminate")),
      check("run.showOnStart", I("run.showOnStart")),
      number("run.terminationTimeoutMs", I("run.timeout"), 0, 600_000, {
        step: 500,
        unitKey: I("run.timeoutUnit"),
        hintKey: I("run.timeoutHint"),
      }),
    ],
  },
];

export const DEPLOYMENT_OPTIONS: Section[] = [
  {
    rows: [
      stringListRow({
        key: "deployment.exclude",
        labelKey: I("deployment.excludeNames"),
        hintKey: I("deployment.excludeNamesHint"),
      }),
      tokenRow({ key: "deployment.autoUpload", labelKey: I("deployment.autoUpload") }, [
        { value: "never", labelKey: I("deployment.never") },
        { value: "onExplicitSave", labelKey: I("deployment.onExplicitSave") },
        { value: "always", labelKey: I("deployment.always") },
      ]),
      check("deployment.deleteRemote", I("deployment.deleteRemote")),
      check("deployment.preserveTimestamps", I("deployment.preserveTimestamps")),
    ],
  },
];

// ---- Languages & Frameworks ------------------------------------------------------------------

export const GO: Section[] = [
  {
    rows: [
      sdkRow({
        key: "languages.go.goroot",
        labelKey: I("go.goroot"),
        emptyKey: I("default"),
        detailKey: I("go.gorootDetail"),
        hintKey: I("go.gorootHint"),
      }),
      pathRow({ key: "languages.go.gopath", labelKey: I("go.gopath"), placeholderKey: I("go.gopathPlaceholder") }),
    ],
  },
];

const AUTOMATIC = I("go.automatic");
const GO_OS =
  "aix android darwin dragonfly freebsd illumos ios js linux netbsd openbsd plan9 solaris wasip1 windows".split(" ");
const GO_ARCH = "386 amd64 arm arm64 loong64 mips mipsle mips64 mips64le ppc64 ppc64le riscv64 s390x wasm".split(" ");

function needsProject(sections: readonly Section[], noteKey: string) {
  return function ProjectOnly() {
    const page = useSettingsPage();
    if (!page.threadId && !page.projectId) return <p className="tk-hint">{text(noteKey)}</p>;
    return <OptionSections sections={sections} />;
  };
}

export const GO_BUILD_TAGS: Section[] = [
  {
    rows: [
      tokenRow({ key: "languages.go.buildTags.os", labelKey: I("go.os") }, GO_OS, AUTOMATIC),
      tokenRow({ key: "languages.go.buildTags.arch", labelKey: I("go.arch") }, GO_ARCH, AUTOMATIC),
      textRow({
        key: "languages.go.buildTags.version",
        labelKey: I("go.version"),
        placeholderKey: I("go.versionPlaceholder"),
      }),
      tokenRow({ key: "languages.go.buildTags.compiler", labelKey: I("go.compiler") }, ["gc", "gccgo"], AUTOMATIC),
      tokenRow(
        { key: "languages.go.buildTags.cgo", labelKey: I("go.cgo") },
        [
          { value: "1", labelKey: I("go.enabled") },
          { value: "0", labelKey: I("go.disabled") },
        ],
        AUTOMATIC,
      ),
      textRow({
        key: "languages.go.buildTags.custom",
        labelKey: I("go.custom"),
        placeholderKey: I("go.customPlaceholder"),
      }),
      textRow({
        key: "languages.go.buildTags.experiments",
        labelKey: I("go.experiments"),
        placeholderKey: I("go.experimentsPlaceholder"),
      }),
    ],
  },
];
export const GoBuildTagsPage = needsProject(GO_BUILD_TAGS, I("go.tagsNoProject"));

const GO_ENV = [
  "GOPROXY",
  "GOPRIVATE",
  "GOFLAGS",
  "GONOPROXY",
  "GONOSUMDB",
  "GOSUMDB",
  "GOMODCACHE",
  "GOTOOLCHAIN",
  "GOWORK",
];
export const GO_MODULES: Section[] = [
  {
    rows: [
      check("languages.go.modules.autoVendor", I("go.autoVendor")),
      ...GO_ENV.map((name) => ({
        ...textRow({
          key: `languages.go.modules.env.${name}`,
          labelKey: `settings.inert.go.env.${name}`,
          blankRemoves: true,
        }),
      })),
    ],
  },
];

export const JAVA: Section[] = [
  {
    rows: [
      sdkRow({
        key: "languages.java.jdk",
        labelKey: I("java.projectJdk"),
        emptyKey: I("java.sdk"),
        detailKey: I("java.sdkDetail"),
        hintKey: I("java.sdkHint"),
        jdk: true,
      }),
    ],
  },
  {
    titleKey: I("java.languageServer"),
    rows: [
      sdkRow({
        key: "languages.java.jdtlsJdk",
        labelKey: I("java.jdk"),
        emptyKey: I("default"),
        detailKey: I("java.jdkDetail"),
        hintKey: I("java.jdkHint"),
      }),
      textRow({
        key: "languages.java.jdtlsVmArgs",
        labelKey: I("java.vmArgs"),
        placeholderKey: I("java.vmArgsPlaceholder"),
        hintKey: I("java.vmArgsHint"),
      }),
    ],
  },
];

export const NODE: Section[] = [
  {
    rows: [
      sdkRow({
        key: "languages.node.interpreter",
        labelKey: I("node.interpreter"),
        emptyKey: I("default"),
        detailKey: I("node.interpreterDetail"),
        hintKey: I("node.interpreterHint"),
      }),
      tokenRow(
        {
          key: "languages.node.packageManager",
          labelKey: I("node.packageManager"),
          hintKey: I("node.packageManagerHint"),
        },
        ["npm", "pnpm", "yarn", "bun"],
        I("node.auto"),
      ),
    ],
  },
];

const disabledButtons = (keys: string[]): Row => ({
  kind: "custom",
  labelKeys: keys,
  View: () => (
    <div className="tk-set-row tk-set-tools-toolbar">
      {keys.map((k) => (
        <Button key={k} disabled>
          {text(k)}
        </Button>
      ))}
    </div>
  ),
});

export const PYTHON: Section[] = [
  {
    rows: [
      sdkRow({
        key: "languages.python.interpreter",
        labelKey: I("python.interpreter"),
        emptyKey: I("python.none"),
        hintKey: I("python.interpreterHint"),
      }),
      disabledButtons([I("python.addInterpreter")]),
    ],
  },
  {
    titleKey: I("python.packagesTitle"),
    rows: [
      disabledButtons([I("python.install"), I("python.uninstall"), I("python.upgrade"), I("python.reload")]),
      {
        kind: "custom",
        labelKeys: [I("python.noInterpreterSelected")],
        View: () => <p className="tk-hint">{text(I("python.noInterpreterSelected"))}</p>,
      },
    ],
  },
  {
    titleKey: I("python.terminal"),
    rows: [check("languages.python.activateVirtualenv", I("python.activate"), I("python.activateHint"))],
  },
];

export const RUBY: Section[] = [
  {
    rows: [
      sdkRow({
        key: "languages.ruby.interpreter",
        labelKey: I("ruby.interpreter"),
        emptyKey: I("default"),
        detailKey: I("ruby.interpreterDetail"),
        hintKey: I("ruby.interpreterHint"),
      }),
    ],
  },
];

export const RUST: Section[] = [
  {
    titleKey: I("rust.toolchain"),
    rows: [
      sdkRow({
        key: "languages.rust.toolchain",
        labelKey: I("rust.location"),
        emptyKey: I("default"),
        detailKey: I("rust.locationDetail"),
        hintKey: I("rust.locationHint"),
      }),
      pathRow({
        key: "languages.rust.stdlib",
        labelKey: I("rust.stdlib"),
        placeholderKey: I("rust.stdlibPlaceholder"),
        hintKey: I("rust.stdlibHint"),
      }),
    ],
  },
  {
    titleKey: I("rust.linters"),
    rows: [
      tokenRow({ key: "languages.rust.checkCommand", labelKey: I("rust.tool") }, [
        { value: "check", labelKey: I("rust.cargoCheck") },
        { value: "clippy", labelKey: I("rust.clippy") },
      ]),
      check("languages.rust.checkOnSave", I("rust.checkOnSave"), I("rust.checkOnSaveHint")),
    ],
  },
  {
    titleKey: I("rust.rustfmt"),
    rows: [
      textRow({
        key: "languages.rust.rustfmtArgs",
        labelKey: I("rust.rustfmtArgs"),
        hintKey: I("rust.rustfmtArgsHint"),
      }),
    ],
  },
];

export const TYPESCRIPT: Section[] = [
  {
    rows: [
      tokenRow(
        { key: "languages.typescript.version", labelKey: I("typescript.version"), hintKey: I("typescript.hint") },
        [
          { value: "bundled", labelKey: I("typescript.bundled") },
          { value: "workspace", labelKey: I("typescript.workspace") },
        ],
      ),
      disabledButtons([I("browse")]),
    ],
  },
];

// ---- Prettier ----------------------------------------------------------------------------------

const PRETTIER_LANGUAGES = [
  "markdown",
  "yaml",
  "css",
  "scss",
  "less",
  "html",
  "graphql",
  "javascript",
  "javascriptreact",
  "typescript",
  "typescriptreact",
  "json",
  "jsonc",
  "vue",
];
const P = (key: string) => `settings.prettier.${key}`;
export const PRETTIER_LABELS = [
  ...[
    "section",
    "path",
    "pathHint",
    "provider",
    "providerAuto",
    "providerPrettier",
    "runOnSave",
    "runOnSaveHint",
    "languages",
  ].map(P),
  ...PRETTIER_LANGUAGES.map((l) => P(`lang.${l}`)),
];

export function PrettierPage() {
  const page = useSettingsPage();
  const shown = useShownValues();
  const pathId = useId();
  const providerId = useId();
  const chosen = new Set(strings(page.value("languages.prettier.languages")));
  return (
    <fieldset className="tk-set-section">
      <legend>{label(P("section"))}</legend>
      <Field settingKey="languages.prettier.path" labelKey={P("path")} hintKey={P("pathHint")} id={pathId}>
        <TypedInput
          id={pathId}
          value={textOf(shown("languages.prettier.path"))}
          placeholder={text(P("pathPlaceholder"))}
          commit={(typed) => page.set("languages.prettier.path", typed.trim())}
        />
      </Field>
      <Field labelKey={P("provider")} id={providerId}>
        <Select
          id={providerId}
          value={page.value("languages.prettier.prefer") === true ? "prettier" : "auto"}
          onChange={(e) => page.set("languages.prettier.prefer", e.target.value === "prettier")}
        >
          <option value="auto">{text(P("providerAuto"))}</option>
          <option value="prettier">{text(P("providerPrettier"))}</option>
        </Select>
      </Field>
      <div className="tk-set-row" data-setting-keys="languages.prettier.runOnSave">
        <Checkbox
          label={label(P("runOnSave"))}
          checked={page.value("languages.prettier.runOnSave") === true}
          onChange={(e) => page.set("languages.prettier.runOnSave", e.target.checked)}
        />
        <div className="tk-field-hint tk-set-hint">{label(P("runOnSaveHint"))}</div>
      </div>
      <div
        className="tk-set-row"
        role="group"
        aria-label={text(P("languages"))}
        data-setting-keys="languages.prettier.languages"
      >
        <span className="tk-label">{label(P("languages"))}</span>
        <div className="tk-set-tools-languages">
          {PRETTIER_LANGUAGES.map((lang) => (
            <Checkbox
              key={lang}
              label={label(P(`lang.${lang}`))}
              checked={chosen.has(lang)}
              onChange={(e) => {
                const list = strings(page.value("languages.prettier.languages")).filter((l) => l !== lang);
                page.set("languages.prettier.languages", e.target.checked ? [...list, lang] : list);
              }}
            />
          ))}
        </div>
      </div>
    </fieldset>
  );
}

// ---- Actions on Save -------------------------------------------------------------------------

const A = (key: string) => `settings.actionsOnSave.${key}`;
export const ACTIONS_ON_SAVE_LABELS = [
  "activate",
  "reformat",
  "reformatHint",
  "optimizeImports",
  "optimizeImportsHint",
  "cleanup",
  "cleanupHint",
  "note",
  "noteLink",
].map(A);

export function ActionsOnSavePage() {
  const page = useSettingsPage();
  const list = page.value("editor.actionsOnSave");
  const kinds = strings(list);
  const kindSwitch = (kind: string, labelKey: string, hintKey: string) => (
    <div className="tk-set-row" data-setting-keys="editor.actionsOnSave">
      <Checkbox
        label={label(labelKey)}
        checked={kinds.includes(kind)}
        onChange={(e) => page.set("editor.actionsOnSave", toggledSaveAction(list, kind, e.target.checked))}
      />
      <div className="tk-field-hint tk-set-hint">{label(hintKey)}</div>
    </div>
  );
  return (
    <>
      <fieldset className="tk-set-section">
        <legend>{label(A("activate"))}</legend>
        <div className="tk-set-row" data-setting-keys="editor.formatOnSave">
          <Checkbox
            label={label(A("reformat"))}
            checked={page.value("editor.formatOnSave") === true}
            onChange={(e) => page.set("editor.formatOnSave", e.target.checked)}
          />
          <div className="tk-field-hint tk-set-hint">{label(A("reformatHint"))}</div>
        </div>
        {kindSwitch("source.organizeImports", A("optimizeImports"), A("optimizeImportsHint"))}
        {kindSwitch("source.fixAll", A("cleanup"), A("cleanupHint"))}
      </fieldset>
      <p className="tk-hint">
        {text(A("note"))}{" "}
        <Button variant="link" onClick={() => page.open("editor.general")}>
          {text(A("noteLink"))}
        </Button>
      </p>
    </>
  );
}

// ---- Pages with nothing stored ---------------------------------------------------------------

export function AgentsPage() {
  return (
    <>
      <TypedInput
        label={text(I("agents.searchLabel"))}
        value=""
        placeholder={text(I("agents.search"))}
        commit={() => {}}
      />
      <p className="tk-hint">{text(I("agents.notice"))}</p>
      <p className="tk-hint" aria-label={text(I("agents.list"))}>
        {text(I("agents.empty"))}
      </p>
    </>
  );
}

export function ProjectTrustPage() {
  return (
    <>
      <p className="tk-hint">{text(I("trust.intro"))}</p>
      {[I("trust.projects"), I("trust.locations")].map((k) => (
        <fieldset key={k} className="tk-set-section">
          <legend>{text(k)}</legend>
          <p className="tk-hint">{text(I("env.empty"))}</p>
          <div className="tk-set-tools-toolbar" role="toolbar" aria-label={text(I("trust.actions"))}>
            <Button disabled>{text(I("trust.revoke"))}</Button>
            <Button disabled>{text(I("trust.remove"))}</Button>
          </div>
        </fieldset>
      ))}
    </>
  );
}

const ROLES = ["source", "test", "resources", "testResources", "excluded"];
export function ProjectStructurePage() {
  const page = useSettingsPage();
  if (!page.threadId && !page.projectId) return <p className="tk-hint">{text(I("structure.noProject"))}</p>;
  return (
    <>
      <fieldset className="tk-set-section">
        <legend>{text(I("structure.contentRoots"))}</legend>
        <p className="tk-hint">{text(I("structure.noRoots"))}</p>
        <Button disabled>{text(I("structure.addRoot"))}</Button>
      </fieldset>
      {ROLES.map((role) => (
        <fieldset key={role} className="tk-set-section">
          <legend>{text(I(`structure.folders.${role}`))}</legend>
          <p className="tk-hint">{text(I("structure.none"))}</p>
          <Button disabled>{text(I(`structure.role.${role}`))}</Button>
        </fieldset>
      ))}
      <OptionSections
        sections={[
          {
            rows: [
              textRow({
                key: "projectStructure.excludeFiles",
                labelKey: I("structure.excludeFiles"),
                placeholderKey: I("structure.excludePlaceholder"),
                hintKey: I("structure.excludeHint"),
              }),
            ],
          },
        ]}
      />
    </>
  );
}
