// Texts of the projects this window knows.
export default {
  "projects.listUnreadable": "The project list could not be read",
  "projects.recentUnreadable": "The recent projects could not be read",
} satisfies Record<string, string>;
