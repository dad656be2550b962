// Texts of the questions the workbench asks about a run, by the run's outcome.
export default {
  "questions.fromRun.10": "This run reached its iteration ceiling without converging. What should the next one do differently?",
  "questions.fromRun.11": "This run did not converge. What should the next one do differently?",
  "questions.fromRun.14": "This run wrote its work and left it without a commit. Answer to resume it; an empty answer is enough.",
} satisfies Record<string, string>;
