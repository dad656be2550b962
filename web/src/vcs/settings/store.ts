// The version-control settings (the `vcs` keys of the settings layers) as the views read them. Each
// value is its default until the settings are read.
import { Store } from "../../state";

export type OnFileChange = "ask" | "silently" | "never";

export interface IssueLink {
  pattern: string;
  link: string;
}

export interface VcsSettings {
  showDirtyDirectories: boolean;
  limitHistory: boolean;
  historyLimit: number;
  "git.inlineBlame": boolean;
  "git.executable": string;
  "git.updateMethod": "merge" | "rebase";
  "git.autoUpdateOnPushRejected": boolean;
  "git.warnCrlf": boolean;
  "git.warnDetachedHead": boolean;
  "git.incomingCheck": "auto" | "always" | "never";
  "git.protectedBranches": string;
  "git.signOff": boolean;
  "git.warnLargeFiles": boolean;
  "git.largeFileMb": number;
  "git.warnBadFileNames": boolean;
  "git.showPushDialog": boolean;
  "git.pushDialogOnlyProtected": boolean;
  "git.combineStashAndShelf": boolean;
  "commit.nonModal": boolean;
  "commit.clearInitialMessage": boolean;
  "commit.analyzeCode": boolean;
  "commit.checkTodo": boolean;
  "commit.reformat": boolean;
  "commit.optimizeImports": boolean;
  "commit.cleanup": boolean;
  "commit.blankLineAfterSubject": boolean;
  "commit.limitSubject": boolean;
  "commit.subjectLimit": number;
  "commit.limitBody": boolean;
  "commit.bodyLimit": number;
  "commit.showRightMargin": boolean;
  "commit.wrapAtMargin": boolean;
  "confirmation.onCreate": OnFileChange;
  "confirmation.onDelete": OnFileChange;
  "confirmation.showUpdateOptions": boolean;
  "confirmation.confirmDropCommits": boolean;
  "confirmation.onPatchCreated": "ask" | "no" | "reveal";
  "shelf.removeApplied": boolean;
  issueNavigation: IssueLink[];
}

export const DEFAULT_VCS_SETTINGS: VcsSettings = {
  showDirtyDirectories: false,
  limitHistory: true,
  historyLimit: 1000,
  "git.inlineBlame": false,
  "git.executable": "",
  "git.updateMethod": "merge",
  "git.autoUpdateOnPushRejected": false,
  "git.warnCrlf": true,
  "git.warnDetachedHead": true,
  "git.incomingCheck": "auto",
  "git.protectedBranches": "master; main",
  "git.signOff": false,
  "git.warnLargeFiles": true,
  "git.largeFileMb": 50,
  "git.warnBadFileNames": true,
  "git.showPushDialog": true,
  "git.pushDialogOnlyProtected": false,
  "git.combineStashAndShelf": false,
  "commit.nonModal": true,
  "commit.clearInitialMessage": false,
  "commit.analyzeCode": true,
  "commit.checkTodo": true,
  "commit.reformat": false,
  "commit.optimizeImports": false,
  "commit.cleanup": false,
  "commit.blankLineAfterSubject": true,
  "commit.limitSubject": true,
  "commit.subjectLimit": 72,
  "commit.limitBody": false,
  "commit.bodyLimit": 72,
  "commit.showRightMargin": true,
  "commit.wrapAtMargin": false,
  "confirmation.onCreate": "ask",
  "confirmation.onDelete": "ask",
  "confirmation.showUpdateOptions": true,
  "confirmation.confirmDropCommits": true,
  "confirmation.onPatchCreated": "ask",
  "shelf.removeApplied": false,
  issueNavigation: [],
};

export const vcsSettings = new Store<VcsSettings>(DEFAULT_VCS_SETTINGS);
