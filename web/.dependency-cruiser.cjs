// The page's layers, checked on every import of web/src (type-only imports count too):
//
//   roof    frame/ (title bar, status bar, menu bar, close flow), boot/, workbench/ (the window roots,
//           the main view, the thread rail, the welcome screen), main.tsx, routing.ts. Nothing below
//           imports them; ROOF orders them among themselves.
//   areas   one folder each, with its api.ts, store and views. An area imports the floor and only the
//           areas AREAS lists for it. An area's contributions.ts registers its menu items, menus and
//           tool windows in the floor's registries; workbench/contributions.ts loads each of those.
//   floor   ipc/ (commands, events), state/, i18n/ (the text catalog), tokens/, components/, view/,
//           and floor/: notifications, the pop-up menu host, the action registry, the menu,
//           tool-window and status-bar registries, and the stage tabs.
//
// The phone page (phone/src) is a build of its own: it imports the floor only, and nothing in src/
// imports it. Any cycle between two files fails too. A piece two areas need goes down to the lower
// one.
const FLOOR = {
  ipc: [],
  state: [],
  tokens: [],
  i18n: ["ipc"],
  view: ["ipc", "state"],
  components: ["i18n", "state"],
  floor: ["ipc", "i18n", "state", "components", "view"],
};

// Each area with the areas it may import, lowest first. As in the back end, projects sit below
// threads, and threads below tasks and sessions; the areas with no line above the floor come first.
const AREAS = {
  applog: [],
  languages: [],
  machine: [],
  profiles: [],
  shell: [],
  tools: [],
  uistate: [],
  windows: [],
  mcp: ["uistate"],
  mobile: [],
  projects: ["windows"],
  settings: ["languages", "projects", "shell", "tools", "uistate", "windows"],
  plugins: ["projects", "settings"],
  threads: ["profiles", "projects"],
  tasks: ["profiles", "threads"],
  initiatives: ["settings", "tasks"],
  governance: ["profiles", "projects", "settings", "shell", "threads", "windows"],
  conversations: ["tasks", "threads"],
  developments: ["governance", "profiles", "projects", "tasks", "threads", "windows"],
  runs: ["developments", "governance", "projects", "settings", "tasks", "threads", "windows"],
  sessions: [
    "conversations",
    "developments",
    "governance",
    "initiatives",
    "mcp",
    "profiles",
    "projects",
    "runs",
    "settings",
    "tasks",
    "threads",
    "windows",
  ],
  questions: ["projects", "runs", "sessions", "tasks", "threads"],
  stellwort: ["projects", "settings", "windows"],
  vcs: ["developments", "projects", "settings", "threads", "windows"],
  keymap: ["plugins", "settings", "vcs"],
  editor: ["keymap", "settings", "threads", "tools", "uistate", "vcs"],
  goto: ["editor"],
  runconfig: ["editor", "threads", "windows"],
  toolwindows: ["keymap", "plugins", "settings", "uistate", "vcs"],
  term: ["editor", "goto", "keymap", "runconfig", "sessions", "settings", "threads"],
  projecttree: ["editor", "keymap", "settings", "threads", "uistate", "vcs"],
};

// The roof: each folder may import the floor, every area, and the roof folders listed for it.
const ROOF = {
  boot: [],
  frame: [],
  workbench: ["boot", "frame"],
};

// Each table lists lowest first, and a name may list only names declared above it: so no two names
// reach each other, and one edited line cannot let two areas import each other unnoticed.
function belowFirst(table, kind) {
  const above = new Set();
  for (const [name, deps] of Object.entries(table)) {
    for (const dep of deps)
      if (!above.has(dep))
        throw new Error(`${kind}: "${name}" lists "${dep}", which is not declared above it (a cycle or a typo)`);
    above.add(name);
  }
}
belowFirst(FLOOR, "FLOOR");
belowFirst(AREAS, "AREAS");
belowFirst(ROOF, "ROOF");

const floorNames = Object.keys(FLOOR);
const either = (names) => `(${names.join("|")})`;

function layerRule(name, allowed, comment) {
  return {
    name: `layers-${name}`,
    comment,
    severity: "error",
    from: { path: `^src/${name}/` },
    to: { path: "^src/", pathNot: `^src/${either([name, ...allowed])}/` },
  };
}

module.exports = {
  forbidden: [
    ...Object.entries(FLOOR).map(([name, deps]) =>
      layerRule(name, deps, "a floor folder imports only the floor folders below it"),
    ),
    ...Object.entries(AREAS).map(([name, deps]) =>
      layerRule(name, [...floorNames, ...deps], "an area imports the floor and the areas declared below it"),
    ),
    ...Object.entries(ROOF).map(([name, deps]) =>
      layerRule(
        name,
        [...floorNames, ...Object.keys(AREAS), ...deps],
        "the roof imports the floor, the areas and the roof below it",
      ),
    ),
    {
      name: "layers-phone",
      comment: "the phone page imports the floor only (the text catalog, the error shapes)",
      severity: "error",
      from: { path: "^phone/src/" },
      to: { path: "^src/", pathNot: `^src/${either(floorNames)}/` },
    },
    {
      name: "layers-phone-apart",
      comment: "the desktop page does not import the phone page",
      severity: "error",
      from: { path: "^src/" },
      to: { path: "^phone/" },
    },
    {
      name: "layers-undeclared",
      comment: "every folder of src/ is declared in a layer",
      severity: "error",
      from: {
        path: "^src/[^/]+/",
        pathNot: `^src/${either([...floorNames, ...Object.keys(AREAS), ...Object.keys(ROOF)])}/`,
      },
      to: {},
    },
    {
      name: "no-file-cycle",
      comment: "no two files import each other, directly or round a loop",
      severity: "error",
      from: {},
      to: { circular: true },
    },
    {
      name: "not-resolvable",
      severity: "error",
      from: {},
      to: { couldNotResolve: true, dependencyTypesNot: ["core"] },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    // The lint test's planted files (*.lint.ts) come and go in src/threads while it runs.
    exclude: { path: ["node_modules", "\\.lint\\.tsx?$"] },
    includeOnly: "^(src|phone/src)/",
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { exportsFields: ["exports"], conditionNames: ["import", "require", "node", "default"] },
    reporterOptions: { text: { highlightFocused: true } },
  },
};
