// Texts of the Pending Tasks dialog.
export default (): Record<string, string> => ({
  "thread.pendingTasks": "Pending Tasks",
  "pendingTasks.title": "Pending Tasks of {name}",
  "pendingTasks.reading": "Asking the engine for the pending tasks…",
  "pendingTasks.piece": "Piece of work: {artifact}",
  "pendingTasks.emptyNothingPending": "{artifact} has nothing pending.",
  "pendingTasks.emptyNoArtifact":
    "The governance worktree of this thread has no decomposition for {artifact}, so the engine does not know it.",
  "pendingTasks.emptyNothingMatched": "{artifact} still has pending tasks, but the engine matched none of them.",
  "pendingTasks.emptyUnknown":
    "The engine says there is nothing to list for {artifact}, for a reason this version does not know: {reason}.",
  "pendingTasks.listLabel": "Pending tasks of {artifact}",
  "pendingTasks.waitsOn": "Waits on {tasks}",
  "pendingTasks.notReady": "Not ready",
  "pendingTasks.offBranch":
    "The governance worktree of this Development has {actual} checked out, not {expected}. These tasks are what {actual} declares, and a done the chain writes is not written there. Bring {expected} back to that worktree.",
  "pendingTasks.graphLabel": "Dependency graph of the pending tasks of {artifact}: {summary}",
  "pendingTasks.graphNode": "{id}, {status}",
  "pendingTasks.graphNodeImplementing": "{id}, {status}, being implemented right now",
  "pendingTasks.graphEmpty": "No tasks to draw",
  "pendingTasks.kindDevelopment": "Development",
  "pendingTasks.kindGovernance": "Governance",
  "pendingTasks.kindUnknown": "No class",
  "pendingTasks.implementing": "Implementing",
  "pendingTasks.specPattern": "It names {path} — a set of documents, not one, so there is nothing single to open.",
  "pendingTasks.run": "Run",
  "pendingTasks.runBlocked": "Run — {reason}",
  "pendingTasks.whyNothingChosen": "No task is chosen: choose one in the list",
  "pendingTasks.whyNoKind":
    "The engine does not say whether {task} is development or governance, so there is no process to launch for it",
  "pendingTasks.whyUnknownKind": "{task} is of a class this version does not know: {kind}",
});
