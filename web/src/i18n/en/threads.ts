// Texts of the threads this window shows.
export default {
  "threads.listUnreadable": "The thread list could not be read",
} satisfies Record<string, string>;
