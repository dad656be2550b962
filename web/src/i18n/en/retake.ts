// Texts of the questions a retake asks and of the answers it offers; the back end stores these keys
// in the question store, and the Pending Questions dialog shows their texts.
export default {
  "retake.question.undeclaredFinding":
    "The run left a finding without a class, so nobody knows whose it is. Read it, then answer to go on with the retake.",
  "retake.question.repositoryAbsent":
    "The repository this task works in is not on this machine. Locate it or clone it, then answer to go on.",
  "retake.question.taskGone":
    "The governance model does not hold this task any more, or could not be read. Answer to retake it anyway.",
  "retake.question.atTheCap":
    "This task has been retaken automatically twice since it was last approved. Retake it once more?",
  "retake.question.blockingProposal":
    "The run proposes blocking changes to the specification, and they went to the governance thread for approval. Relaunch once they are approved?",
  "retake.option.locate": "I have located it",
  "retake.option.clone": "I have cloned it",
  "retake.option.retakeAgain": "Retake it again",
  "retake.option.leaveIt": "Leave it",
  "retake.option.approvedRelaunch": "They are approved: relaunch",
} satisfies Record<string, string>;
