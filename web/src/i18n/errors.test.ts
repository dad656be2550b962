// Every kind of application error reads as its catalog text, filled from the error's data, with the
// back end's message as the fallback.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";
import { errorText } from "../ipc";
import { catalog, EN_US } from "./catalog";
import { setLanguage } from "./language";

// The kinds the catalog has texts for, in its order.
const KINDS = [
  "noHomeDir",
  "profileNotFound",
  "profileInvalid",
  "sessionExists",
  "sessionNotFound",
  "deliveryHeld",
  "spawnFailed",
  "ptyError",
  "ioError",
  "poisoned",
  "notImplemented",
  "invalidThreadName",
  "threadExists",
  "threadNameTaken",
  "threadIdHeldByUnreadableRecord",
  "threadNotFound",
  "rootAlreadyMounted",
  "rootMissing",
  "taskTextInvalid",
  "taskDescriptionInvalid",
  "taskPriorityInvalid",
  "tasksImportInvalid",
  "threadDirty",
  "threadUnmerged",
  "rollbackIncomplete",
  "threadNotFullyRemoved",
  "threadAlreadyDeleting",
  "threadNotInProject",
  "threadAlreadyInDevelopment",
  "threadWithoutRoots",
  "threadRoleRequired",
  "gitError",
  "emptyMessage",
  "pathOutsideRoot",
  "fileTooLarge",
  "fileNotText",
  "notAnExistingFile",
  "engineUnavailable",
  "engineTooOld",
  "projectionUnsupported",
  "engineFailed",
  "engineInstallNoManager",
  "engineInstallBusy",
  "engineInstallElevationNotOffered",
  "engineInstallSpawnFailed",
  "runAlreadyLive",
  "commandsUnreadable",
  "drovikExeUndeclared",
  "drovikExeMissing",
  "governedRootMissing",
  "governedRootAmbiguous",
  "chainTaskInOtherRepository",
  "chainTaskOutsideGovernedRoot",
  "chainTaskRepositoryAbsent",
  "chainTaskRepositoryUnresolved",
  "chainSpecRepositoryMismatch",
  "chainTaskNotReady",
  "requirementUnwritable",
  "taskNotRealized",
  "taskDevelopmentMissing",
  "governanceThreadMissing",
  "governanceThreadAmbiguous",
  "governanceArtifactMissing",
  "governanceRefreshDetached",
  "governanceRefreshDirty",
  "governanceRefreshConflict",
  "governanceRefreshIncomplete",
  "taskAlreadyLaunching",
  "identifierAlreadyLaunching",
  "taskAlreadyDeveloping",
  "developmentRoleTaken",
  "developmentRoleMissing",
  "developmentRoleAmbiguous",
  "threadInstructionsUnwritable",
  "drovikBranchDetached",
  "drovikBranchIntegration",
  "drovikBranchUnpublished",
  "worktreeResetLive",
  "worktreeNotManaged",
  "worktreeResetLocked",
  "worktreeResetIncomplete",
  "notAProject",
  "projectExists",
  "projectLive",
  "projectMissing",
  "projectNotOpen",
  "projectUnreadable",
  "notAGovernanceRepo",
  "upgradeDirty",
  "upgradeFailed",
  "emptyName",
  "createInFlight",
  "initFailed",
  "languageNotFound",
  "languageInvalid",
  "orphansAlreadyRemoving",
  "orphanNotOffered",
  "catalogUnreadable",
  "oneShotUndeclared",
  "formalizeEmpty",
  "formalizeTooLong",
  "formalizeBusy",
  "formalizeNotStarted",
  "formalizeFailed",
  "formalizeTimedOut",
  "formalizeStopped",
  "formalizeNoAnswer",
  "formalizeAnswerTooLong",
  "taskDoneEngine",
  "taskDoneStopped",
  "closeEngineUnresolved",
  "closeBranchWithoutLane",
  "closeValidationFailed",
  "closeForeignChanges",
  "closeStopped",
  "emptyUrl",
  "destinationNotEmpty",
  "destinationInsideKnownRepository",
  "repositoryUnreachable",
  "cloneFailed",
  "repositoryNotDeclared",
  "bootstrapTasksRefused",
  "adoptFailed",
  "developmentBranchInvalid",
  "developmentBranchTaken",
  "trunkMissing",
  "trunkInvalid",
  "developmentMergeRefused",
  "developmentMergeConflicted",
  "chainBranchAwaitsMerge",
  "drovikPreviousRunApproved",
  "proposalTitleEmpty",
  "proposalHostUnknown",
  "proposalToolUndeclared",
  "proposalMarkerUnresolved",
  "secretUnreadable",
  "secretNameInvalid",
  "secretStoreUnavailable",
  "discardPathOutsideRoot",
  "questionSettled",
  "questionUnknown",
  "questionInvalid",
  "stellwortMoveBusy",
  "stellwortMoveAlreadyStellwort",
  "stellwortMoveNoIdentity",
  "stellwortMoveForgeNotGithub",
  "stellwortMoveServerUnconfigured",
  "stellwortMoveServerUnavailable",
  "stellwortMoveGhUnavailable",
  "chainLeaseLive",
  "chainLeaseKept",
  "editorNotFound",
  "editorRootForeign",
  "editorTooLarge",
  "editorOutOfSync",
  "editorConflict",
  "editorReadOnly",
  "editorCancelled",
  "editorTimedOut",
  "editorUnavailable",
  "editorProtocol",
  "editorToolMissing",
  "editorToolInstallFailed",
  "editorEditOutsideRoots",
  "editorEditStale",
  "editorSettingsUnreadable",
  "editorSettingsInvalid",
  "editorOutsideRoots",
  "editorIo",
  "editorLinkRefused",
  "editorFormatFailed",
  "editorExists",
  "chainSpecBehindTrunk",
  "governanceBringUnresolved",
  "mobileTailscaleMissing",
  "mobileTailscaleLoggedOut",
  "mobileTailscaleNoHttps",
  "mobileFunnelDetected",
  "mobileServeConflict",
  "mobilePortBusy",
  "mobileServeFailed",
  "mobileAccessOff",
  "mobileDeviceNotFound",
  "settingsBundleInvalid",
  "pluginNotFound",
  "pluginInvalid",
  "pluginUnavailable",
  "pluginFailed",
  "pluginCommandFailed",
  "runConfigsUnreadable",
  "runConfigsWriteFailed",
  "runCwdOutside",
  "runSpawnFailed",
  "runNotFound",
  "buildAlreadyRunning",
  "folderNotTrusted",
  "pluginSettingInvalid",
  "pluginQuestionUnknown",
  "pluginRequestUnknown",
  "jsonTooLarge",
  "jsonTooDeep",
];

