// Texts of the task document reader, Mark Done and the origin task.
export default (): Record<string, string> => ({
  "taskDocument.title": "{path}",
  "taskDocument.reading": "Reading…",
  "taskDocument.failed": "{path} could not be read: {why}",
  "taskDocument.notMarkdown": "{path} is there, and it could not be laid out as a document.",
  "taskDocument.index": "Index",
  "taskDocument.sections": "Sections",
  "taskDocument.noSections": "There are no sections to show.",
  "taskDocument.sectionTooLarge": "“{title}” is {bytes} bytes; the limit is {limit}. Pick one of its subsections.",
  "pendingTasks.openSpecOf": "Open {path}",
  "markDone.action": "Mark Done",
  "markDone.blocked": "Mark Done — {reason}",
  "markDone.whyNothingChosen": "No task is chosen: choose one in the list",
  "markDone.whyInFlight": "A «mark done» chain of this thread is already in flight",
  "markDone.confirmTitle": "Mark a Task Done",
  "markDone.confirmWhich": "Mark {task} done.",
  "markDone.confirmSteps": "This will, in order:",
  "markDone.stepBranch": "Cut a branch gov/done-{task} from origin/main into a new folder;",
  "markDone.stepEngine": "Ask the engine to put {task} in done there;",
  "markDone.stepCommit": "Commit that one file with the message gov: {task} -> done  [{task}];",
  "markDone.stepPush": "Push that branch to origin;",
  "markDone.stepProposal": "Open a proposal with gh.",
  "markDone.confirmNotShownDone":
    "This window will NOT show {task} as done when this finishes. The list comes from the development's folder, which this does not touch: {task} shows as done once the proposal is merged and the governance worktree is refreshed.",
  "markDone.confirmAction": "Mark Done",
  "markDone.proposed": "A proposal was opened for {task}, from the branch {branch}. The tool said:",
  "markDone.alreadyDone":
    "main already had {task} in done, so nothing was committed, pushed or proposed. Refreshing the governance worktree will bring it into this list.",
  "markDone.engineRefused": "The engine could not record {task} as done. Nothing was left behind, and the core said:",
  "markDone.gitRefused":
    "The «mark done» chain for {task} did not get as far as its commit. Nothing was left behind, and the core said:",
  "markDone.stopped":
    "The «mark done» chain for {task} stopped at the {step} step, and what it had already done was NOT undone. The core said:",
  "markDone.stoppedLeft": "The folder it was working in is still on disk:",
  "originTask.title": "The Task {name} Was Born From",
  "originTask.reading": "Reading the task…",
  "originTask.gone": "That task is no longer in the registry.",
  "thread.originTask": "Task",
  "thread.originTaskOf": "Show the task {name} was born from",
  "originTask.create": "Create Origin Task…",
  "originTask.addFailed": "The origin task was not added, and nothing was written: {error}",
  "originTask.ambiguous":
    "The task was added, but it could not be told apart: the list does not have exactly one new task with that title and project, so no development was noted against any of them. Look for it in the task list.",
  "originTask.stateFailed":
    "Task {id} was added, but setting it to planned failed, and this development was not noted against it: {error}",
  "originTask.realizedFailed":
    "Task {id} was added and planned, but noting that this development was born from it failed: {error}",
  "pendingTasks.whyNotBorn":
    "The development of this thread was not born from a task of the list, so there is no task to launch the chain from",
});
