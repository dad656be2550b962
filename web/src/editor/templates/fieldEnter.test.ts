// @vitest-environment happy-dom
// Enter in a template's fields: the name is kept and the field left, as Tab leaves it.
import { snippet } from "@codemirror/autocomplete";
import { EditorView } from "@codemirror/view";
import { describe, expect, it } from "vitest";
import { leaveTemplateField } from "./expand";

function expanded(template: string): EditorView {
  const view = new EditorView({ doc: "" });
  snippet(template)(view, null, 0, 0);
  return view;
}

describe("Enter in a template's field", () => {
  it("keeps the name and goes on to the template's end", () => {
    const view = expanded("const ${1:limit1} = getLimit(n);${0}");
    expect(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to)).toBe("limit1");
    expect(leaveTemplateField(view)).toBe(true);
    expect(view.state.doc.toString()).toBe("const limit1 = getLimit(n);");
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    // The template is over: Enter has its own meaning again.
    expect(leaveTemplateField(view)).toBe(false);
    view.destroy();
  });

  it("steps through the fields in order to the template's end", () => {
    const view = expanded("for (const ${1:item} of ${2:items}) {${0}}");
    expect(leaveTemplateField(view)).toBe(true);
    expect(view.state.sliceDoc(view.state.selection.main.from, view.state.selection.main.to)).toBe("items");
    expect(leaveTemplateField(view)).toBe(true);
    expect(view.state.doc.toString()).toBe("for (const item of items) {}");
    expect(view.state.selection.main.head).toBe(view.state.doc.length - 1);
    expect(leaveTemplateField(view)).toBe(false);
    view.destroy();
  });

  it("does nothing outside a template", () => {
    const view = new EditorView({ doc: "const a = 1;" });
    expect(leaveTemplateField(view)).toBe(false);
    expect(view.state.doc.toString()).toBe("const a = 1;");
    view.destroy();
  });
});
