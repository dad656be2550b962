// The pages of the Build, Languages & Frameworks, Tools and Security groups, Project Structure, and
// the action that opens the Editor Tools page.
import { registerSettingsPage, type SettingsPage } from "../../floor/settingsPages";
import { labelKeysOf, optionPage, type Section } from "../options";
import { I } from "./controls";
import { EDITOR_TOOLS_PAGE, registerOpenEditorTools } from "./openAction";
import * as P from "./pages";
import { CMAKE, DEPLOYMENT, EXTERNAL_TOOLS, RUN_TARGETS, SSH, recordPage } from "./records";
import type { RecordListSpec } from "./controls";
import { TOOLS_PAGE_LABELS, ToolsPage } from "./ToolsPage";
import "./tools.css";

const BUILD = "settings.group.build";
const LANGUAGES = "settings.group.languages";
const TOOLS = "settings.group.tools";
const SECURITY = "settings.group.security";

const title = (name: string) => I(`page.${name}`);

function options(
  id: string,
  name: string,
  order: number,
  sections: readonly Section[],
  extra: Partial<SettingsPage> = {},
) {
  registerSettingsPage({
    id,
    titleKey: title(name),
    order,
    labelKeys: labelKeysOf(sections),
    component: optionPage(sections),
    ...extra,
  });
}

const recordLabels = (spec: RecordListSpec) => [spec.listLabelKey, spec.emptyKey, I("add"), I("remove")];

function records(id: string, name: string, order: number, spec: RecordListSpec, extra: Partial<SettingsPage> = {}) {
  registerSettingsPage({
    id,
    titleKey: title(name),
    order,
    labelKeys: recordLabels(spec),
    component: recordPage(spec),
    ...extra,
  });
}

// Pages whose fields name programs, their arguments or environment start on the global layer: a
// project's own value of those counts only once the project is trusted.
const PROGRAMS_GLOBAL = { projectScope: true, defaultScope: "global" } as const;

// ---- Build, Execution, Deployment ------------------------------------------------------------

records("build.cmake", "cmake", 500, CMAKE, { groupKey: BUILD, ...PROGRAMS_GLOBAL });
options("build.gradle", "gradle", 501, P.GRADLE, { groupKey: BUILD });
options("build.maven", "maven", 502, P.MAVEN, { groupKey: BUILD });
options("build.console", "console", 503, P.CONSOLE, { groupKey: BUILD, projectScope: true });
options("build.debugger", "debugger", 504, P.DEBUGGER, { groupKey: BUILD, projectScope: true });
options("build.debugger.dataViews", "dataViews", 1, P.DATA_VIEWS);
options("build.debugger.stepping", "stepping", 2, P.STEPPING);
options("build.pythonDebugger", "pythonDebugger", 505, P.PYTHON_DEBUGGER, { groupKey: BUILD });
options("build.run", "run", 506, P.RUN, { groupKey: BUILD });
records("build.runTargets", "runTargets", 507, RUN_TARGETS, { groupKey: BUILD });
records("build.deployment", "deployment", 508, DEPLOYMENT, {
  groupKey: BUILD,
  projectScope: true,
  defaultScope: "project",
});
options("build.deployment.options", "deploymentOptions", 1, P.DEPLOYMENT_OPTIONS);

// ---- Languages & Frameworks ------------------------------------------------------------------

options("languages.go", "go", 400, P.GO, { groupKey: LANGUAGES });
registerSettingsPage({
  id: "languages.go.buildTags",
  titleKey: title("goBuildTags"),
  order: 1,
  labelKeys: labelKeysOf(P.GO_BUILD_TAGS),
  component: P.GoBuildTagsPage,
});
options("languages.go.modules", "goModules", 2, P.GO_MODULES);
options("languages.java", "java", 401, P.JAVA, { groupKey: LANGUAGES });
options("languages.node", "node", 402, P.NODE, { groupKey: LANGUAGES });
registerSettingsPage({
  id: "languages.prettier",
  titleKey: title("prettier"),
  groupKey: LANGUAGES,
  order: 403.5,
  ...PROGRAMS_GLOBAL,
  labelKeys: P.PRETTIER_LABELS,
  component: P.PrettierPage,
});
options("python.interpreter", "python", 404, P.PYTHON, { groupKey: LANGUAGES });
options("languages.ruby", "ruby", 405, P.RUBY, { groupKey: LANGUAGES });
options("languages.rust", "rust", 406, P.RUST, { groupKey: LANGUAGES });
options("languages.typescript", "typescript", 407, P.TYPESCRIPT, { groupKey: LANGUAGES });
registerSettingsPage({
  id: EDITOR_TOOLS_PAGE,
  titleKey: "tools.page.title",
  groupKey: LANGUAGES,
  order: 408,
  labelKeys: TOOLS_PAGE_LABELS,
  // The servers' messages send the user here by that name.
  keywordKeys: ["tools.page.keywords"],
  component: ToolsPage,
});

// ---- Tools and Security ----------------------------------------------------------------------

registerSettingsPage({
  id: "tools.agents",
  titleKey: title("agents"),
  groupKey: TOOLS,
  order: 500,
  labelKeys: [I("agents.searchLabel"), I("agents.notice")],
  component: P.AgentsPage,
});
registerSettingsPage({
  id: "tools.actionsOnSave",
  titleKey: "settings.actionsOnSave.title",
  groupKey: TOOLS,
  order: 601,
  projectScope: true,
  labelKeys: P.ACTIONS_ON_SAVE_LABELS,
  component: P.ActionsOnSavePage,
});
records("tools.externalTools", "externalTools", 602, EXTERNAL_TOOLS, { groupKey: TOOLS });
records("tools.sshConfigurations", "ssh", 603, SSH, { groupKey: TOOLS });
registerSettingsPage({
  id: "projectTrust",
  titleKey: title("projectTrust"),
  groupKey: SECURITY,
  order: 700,
  labelKeys: [I("trust.intro"), I("trust.projects"), I("trust.locations")],
  component: P.ProjectTrustPage,
});
registerSettingsPage({
  id: "projectStructure",
  titleKey: title("projectStructure"),
  order: 50,
  projectScope: true,
  defaultScope: "project",
  labelKeys: [I("structure.contentRoots"), I("structure.excludeFiles")],
  component: P.ProjectStructurePage,
});

registerOpenEditorTools();
