// Texts of the agent session panel.
export default {
  "sessions.panel": "Agent session",
  "sessions.thread": "Thread",
  "sessions.noThread": "No thread yet: create one to start its agent.",
  "sessions.start": "Start agent",
  "sessions.stop": "Stop agent",
  "sessions.ended": "The agent has ended.",
  "sessions.input": "Type to the agent",
  "sessions.startFailed": "The agent could not be started",
  "sessions.writeFailed": "The agent did not take what was typed",
  "sessions.stopFailed": "The agent could not be stopped",
} satisfies Record<string, string>;
