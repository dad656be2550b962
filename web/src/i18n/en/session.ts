// Texts of the agent session view: its bar, its terminal, restarting and stopping.
export default (): Record<string, string> => ({
  "session.agentNeverStarted":
    "The agent of this thread never started, so there is no session here. Check that the command of its agent profile can be run, then start it again.",
  "session.agentNeverStartedWithCode":
    "The agent of this thread never started — it gave up with code {code} — so there is no session here. Check that the command of its agent profile can be run, then start it again.",
  "session.noHost":
    "The terminal of this thread has no place to draw itself, so no session was started. Reopen the thread; if it persists, restart the application.",
  "session.terminalFailed": "The terminal of this thread could not be created, so no session was started: {reason}",
  "session.ended": "Session ended",
  "session.editProfile": "Edit the profile…",
  "session.endedWithCode": "Session ended with code {code}",
  "session.lastOutput": "The program's last output",
  "session.of": "Session of {name}",
  "session.rawOutput": "Raw session output",
  "session.starting": "Starting the session…",
  "session.stopped": "Stopped",
  "session.bar.localCheckout": "Local checkout",
  "session.bar.stop": "Stop",
  "session.bar.openInTerminal": "Open in Terminal",
  "session.bar.showChanges": "Show changes",
  "session.bar.context": "Context used",
  "session.bar.tokens": "{used} / {size} tokens",
  "session.bar.workTime": "Time the agent spent on this task",
  "session.restart": "Restart Session",
  "session.stop": "Stop Session",
  "session.restartTitle": "Restart Session",
  "session.restartAgent": "Agent",
  "session.restartAgentEnded":
    "The agent running in this thread will be ended without finishing whatever it was doing.",
  "session.restartWorktreeStays":
    "Its worktree, its files, its open tabs and its task register stay exactly as they are.",
  "session.restartContinues": "The new session continues the conversation.",
  "session.restartAction": "Restart the Session",
  "session.restartConfirm": "Confirm Restart",
  "session.stopTitle": "Stop Session",
  "session.stopConfirm": "Confirm Stop",
  "session.stopAgentEnded": "The agent running in this thread will be stopped without finishing whatever it was doing.",
  "session.stopWorktreeStays":
    "Its worktree, its files, its open tabs and its task register stay exactly as they are. Restart the session to start it again.",
  "session.stopAction": "Stop the Session",
  "session.profilesUnreadable": "The launch profiles could not be read: {reason}",
});
