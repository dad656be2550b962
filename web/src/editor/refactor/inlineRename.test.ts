import { describe, expect, it } from "vitest";
import { nameSuggestions } from "./inlineRename";

describe("name suggestions", () => {
  it.each([
    ["lengthOfPoint", ["LengthOfPoint", "length_of_point", "LENGTH_OF_POINT"]],
    ["HTTPServer", ["httpServer", "HttpServer", "http_server", "HTTP_SERVER"]],
    ["max_size", ["maxSize", "MaxSize", "MAX_SIZE"]],
    ["scale", ["Scale", "SCALE"]],
    ["$el", ["el", "El", "EL"]],
    ["x2y", ["X2y", "X2Y"]],
    ["__", []],
  ])("%s gives its other forms", (name, forms) => {
    expect(nameSuggestions(name)).toEqual(forms);
  });
});
