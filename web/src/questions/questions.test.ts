import { describe, expect, test } from "vitest";
import { discardName } from "../sessions/TaskRegister";
import { titleProblem } from "../tasks/TaskEditor";
import type { QuestionView } from "./api";
import { isAnswered, questionLegend } from "./PendingQuestions";
import { groupQuestions } from "./store";

const q = (over: Partial<QuestionView>): QuestionView => ({
  id: "q",
  text: "Which?",
  options: [],
  developmentId: "d",
  by: "agent",
  at: "",
  ...over,
});

describe("pending questions", () => {
  test.each([
    ["options, nothing chosen", q({ options: ["a"] }), undefined, false],
    ["other without text", q({ options: ["a"] }), { choice: "other" as const, text: " " }, false],
    ["other with text", q({ options: ["a"] }), { choice: "other" as const, text: "b" }, true],
    ["an option", q({ options: ["a"] }), { choice: 0, text: "" }, true],
    ["free text empty", q({}), { choice: null, text: "" }, false],
    ["the pilot's resume question, empty", q({ by: "pilot", text: "questions.fromRun.14" }), undefined, true],
  ])("%s", (_n, question, draft, answered) => expect(isAnswered(question, draft)).toBe(answered));

  test("a pilot key with a subject shows the sentence and the subject", () => {
    expect(questionLegend(q({ by: "pilot", text: "questions.fromRun.11:FEAT-9" }))).toBe(
      "This run did not converge. What should the next one do differently? (FEAT-9)",
    );
  });

  test("groups keep the order of first appearance", () => {
    const groups = groupQuestions([
      q({ id: "1", developmentId: "b" }),
      q({ id: "2", developmentId: "a" }),
      q({ id: "3", developmentId: "b" }),
    ]);
    expect(groups.map((g) => [g.developmentId, g.questions.map((x) => x.id)])).toEqual([
      ["b", ["1", "3"]],
      ["a", ["2"]],
    ]);
  });
});

describe("task titles", () => {
  const long = (n: number) => "x".repeat(n);
  test.each([
    ["61 new characters", long(61), null, false],
    ["an unchanged title of 70", long(70), long(70), true],
    ["60 characters", long(60), null, true],
    ["a blank title", "  ", null, false],
  ])("%s", (_n, title, original, savable) => expect(titleProblem(title, original) === null).toBe(savable));

  test("discarding a long title names its first 60 characters", () => {
    expect(discardName(long(80))).toBe(`${long(60)}…`);
  });
});
