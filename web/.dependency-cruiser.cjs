// The page's layers, checked on every import of web/src (type-only imports count too):
//
//   roof    frame/, boot/, workbench/, main.tsx, routing.ts: the window roots, the title and status
//           bars, the menus; they mount what the floor's registries hold. Nothing below imports them.
//   areas   one folder each, with its api.ts, store and views. An area imports the floor and only the
//           areas AREAS lists for it (the back end's graph in src/CMakeLists.txt, bottom to top).
//           Areas contribute menu items, tool windows, stage tabs, title-bar and status-bar widgets
//           and rail badges through the floor's registries instead of being imported from above.
//   floor   ipc/ (commands, events), state/, i18n/ (the text catalog), tokens/, components/, view/,
//           and floor/: notifications, the dialog host, the action registry and the menu,
//           tool-window, status-bar, title-bar and rail-badge registries.
//
// Any cycle between two files fails too. A piece two areas need goes down to the lower one.
const FLOOR = {
  ipc: [],
  state: [],
  tokens: [],
  i18n: ["ipc"],
  view: ["ipc", "state"],
  components: ["i18n", "state"],
  floor: ["ipc", "i18n", "state", "components", "view"],
};

// Each area with the areas it may import, lowest first.
const AREAS = {
  shell: [],
  machine: [],
  applog: [],
  languages: [],
  plugins: [],
  uistate: [],
  profiles: [],
  settings: ["languages"],
  mcp: ["uistate"],
  windows: ["shell"],
  projects: ["settings", "shell", "windows"],
  threads: ["projects", "profiles", "settings", "windows"],
  tasks: ["projects", "profiles", "threads", "windows"],
  developments: ["projects", "profiles", "tasks", "threads", "windows"],
  conversations: ["tasks", "threads"],
  sessions: ["conversations", "developments", "mcp", "profiles", "projects", "tasks", "threads", "windows"],
  questions: ["projects", "sessions", "tasks", "threads"],
  vcs: ["developments", "projects", "settings", "threads", "windows"],
};

const ROOF = ["frame", "boot", "workbench"];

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
    ...Object.entries(FLOOR).map(([name, deps]) => layerRule(name, deps, "a floor folder imports only the floor folders below it")),
    ...Object.entries(AREAS).map(([name, deps]) =>
      layerRule(name, [...floorNames, ...deps], "an area imports the floor and the areas declared below it"),
    ),
    {
      name: "layers-undeclared",
      comment: "every folder of src/ is declared in a layer",
      severity: "error",
      from: { path: "^src/[^/]+/", pathNot: `^src/${either([...floorNames, ...Object.keys(AREAS), ...ROOF])}/` },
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
    exclude: { path: "node_modules" },
    includeOnly: "^src/",
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { exportsFields: ["exports"], conditionNames: ["import", "require", "node", "default"] },
    reporterOptions: { text: { highlightFocused: true } },
  },
};
