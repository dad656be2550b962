// Texts of retakes: the questions a retake asks and the answers it offers (the back end stores these
// keys in the question store, and the Pending Questions dialog shows their texts), the retake dialog
// over a run's diagnosis, and the state of a task's retake.
export default (): Record<string, string> => ({
  "retake.question.undeclaredFinding":
    "The run left a finding without a class, so nobody knows whose it is. Read it, then answer to go on with the retake.",
  "retake.question.repositoryAbsent":
    "The repository this task works in is not on this machine. Locate it or clone it, then answer to go on.",
  "retake.question.taskGone":
    "The governance model does not hold this task any more, or could not be read. Answer to retake it anyway.",
  "retake.question.atTheCap":
    "This task has been retaken automatically twice since it was last approved. Retake it once more?",
  "retake.question.blockingProposal":
    "The run proposes blocking changes to the specification, and they went to the governance thread for approval. Relaunch once they are approved?",
  "retake.option.locate": "I have located it",
  "retake.option.clone": "I have cloned it",
  "retake.option.retakeAgain": "Retake it again",
  "retake.option.leaveIt": "Leave it",
  "retake.option.approvedRelaunch": "They are approved: relaunch",
  "retake.resume": "Resume…",
  "retake.resumeOf": "Resume run {ordinal} of {task}",
  "retake.confirm.title": "Resume a Run That Did Not End Approved",
  "retake.confirm.question": "Resume run {ordinal} of {task}?",
  "retake.confirm.cancel": "Cancel",
  "retake.confirm.go": "Resume",
  "retake.outcome": "Outcome: {outcome}, in {iterations} iterations.",
  "retake.outcomeNoIterations": "Outcome: {outcome}.",
  "retake.notDeclared": "Not declared",
  "retake.undeclared":
    "Undeclared: the record of that run is missing, cannot be read, or is of a version this application has not measured, so only the outcome drovik gives is shown.",
  "retake.findingsNone": "The record declares no finding.",
  "retake.findings": "Findings, as the record declares them:",
  "retake.findingsBlocking": "{count} blocking",
  "retake.findings.severity": "Severity",
  "retake.findings.class": "Class",
  "retake.findings.criterion": "Criterion",
  "retake.findings.summary": "Summary",
  "retake.form.resume": "How it will be retaken: the run directory of that run will be resumed.",
  "retake.form.newRun": "How it will be retaken: a new run of the same task will be started.",
  "retake.repairsNone": "No mechanical repair will be applied.",
  "retake.repairs": "Mechanical repairs that will be applied without asking:",
  "retake.repair.m1":
    "M-1 — the new run goes to the repository the task declares, and not to the one the previous run used.",
  "retake.repair.m2": "M-2 — the commit the carried work sits on is fetched from its remote. No local branch is moved.",
  "retake.repair.m3": "M-3 — the task's worktree is created in the declared repository, as the chain creates it.",
  "retake.repair.m4": "M-4 — the work that was done is carried to the new run.",
  "retake.repair.m5": "M-5 — the shipped profile or the engine that is missing is restored.",
  "retake.proposalsNone": "No proposal goes to the architect thread.",
  "retake.proposals": "Proposals that go to the architect thread:",
  "retake.proposal": "{criterion} ({severity}) — {summary}",
  "retake.proposalBlocks": "{criterion} ({severity}) — {summary} — this is the one that holds the new run",
  "retake.proposalsBlocking": "The new run waits until the proposal of a blocking finding is approved.",
  "retake.work": "The work that travels to the retaken run:",
  "retake.workCommits": "Commits of the task's branch in the declared clone: {count}.",
  "retake.workNoCommits": "No commit of the task's branch.",
  "retake.workBundle": "Bundle {file}, left in {phase}, at commit {commit}.",
  "retake.workNoBundle": "That run left no bundle.",
  "retake.notCarried.bundlesDisagree":
    "The work is not carried: two bundles of the same iteration point at different commits.",
  "retake.notCarried.noBranchInBundle": "The work is not carried: the bundle has no branch of this task.",
  "retake.notCarried.baseMissing":
    "The work is not carried: the declared clone does not have the commit the bundle sits on.",
  "retake.notCarried.notAFastForward":
    "The work is not carried: the bundle's commit is not a fast-forward of the task's branch, so no branch is moved.",
  "retake.notCarried.worktreeDirty": "The work is not carried: the task's worktree has changes without a commit.",
  "retake.count": "Automatic retakes of this task: {count} of 2.",
  "retake.error.unknownRun": "That run is not in the run registry any more.",
  "retake.error.notATask": "That run was not launched over a task, so there is no task to launch again.",
  "retake.error.liveRun":
    "That task has a live run, so the previous one is not retaken yet. Wait for the live one to finish.",
  "retake.error.noRecord": "That run has no run directory left, so there is nothing to diagnose or to resume.",
  "retake.error.notRetakeable": "That run ended APPROVED, and an approved run is not retaken.",
  "retake.error.busy": "That task is already being retaken. Wait for its retake to finish.",
  "retake.row.repairing": "Repairing",
  "retake.row.waitingForApproval": "Waiting for approval: {criterion}",
  "retake.row.relaunched": "Relaunched ({count} of 2)",
  "retake.row.stoppedAtTheLimit": "Stopped at the limit",
  "retake.row.abandoned": "Abandoned: {cause}",
});