const ERROR_TABLE = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "src", "core", "error_table.def");

// kind → the data members of each variant the back end has for it.
function backEndKinds(): Map<string, string[][]> {
  const source = readFileSync(ERROR_TABLE, "utf8").replace(/\/\/[^\n]*/g, "");
  const kinds = new Map<string, string[][]>();
  const entry = /TW_ERROR\((\w+),\s*"(\w*)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+)((?:,\s*\([^()]*\))*)\s*\)/g;
  for (const m of source.matchAll(entry)) {
    const kind = m[2] || m[1];
    const members = [...m[4].matchAll(/\(\w+,\s*\w+,\s*"(\w+)"\)/g)].map((f) => f[1]);
    kinds.set(kind, [...(kinds.get(kind) ?? []), members]);
  }
  return kinds;
}

const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]);

afterEach(() => setLanguage(EN_US, null));

describe("error texts", () => {
  it("has a text for every kind and no other error key", () => {
    const keys = Object.keys(catalog).filter((key) => key.startsWith("error."));
    expect(new Set(keys)).toEqual(new Set(KINDS.map((kind) => `error.${kind}`)));
    expect(KINDS).toHaveLength(new Set(KINDS).size);
  });

  it("names only details the back end's errors of that kind carry", () => {
    const table = backEndKinds();
    expect(table.get("threadNotFound")).toBeDefined();
    const unknown: string[] = [];
    for (const kind of KINDS) {
      const variants = table.get(kind);
      if (!variants) continue;
      const carried = new Set(variants.flat());
      const names = placeholders(catalog[`error.${kind}`]).filter((name) => !carried.has(name));
      if (names.length > 0) unknown.push(`${kind}: ${names.join(", ")}`);
    }
    expect(unknown).toEqual([]);
  });

  it("reads every kind as its text filled from the data", () => {
    for (const kind of KINDS) {
      const template = catalog[`error.${kind}`];
      const data: Record<string, unknown> = {};
      for (const name of placeholders(template)) data[name] = `<${name}>`;
      const expected = template.replace(/\{([A-Za-z0-9_]+)\}/g, (_, name: string) => `<${name}>`);
      expect(errorText({ kind, message: "back end", data }), kind).toBe(expected);
    }
  });

  it("falls back to the back end's message", () => {
    const cases: Array<[unknown, string]> = [
      [{ kind: "noSuchKindAnywhere", message: "as the back end says" }, "as the back end says"],
      [{ kind: "threadNotFound", message: "thread 't1' was not found", data: {} }, "thread 't1' was not found"],
      [{ kind: "languageInvalid", message: "m", data: { "0": "es-ES" } }, "m"],
      [{ kind: "threadNotFound", message: "m", data: { "0": "t1" } }, "Thread “t1” was not found."],
      [
        { kind: "closeForeignChanges", message: "m", data: { paths: ["a.txt", "b/c.txt"] } },
        "The tree has changes that are not the task's, so nothing was staged: a.txt, b/c.txt",
      ],
      [{ kind: "poisoned", message: "m" }, catalog["error.poisoned"]],
    ];
    for (const [error, expected] of cases) expect(errorText(error)).toBe(expected);
  });

  it("says where a missing trunk's name came from after a text that names no detail", () => {
    // A pack's text without placeholders; the sentence after it is the catalog's.
    setLanguage("es-ES", { "error.trunkMissing": "Falta el tronco." });
    const missing = { kind: "trunkMissing", message: "m", data: { source: "project" } };
    expect(errorText(missing)).toBe("Falta el tronco. (Taken from the project settings.)");
  });

  it("reads errors in the current language, and in English for a kind the pack lacks", () => {
    setLanguage("es-ES", { "error.threadNotFound": "No se encontró el hilo «{0}»." });
    expect(errorText({ kind: "threadNotFound", message: "m", data: { "0": "t1" } })).toBe(
      "No se encontró el hilo «t1».",
    );
    expect(errorText({ kind: "languageNotFound", message: "m", data: { "0": "fr" } })).toBe(
      "There is no language pack “fr”.",
    );
  });
});
