// Texts of the projects this window knows.
export default (): Record<string, string> => ({
  "project.noThreadsYet": "No threads in this project yet",
  "projects.listUnreadable": "The project list could not be read",
  "projects.recentUnreadable": "The recent projects could not be read",
  "projects.trust.title": "Trust this folder?",
  "projects.trust.body":
    "{folder} may hold repositories prepared by someone else. Until you trust it, their own programs do not run: no Git hooks, filters, file monitor (fsmonitor), external diff or text conversion, no transport or credential helper of theirs, no automatic fetch, and no build or run of theirs.",
  "projects.trust.accept": "Trust Folder",
  "projects.trust.decline": "Don't Trust",
  "projects.trust.project": "Trust Project…",
});
