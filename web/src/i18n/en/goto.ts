// Texts of Go to File and Go to Symbol (the dialogs' own are the editor's navigation texts).
export default (): Record<string, string> => ({
  "goto.failed": "The index could not be searched: {error}",
});
