import { describe, expect, test } from "vitest";
import { abilitiesOf } from "../ipc/abilities";
import { tabAddress } from "./tabs";

describe("windows as tabs", () => {
  test.each([
    ["index.html?window=opened", "project-2", "http://127.0.0.1:9/index.html?window=opened&token=t&label=project-2"],
    ["index.html", "main", "http://127.0.0.1:9/index.html?token=t&label=main"],
    ["/index.html?label=other", "settings-main", "http://127.0.0.1:9/index.html?label=settings-main&token=t"],
  ])("the page %s of %s opens at its label with the token", (page, label, address) => {
    expect(tabAddress(label, page, "http://127.0.0.1:9", "t")).toBe(address);
  });

  test("a shell that answers nothing readable is a desktop window with its controls", () => {
    expect(abilitiesOf(null)).toEqual({ pagesOpenWindows: false, minimize: true, maximize: true });
    expect(abilitiesOf({ pagesOpenWindows: true, minimize: false, maximize: false })).toEqual({
      pagesOpenWindows: true,
      minimize: false,
      maximize: false,
    });
  });
});
