// Texts of the boot page's crash boundary and splash step line.
export default (): Record<string, string> => ({
  "crash.title": "The interface has crashed",
  "crash.body":
    "Something failed and the window cannot keep drawing itself. Your threads, their worktrees and everything on disk are intact: this is only the screen.",
  "crash.reload": "Reload the Window",
  "crash.consoleHasDetail": "If it happens again, the console has the full detail with the exact place.",
  "splash.readingThreads": "Reading the thread catalog…",
  "splash.restoringWorkspace": "Restoring the workspace…",
});
