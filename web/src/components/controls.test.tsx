// @vitest-environment happy-dom
import { useState } from "react";
import { afterEach, describe, expect, test, vi } from "vitest";
import { Button, IconButton } from "./buttons";
import { cx } from "./classes";
import { Confirm } from "./confirm";
import { Badge, Shimmer, StatusMark, Text } from "./display";
import { SearchBox, Switch } from "./forms";
import { Icon, ICON_NAMES } from "./icons";
import { TreeRow } from "./rows";
import { Table } from "./table";
import { click, key, mount } from "./testing";

afterEach(() => {
  document.body.innerHTML = "";
});

describe("small components", () => {
  test("class names join with single blanks, leaving out empty ones", () => {
    expect(cx("tk-btn", "", false, undefined, " ", "tk-btn--primary", null)).toBe("tk-btn tk-btn--primary");
  });

  test("the 48 icons are hidden drawings; two are filled shapes", () => {
    expect(ICON_NAMES.length).toBe(48);
    const m = mount(
      <>
        {ICON_NAMES.map((n) => (
          <Icon key={n} name={n} />
        ))}
      </>,
    );
    const svgs = Array.from(m.container.querySelectorAll("svg"));
    expect(
      svgs.every((s) => s.getAttribute("aria-hidden") === "true" && s.getAttribute("viewBox") === "0 0 16 16"),
    ).toBe(true);
    expect(svgs.every((s) => s.children.length > 0)).toBe(true);
    expect(svgs.filter((s) => s.getAttribute("fill") === "currentColor").map((s) => s.dataset.icon)).toEqual([
      "debug",
      "build-project",
    ]);
    m.unmount();
  });

  test("buttons: variants, busy, type and the icon button's name and tooltip", () => {
    const m = mount(
      <>
        <Button variant="primary" size="sm" busy>
          Save
        </Button>
        <Button>Plain</Button>
        <IconButton icon="refresh" label="Refresh" />
      </>,
    );
    const [save, plain, icon] = Array.from(m.container.querySelectorAll("button"));
    expect(save.className).toBe("tk-btn tk-btn--primary tk-btn--sm");
    expect(save.disabled).toBe(true);
    expect(save.getAttribute("aria-busy")).toBe("true");
    expect(plain.className).toBe("tk-btn");
    expect(plain.type).toBe("button");
    expect(icon.className).toBe("tk-btn tk-btn--ghost tk-btn--icon");
    expect(icon.getAttribute("aria-label")).toBe("Refresh");
    expect(icon.dataset.tooltip).toBe("Refresh");
    m.unmount();
  });

  test("switch toggles; the search clear button shows only with a value", () => {
    function Harness() {
      const [on, setOn] = useState(false);
      const [q, setQ] = useState("abc");
      return (
        <>
          <Switch checked={on} onChange={setOn} label="Wrap" />
          <SearchBox value={q} onChange={setQ} label="Search threads" />
        </>
      );
    }
    const m = mount(<Harness />);
    const sw = m.container.querySelector<HTMLElement>('[role="switch"]')!;
    expect(sw.getAttribute("aria-label")).toBe("Wrap");
    click(sw);
    expect(sw.getAttribute("aria-checked")).toBe("true");
    expect(m.container.querySelector('[role="search"] input')!.getAttribute("aria-label")).toBe("Search threads");
    click(m.container.querySelector(".tk-search-clear")!);
    expect((m.container.querySelector('[role="search"] input') as HTMLInputElement).value).toBe("");
    expect(m.container.querySelector(".tk-search-clear")).toBeNull();
    m.unmount();
  });

  test("typography, badge, status mark and shimmer", () => {
    const m = mount(
      <>
        <Text variant="h2">Title</Text>
        <Text variant="id">abc</Text>
        <Text>Body</Text>
        <Badge tone="ok">3</Badge>
        <Badge>0</Badge>
        <StatusMark kind="error" label="Failed" />
        <StatusMark kind="working" label="Working" />
        <Shimmer label="Loading" />
        <Shimmer />
      </>,
    );
    const c = m.container;
    expect(c.querySelector("h2.tk-h2")?.textContent).toBe("Title");
    expect(c.querySelector("code.tk-id")).not.toBeNull();
    expect(c.querySelector("p.tk-text")).not.toBeNull();
    expect(Array.from(c.querySelectorAll(".tk-badge")).map((b) => b.className)).toEqual([
      "tk-badge tk-badge--ok",
      "tk-badge",
    ]);
    const [error, working] = Array.from(c.querySelectorAll('[role="img"]'));
    expect(error.getAttribute("aria-label")).toBe("Failed");
    expect(error.getAttribute("title")).toBe("Failed");
    expect(working.getAttribute("title")).toBeNull();
    expect(working.querySelector("svg")!.dataset.icon).toBe("working");
    const [busy, plain] = Array.from(c.querySelectorAll(".tk-shimmer"));
    expect(busy.getAttribute("role")).toBe("progressbar");
    expect(plain.getAttribute("aria-hidden")).toBe("true");
    m.unmount();
  });

  test("tree row: indent from level 2, the twisty toggles without reaching the row", () => {
    const onRow = vi.fn();
    const onToggle = vi.fn();
    const m = mount(
      <>
        <TreeRow
          level={1}
          label="root"
          expandable
          expanded
          onToggle={onToggle}
          toggleLabel="Collapse"
          onClick={onRow}
        />
        <TreeRow level={3} label="leaf" selected />
      </>,
    );
    const [root, leaf] = Array.from(m.container.querySelectorAll<HTMLElement>('[role="treeitem"]'));
    expect(root.className).toBe("tk-row tk-tree-row");
    expect(root.getAttribute("aria-expanded")).toBe("true");
    expect(root.style.paddingInlineStart).toBe("0px");
    expect(leaf.style.paddingInlineStart).toBe("calc(2 * var(--tk-space-5))");
    expect(leaf.getAttribute("aria-selected")).toBe("true");
    expect(leaf.getAttribute("aria-expanded")).toBeNull();
    const twisty = root.querySelector<HTMLButtonElement>("button.tk-tree-twisty")!;
    expect(twisty.tabIndex).toBe(-1);
    expect(twisty.querySelector("svg")!.getAttribute("data-rotate")).toBe("90");
    click(twisty);
    expect(onToggle).toHaveBeenCalledTimes(1);
    expect(onRow).not.toHaveBeenCalled();
    m.unmount();
  });

  test("a table row with an action runs it on a click, Enter or Space", () => {
    const action = vi.fn();
    const m = mount(
      <Table rowHeader columns={["Name", "Size"]} rows={[{ key: "a", cells: ["a.txt", "1 KB"], onAction: action }]} />,
    );
    const row = m.container.querySelector<HTMLElement>("tbody tr")!;
    expect(row.tabIndex).toBe(0);
    expect(row.querySelector("th")?.getAttribute("scope")).toBe("row");
    click(row);
    key(row, "Enter");
    key(row, " ");
    expect(action).toHaveBeenCalledTimes(3);
    m.unmount();
  });

  test("confirmation: inside a dialog closing it cancels; severe and paths", () => {
    const onCancel = vi.fn();
    const onConfirm = vi.fn();
    const m = mount(
      <Confirm
        title="Delete"
        severity="severe"
        message="These go."
        paths={["/a", "/b"]}
        destructive
        confirmLabel="Delete"
        onCancel={onCancel}
        onConfirm={onConfirm}
      />,
    );
    expect(document.querySelector('[role="alertdialog"]')).not.toBeNull();
    expect(document.querySelector(".tk-confirm")!.className).toBe("tk-confirm tk-confirm--severe");
    expect(Array.from(document.querySelectorAll(".tk-confirm-paths code")).map((c) => c.textContent)).toEqual([
      "/a",
      "/b",
    ]);
    const confirm = Array.from(document.querySelectorAll("button")).find((b) => b.textContent === "Delete")!;
    expect(confirm.className).toContain("tk-btn--destructive");
    click(confirm);
    expect(onConfirm).toHaveBeenCalled();
    key(document.activeElement!, "Escape");
    expect(onCancel).toHaveBeenCalledTimes(1);
    m.unmount();

    const inline = mount(<Confirm inline title="Reset" message="Sure?" onCancel={onCancel} />);
    expect(inline.container.querySelector('.tk-confirm[role="alertdialog"]')).not.toBeNull();
    expect(document.querySelector(".dialog-backdrop")).toBeNull();
    inline.unmount();
  });
});
