import { describe, expect, it } from "vitest";
import type { ServerInfo } from "./api";
import { widgetOrder } from "./StatusItem";

const server = (id: number, name: string, status: ServerInfo["status"]) =>
  ({ id, name, root: "/w", languages: ["typescript"], status, message: null }) as unknown as ServerInfo;

describe("the status widget's order", () => {
  it("names the server that serves before one not installed", () => {
    const order = widgetOrder([server(1, "vtsls", "missing"), server(2, "typescript-language-server", "ready")]);
    expect(order.map((s) => s.name)).toEqual(["typescript-language-server", "vtsls"]);
  });
  it("keeps a crashed server first", () => {
    const order = widgetOrder([server(1, "clangd", "crashed"), server(2, "other", "ready")]);
    expect(order.map((s) => s.name)).toEqual(["clangd", "other"]);
  });
  it("keeps a missing server first when none serves", () => {
    const order = widgetOrder([server(1, "vtsls", "missing"), server(2, "typescript-language-server", "starting")]);
    expect(order.map((s) => s.name)).toEqual(["vtsls", "typescript-language-server"]);
  });
});
