// Texts of the Pending Questions dialog and of the questions the workbench asks about a run.
export default (): Record<string, string> => ({
  "questions.fromRun.10":
    "This run reached its iteration ceiling without converging. What should the next one do differently?",
  "questions.fromRun.11": "This run did not converge. What should the next one do differently?",
  "questions.fromRun.14":
    "This run wrote its work and left it without a commit. Answer to resume it; an empty answer is enough.",
  "questions.title": "Pending Questions",
  "questions.tabs": "Developments with pending questions",
  "questions.accept": "Accept",
  "questions.acceptBlocked": "Accept — every question of this Development needs an answer first",
  "questions.free": "Answer",
  "questions.other": "Other",
  "questions.origin.run": "From run {ordinal}",
  "questions.origin.task": "From task {id}",
  "questions.origin.thread": "Asked by {name}",
  "questions.aboutSubject": "{sentence} ({subject})",
});
