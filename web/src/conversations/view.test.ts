import { describe, expect, it } from "vitest";
import type { Conversation } from "./api";
import { deliveryNote, otherParty, partyText, whoText } from "./view";

const conversation = (over: Partial<Conversation> = {}): Conversation => ({
  subject: "Rates",
  state: "open",
  openedBy: { threadId: "a", name: "Alpha", project: "/work/shop" },
  with: { threadId: "b", project: "C:\\repos\\bank" },
  messages: [],
  ...over,
});

describe("conversation view", () => {
  it("writes a party by name and folder, or the folder alone", () => {
    expect(partyText(conversation().openedBy)).toBe("Alpha (shop)");
    expect(partyText(conversation().with)).toBe("bank");
  });

  it("finds the other party and names the writers", () => {
    const c = conversation();
    expect(otherParty(c, "a").threadId).toBe("b");
    expect(otherParty(c, "b").threadId).toBe("a");
    expect(whoText(c, "a", "a")).toBe("This thread");
    expect(whoText(c, "a", "b")).toBe("bank");
    expect(whoText(c, "a", "zz")).toBe("zz");
  });

  it.each([
    [null, null],
    [
      { enabled: false, threads: [] },
      "Automatic delivery is off for every thread: bank gets the notice in its task list and waits for you.",
    ],
    [{ enabled: true, threads: [] }, "bank is not listening: the notice waits in its task list until you send it."],
    [
      { enabled: true, threads: [{ threadId: "b", listening: true, consecutive: 3, halted: true }] },
      "bank stopped receiving after its limit of automatic deliveries: the notice waits until you act on that thread.",
    ],
    [{ enabled: true, threads: [{ threadId: "b", listening: true, consecutive: 0, halted: false }] }, null],
  ])("notes the delivery of the other party (%j)", (delivery, note) => {
    expect(deliveryNote(conversation(), "a", delivery)).toBe(note);
    expect(deliveryNote(conversation({ state: "closed" }), "a", delivery)).toBeNull();
  });
});
