// Texts of the threads this window shows.
export default (): Record<string, string> => ({
  "threads.listUnreadable": "The thread list could not be read",
});
