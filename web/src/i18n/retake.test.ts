// Every question and answer key a retake stores has its text in the catalog.
import { describe, expect, it } from "vitest";
import { catalog } from "./catalog";

const STORED = [
  "retake.question.undeclaredFinding",
  "retake.question.repositoryAbsent",
  "retake.question.taskGone",
  "retake.question.atTheCap",
  "retake.question.blockingProposal",
  "retake.option.locate",
  "retake.option.clone",
  "retake.option.retakeAgain",
  "retake.option.leaveIt",
  "retake.option.approvedRelaunch",
];

describe("the retake texts", () => {
  it("hold every key the back end stores", () => {
    for (const key of STORED) expect(catalog[key], key).toMatch(/\S/);
  });
});
