// Texts of the engine runs of a thread: the run badges, the thread menu's engine entries, the run
// confirmation and its profile choice.
export default {
  "run.drovikMarkRunning": "Drovikar is running",
  "run.drovikMarkOf": "Drovikar — {result} ({code})",
  "run.drovikApproved": "The reviewer approved",
  "run.drovikEscalated": "The iteration ceiling was reached, and it is handed to you",
  "run.drovikNoConvergence": "Two iterations resolved nothing, and it is handed to you",
  "run.drovikCancelled": "You stopped it",
  "run.drovikUncommitted": "Written, not committed",
  "run.drovikPhaseFailed": "A phase failed and ran out of retries",
  "run.drovikBroken": "It did not reach an outcome",
  "run.signal": "a signal",

  "thread.drovikRun": "Run Drovikar",
  "thread.drovikRunOf": "Run Drovikar on {name}",
  "thread.drovikRunBlocked": "Run Drovikar on {name} — {reason}",
  "thread.drovikStop": "Stop Drovikar",
  "thread.drovikStopOf": "Stop the Drovikar run of {name}",
  "thread.drovikResume": "Resume",
  "thread.drovikResumeOf": "Resume the Drovikar run of {name}",
  "thread.drovikResumeBlocked": "Resume the Drovikar run of {name} — {reason}",
  "thread.drovikWhyDeleting": "This thread is being deleted",
  "thread.drovikWhyNoExe": "No Drovikar executable is declared in the view settings or found on the PATH",
  "thread.drovikWhyExeMissing": "There is no file at {path} right now",
  "thread.drovikWhyNoGoverned": "This thread has no governed root to run in",
  "thread.drovikWhyManyGoverned": "This thread has more than one governed root, and this run does not pick one",

  "drovik.confirm.title": "Run Drovikar",
  "drovik.confirm.resumeTitle": "Resume Drovikar",
  "drovik.confirm.question": "Run the developer / reviewer duo of Drovikar on the task of “{name}”?",
  "drovik.confirm.resumeQuestion": "Resume the Drovikar run of “{name}”?",
  "drovik.confirm.worktree": "It will write in {worktree}.",
  "drovik.confirm.previousRun":
    "The previous run ended {outcome} after {iterations} iterations; a new one will be started in the same worktree.",
  "drovik.confirm.previousRunNoIterations":
    "The previous run ended {outcome}; a new one will be started in the same worktree.",
  "drovik.confirm.previousApproved": "That run was APPROVED. Running it again is probably not what you want.",
  "drovik.confirm.rerunApproved": "Yes, start a new run anyway",
  "drovik.confirm.agents":
    "Agents will write and commit there — and the session of this thread is live in that same worktree.",
  "drovik.confirm.hours": "It can take hours.",
  "drovik.confirm.record": "The run will leave its own record under .drovik/runs/, inside that same worktree.",
  "drovik.confirm.publish":
    "If the branch of that same worktree has no upstream yet, it is published to origin before anything runs.",
  "drovik.confirm.cancel": "Cancel",
  "drovik.confirm.run": "Run",
  "drovik.confirm.resumeGo": "Resume",

  "drovik.degradations": "Working this way, these are not available:",
  "drovik.degradation.noConcurrency": "Only one run at a time works in a worktree",
  "drovik.degradation.noAutomaticMachineRecovery":
    "A run on a machine that stops is not taken up elsewhere: it waits for this workbench",
  "drovik.degradation.noSharedVisibility": "Other machines do not see this work while it runs",
  "drovik.degradation.noRoleInstructions": "Some roles run without their instruction document",
  "drovik.degradation.noServerNoWork": "Without the coordination server no work can be taken",
  "drovik.degradation.specificationLivesOnTheServer": "The specification is the server's copy",
  "drovik.degradation.retryFromScratch": "A retry starts the task again from scratch",
  "drovik.degradation.undeclaredFindingsStayLocal": "Findings of no declared kind stay on this machine",
  "drovik.keptLease":
    "A run of {task} did not finish and still holds the worktree {worktree}; its record is kept in {record}. Release it to run there again.",
  "drovik.keptLeaseRelease": "Release",

  "drovik.profiles.asking": "Asking Drovikar which profiles it has…",
  "drovik.profiles.noneMarked": "No profile is marked, so nothing can be run yet. Mark one and Drovikar will check it.",
  "drovik.profiles.checking": "Asking Drovikar to check this profile…",
  "drovik.profiles.checkFailed":
    "Drovikar does not accept the profile “{profile}”, so nothing can be run with it. What it said is below, raw.",
  "drovik.profiles.notExecutable": "Drovikar could not be run at {path} ({reason}). Nothing was run.",
  "drovik.profiles.incompatible":
    "The Drovikar at {path} does not know profiles: its version is incompatible with this application, which needs one that answers “profiles”. Nothing was run.",
  "drovik.profiles.exitCode":
    "Drovikar answered {code} when asked for its profiles, so nothing was run. What it printed is below, raw.",
  "drovik.profiles.notADocument":
    "{path} and this version of the application do not understand each other: what it printed is not the profiles document. Nothing was run.",
  "drovik.profiles.defaultMissing":
    "Drovikar declares “{profile}” as its default profile and does not list it (it lists: {ids}). Nothing was run.",
  "drovik.profiles.empty": "{path} declares no profiles, so there is nothing to choose. Nothing was run.",
  "drovik.profiles.label": "Profile",
  "drovik.profiles.invalidOption": "{profile} (invalid)",
  "drovik.profiles.invalid":
    "Drovikar declares the profile “{profile}” invalid, so it cannot be chosen. What it said is below, raw.",
  "drovik.profiles.path": "Profiles are read by Drovikar from:",
  "drovik.profiles.resumeRecorded": "It resumes with the profile the run recorded when it started.",
  "drovik.profiles.resumeRecordedNamed": "It resumes with the profile the run recorded when it started: {profile}.",
  "drovik.profiles.resumeOther": "Resume with Another Profile",
  "drovik.profiles.resumeOtherWarning":
    "Resuming with another profile changes the profile of this run halfway through.",
  "drovik.profiles.resumeRecordedBack": "Resume with the Recorded Profile",
  "drovik.profiles.phase": "Phase",
  "drovik.profiles.adapter": "Adapter",
  "drovik.profiles.model": "Model",
  "drovik.profiles.effort": "Effort",
};
