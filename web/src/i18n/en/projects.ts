// Texts of the projects this window knows.
export default {
  "projects.listUnreadable": "The project list could not be read",
  "projects.recentUnreadable": "The recent projects could not be read",
  "projects.trust.title": "Trust this folder?",
  "projects.trust.body":
    "{folder} may hold repositories prepared by someone else. Until you trust it, their own programs do not run: no Git file monitor (fsmonitor), no external diff or text conversion, and no automatic fetch.",
  "projects.trust.accept": "Trust Folder",
  "projects.trust.decline": "Don't Trust",
  "projects.trust.project": "Trust Project…",
} satisfies Record<string, string>;
