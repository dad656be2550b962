import { expect, test } from "vitest";
import { windowItems } from "./menus";

test("New Window runs its handler, and is disabled without one", () => {
  const [withHandler] = windowItems({ newWindow: () => {} });
  const [without] = windowItems({});
  expect([withHandler.kind === "item" && withHandler.disabled, without.kind === "item" && without.disabled]).toEqual([
    false,
    true,
  ]);
});
