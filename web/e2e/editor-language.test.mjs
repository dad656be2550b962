// Language help in the editor with Debian's clangd on a small C++ project with a compilation
// database: completion after ".", hover, parameter hints, semantic tokens, an error's marks and Problems row, Inspect
// Code on a folder, and the servers' status widget through a crash and a restart.
import assert from "node:assert/strict";
import { mkdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe } from "node:test";
import { askUntilShown, invokeValue, pageCall, serverForFile } from "./harness.mjs";
import {
  clangdReady,
  clickWordIn,
  completeUntil,
  documentServerReady,
  editorWindow,
  goToFile,
  hoverWordIn,
  hoverWordUntil,
  processesOf,
  until,
  writeCompileCommands,
} from "./editor-fixture.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 180_000 });
const STEP_MS = 60_000;

const POINT_H = "#pragma once\nstruct Point {\n  int x;\n  int y;\n};\nint length(const Point& p, int scale);\n";
const MAIN_CPP =
  '#include "point.h"\n\nint length(const Point& p, int scale) { return (p.x + p.y) * scale; }\n\nint main() {\n  Point p{1, 2};\n  return 0;\n}\n';
const UTIL_CPP =
  '#include "../point.h"\n\nint twice(int v) { return v * 2; }\n\nint use(const Point& p) { return twice(length(p, 1)); }\n';

describe("language help with clangd", () => {
  let browser;
  let page;
  let tree;
  const asked = [];
  // The completion answers: where each was asked and whether the server called it incomplete.
  const answered = [];
  // The names of the servers' workspace symbols, by the query they answer.
  const symbolsOf = new Map();

  const editorOf = (name) =>
    page.getByRole("textbox", { name: new RegExp(`^Editor for (.*/)?${name.replace(/\./g, "\\.")}$`) });
  const status = () => page.locator(".lsp-status");

  async function open(name) {
    await goToFile(page, name, { timeoutMs: STEP_MS });
    await editorOf(name).waitFor({ timeout: STEP_MS });
  }

  // The caret at the end of 1-based `line`.
  async function endOfLine(name, line) {
    await editorOf(name)
      .locator(".cm-line")
      .nth(line - 1)
      .click();
    await page.keyboard.press("End");
  }

  before(async () => {
    ({ browser, page, tree } = await editorWindow(server, {
      id: "e2e-editor-language",
      files: { "point.h": POINT_H, "main.cpp": MAIN_CPP, "lib/util.cpp": UTIL_CPP },
      timeoutMs: STEP_MS,
    }));
    await writeCompileCommands(tree, ["main.cpp", "lib/util.cpp"]);
    page.on("request", (r) => {
      if (!r.url().includes("/__ipc/invoke")) return;
      try {
        const body = JSON.parse(r.postData() ?? "{}");
        if (body.cmd?.startsWith("lsp_") || body.cmd === "inspect_code" || body.cmd === "editor_cancel")
          asked.push(body);
      } catch {
        // Not a command.
      }
    });
    page.on("response", async (r) => {
      if (!r.url().includes("/__ipc/invoke")) return;
      try {
        const body = JSON.parse(r.request().postData() ?? "{}");
        if (body.cmd !== "lsp_workspace_symbols" && body.cmd !== "lsp_completion") return;
        // A slow answer comes kept apart from its request (202 {"parked": ID}).
        const { status, value } = await invokeValue(r);
        if (status !== 200) return;
        if (body.cmd === "lsp_workspace_symbols")
          symbolsOf.set(
            body.args.query,
            (value ?? []).map((s) => s.name),
          );
        else answered.push({ ...body.args.pos, incomplete: !!value?.isIncomplete });
      } catch {
        // Not a command, or the page went first.
      }
    });
    await open("main.cpp");
    await clangdReady(page);
    // Ready is said before clangd has parsed the file; on a loaded machine its first answers then take
    // longer than a request may wait. A hover that answers shows the file parsed.
    const hover = page.locator(".cm-lsp-hover");
    const line = editorOf("main.cpp").locator(".cm-line").nth(2);
    await askUntilShown(page, {
      cmd: "lsp_hover",
      ask: async () => {
        await page.mouse.move(0, 0);
        await hoverWordIn(line, "length");
      },
      shown: async () => (await hover.count()) > 0 && /length/.test((await hover.first().textContent()) ?? ""),
      what: "clangd answering a hover",
      timeoutMs: 180_000,
    });
    await page.mouse.move(0, 0);
  });

  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("lists the members after '.', sending the trigger, and filters a late answer for the word typed since", async () => {
    await endOfLine("main.cpp", 6);
    await page.keyboard.press("Enter");
    const list = page.locator(".cm-tooltip-autocomplete");
    const labels = () => list.locator(".cm-completionLabel").allTextContents();
    const members = async () => {
      const shown = await labels();
      return shown.includes("x") && shown.includes("y");
    };
    await completeUntil(page, editorOf("main.cpp"), {
      typed: "p.",
      shown: members,
      what: "the members listed",
      timeoutMs: STEP_MS * 2,
      detail: async () => JSON.stringify(await labels()),
    });
    const dot = asked.find((b) => b.cmd === "lsp_completion" && b.args.trigger === ".");
    assert.ok(
      dot,
      `a completion asked with trigger ".": ${JSON.stringify(asked.filter((b) => b.cmd === "lsp_completion"))}`,
    );
    // Asked where the caret stands, right after the dot on the new line, at the keystroke: with the
    // version its edit makes, before that edit was answered.
    assert.equal(dot.args.pos.line, 6);
    assert.equal(typeof dot.args.version, "number");
    // Typing on before an answer comes: the list shown is for the latest word only.
    await page.keyboard.type("y");
    await until(
      async () => JSON.stringify(await list.locator(".cm-completionLabel").allTextContents()) === '["y"]',
      "only y left",
      STEP_MS,
      async () => JSON.stringify(await list.locator(".cm-completionLabel").allTextContents()),
    );
    await page.keyboard.press("Escape");
    await page.keyboard.type(";");
  });

  it("filters a complete list for a word typed on without asking again, and asks once a letter is typed again", async () => {
    await endOfLine("main.cpp", 7);
    await page.keyboard.press("Enter");
    const column = async () => (await editorOf("main.cpp").locator(".cm-activeLine").textContent()).length;
    const askedAt = (ch) =>
      asked.filter((b) => b.cmd === "lsp_completion" && b.args.pos.line === 7 && b.args.pos.character === ch);
    // A word nothing in the file starts with, a letter at a time until the server calls its (empty)
    // list complete: a first letter alone may be answered as incomplete.
    let complete = null;
    for (const letter of "zqxjv") {
      await page.keyboard.type(letter);
      const at = await column();
      await until(async () => answered.some((a) => a.line === 7 && a.character === at), `the answer at ${at}`, STEP_MS);
      if (answered.some((a) => a.line === 7 && a.character === at && !a.incomplete)) {
        complete = at;
        break;
      }
    }
    assert.ok(complete !== null, `a complete answer: ${JSON.stringify(answered)}`);
    await page.keyboard.type("ww");
    // A "." asks anew; the requests before it were sent before it.
    await page.keyboard.type(".");
    await until(async () => askedAt(complete + 3).length > 0, "the request after the dot", STEP_MS);
    assert.deepEqual(
      [askedAt(complete + 1).length, askedAt(complete + 2).length],
      [0, 0],
      "the letters typed on after the complete answer ask nothing",
    );
    // Taken away and typed again, a letter asks again: a server that was still loading may know more.
    // The dot's answer first: one still on its way when the text goes back is dropped, and the list
    // then waits for the next key.
    await until(
      async () => answered.some((a) => a.line === 7 && a.character === complete + 3),
      "the answer after the dot",
      STEP_MS,
    );
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await page.keyboard.type("w");
    await until(async () => askedAt(complete + 2).length > 0, "the request for the letter typed again", STEP_MS);
    await page.keyboard.press("Escape");
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await until(
      async () => !(await editorOf("main.cpp").textContent()).includes("zq"),
      "the typed word taken away",
      STEP_MS,
    );
  });

  it("marks the occurrences of the symbol at the caret", async () => {
    // `p` of main: declared on line 6, read by the member access typed on line 7.
    await clickWordIn(editorOf("main.cpp").locator(".cm-line").nth(5), "p", STEP_MS);
    const marks = editorOf("main.cpp").locator(".cm-lsp-occurrence");
    await until(
      async () => (await marks.count()) >= 2,
      "two occurrences",
      STEP_MS,
      async () => String(await marks.count()),
    );
    // Only the `p`s are marked (another decoration may split one mark into two elements).
    const marked = await marks.allTextContents();
    assert.match(marked.join(""), /^p+$/, JSON.stringify(marked));
  });

  it("shows the signature on hover and follows the arguments with parameter hints", async () => {
    const line = editorOf("main.cpp").locator(".cm-line").nth(2);
    const hover = page.locator(".cm-lsp-hover");
    const signature = /int length\(const Point ?& ?p, int scale\)/;
    await hoverWordUntil(
      line,
      "length",
      hover.filter({ hasText: signature }),
      "hover",
      STEP_MS,
      async () => (await hover.count()) + " shown: " + (await hover.allTextContents()).join(" | "),
    );
    await page.mouse.move(0, 0);
    await endOfLine("main.cpp", 7);
    await page.keyboard.press("Enter");
    await page.keyboard.type("length(p");
    const hint = page.locator(".cm-lsp-signature");
    await until(
      async () => (await hint.locator(".cm-lsp-signature-active").textContent()) === "const Point &p",
      "first parameter",
      STEP_MS,
      () => hint.textContent(),
    );
    await page.keyboard.type(", 2");
    await until(
      async () => (await hint.locator(".cm-lsp-signature-active").textContent()) === "int scale",
      "second parameter",
      STEP_MS,
      () => hint.textContent(),
    );
    await page.keyboard.type(");");
    await page.keyboard.press("Escape");
  });

  it("classes the tokens clangd's semantic tokens name, by their type", async () => {
    const fn = editorOf("main.cpp").locator(".cm-line").nth(2).locator(".cm-lsp-token-function");
    await until(
      async () => (await fn.allTextContents()).includes("length"),
      "length classed as a function",
      STEP_MS,
      async () => JSON.stringify(await editorOf("main.cpp").locator(".cm-lsp-token").allTextContents()),
    );
    const param = editorOf("main.cpp").locator(".cm-line").nth(2).locator(".cm-lsp-token-parameter");
    assert.ok((await param.allTextContents()).includes("scale"), JSON.stringify(await param.allTextContents()));
  });

  it("marks an error typed in the editor, the ruler and the Problems window, and clears them once fixed", async () => {
    const marks = editorOf("main.cpp").locator(".cm-tk-diag-error");
    const ruler = editorOf("main.cpp")
      .locator("xpath=ancestor::div[contains(@class,'cm-editor')]")
      .locator(".cm-tk-ruler-error");
    await endOfLine("main.cpp", 6);
    await page.keyboard.press("Enter");
    await page.keyboard.type("int broken = nothing_here;");
    await marks.first().waitFor({ timeout: STEP_MS });
    // Marks of the words on the way there come and go; the last one names the whole identifier.
    const titles = async () => ruler.evaluateAll((all) => all.map((m) => m.title));
    await until(
      async () => (await titles()).some((t) => /^Errors: .*'nothing_here'/.test(t)),
      "the ruler mark",
      STEP_MS,
      async () => JSON.stringify(await titles()),
    );
    await page.getByRole("button", { name: "Open Problems" }).click();
    const problems = page.getByRole("region", { name: "Problems" });
    const row = problems.getByRole("treeitem").filter({ hasText: "nothing_here" });
    await row.first().waitFor({ timeout: STEP_MS });
    // The source switched off in the inspection profile leaves the editor, the ruler and the window.
    const call = pageCall(page);
    await call("editor_settings_set", {
      scope: "global",
      key: "inspections",
      value: { default: { "lsp:clangd": { enabled: false } } },
    });
    await until(
      async () => (await marks.count()) === 0 && (await ruler.count()) === 0 && (await row.count()) === 0,
      "the source hidden",
      STEP_MS,
    );
    await call("editor_settings_set", { scope: "global", key: "inspections", value: { default: {} } });
    await row.first().waitFor({ timeout: STEP_MS });
    await marks.first().waitFor({ timeout: STEP_MS });
    await editorOf("main.cpp").locator(".cm-line").nth(6).click();
    await page.keyboard.press("End");
    for (let i = 0; i < "nothing_here;".length; i++) await page.keyboard.press("Backspace");
    await page.keyboard.type("0;");
    await until(async () => (await marks.count()) === 0 && (await ruler.count()) === 0, "the marks gone", STEP_MS);
    await until(async () => (await row.count()) === 0, "the Problems row gone", STEP_MS);
  });

  it("keeps the problems corner and the ruler's mark in place while typing changes a problem's message", async () => {
    const ruler = editorOf("main.cpp")
      .locator("xpath=ancestor::div[contains(@class,'cm-editor')]")
      .locator(".cm-tk-ruler-error");
    const titles = async () => ruler.evaluateAll((all) => all.map((m) => m.title));
    await endOfLine("main.cpp", 6);
    await page.keyboard.press("Enter");
    await page.keyboard.type("int kept = missing_one;");
    await until(
      async () => (await titles()).some((t) => /'missing_one'/.test(t)),
      "the ruler mark of missing_one",
      STEP_MS,
      async () => JSON.stringify(await titles()),
    );
    const held = await page.evaluateHandle(() => ({
      mark: [...document.querySelectorAll(".cm-tk-ruler-error")].find((m) => /'missing_one'/.test(m.title)),
      next: [...document.querySelectorAll(".cm-tk-inspections button")].at(-1),
    }));
    // The identifier typed on: the same problem, its message changed at every key.
    await page.keyboard.press("ArrowLeft");
    await page.keyboard.type("_more");
    await until(
      async () => (await titles()).some((t) => /'missing_one_more'/.test(t)),
      "the ruler mark of missing_one_more",
      STEP_MS,
      async () => JSON.stringify(await titles()),
    );
    const kept = (why) =>
      held
        .evaluate((h) => [h.mark.isConnected, h.mark.title, h.next.isConnected])
        .then((now) =>
          assert.deepEqual(now, [true, "Errors: Use of undeclared identifier 'missing_one_more'", true], why),
        );
    await kept("the mark and the corner's buttons were built again");
    // Another problem before it, on the line above, and gone again: the counts change, and the mark
    // stays the first problem's.
    const nopeMarked = (shown) =>
      until(
        async () => (await titles()).some((t) => /'nope'/.test(t)) === shown,
        shown ? "the ruler mark of nope" : "the ruler mark of nope gone",
        STEP_MS,
        async () => JSON.stringify(await titles()),
      );
    await endOfLine("main.cpp", 6);
    await page.keyboard.type(" nope;");
    await nopeMarked(true);
    await kept("the counts changed, and the corner or the mark with them");
    for (let i = 0; i < " nope;".length; i++) await page.keyboard.press("Backspace");
    await nopeMarked(false);
    await kept("the counts changed back, and the corner or the mark with them");
    await endOfLine("main.cpp", 7);
    await page.keyboard.press("Shift+Home");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Backspace");
    await until(async () => (await ruler.count()) === 0, "the mark gone", STEP_MS);
  });

  it("holds a spinner beside the editor still while keys go in, and turns it again once they pause", async () => {
    const spinning = () =>
      page.evaluate(() => document.querySelector(".tk-spinner[data-probe]").getAnimations()[0]?.playState);
    await page.evaluate(() => {
      const spinner = document.createElement("span");
      spinner.className = "tk-spinner";
      spinner.dataset.probe = "";
      document.body.append(spinner);
    });
    await endOfLine("main.cpp", 1);
    await until(async () => (await spinning()) === "running", "the spinner turning", STEP_MS);
    // Read right after a key, which a loaded machine may delay past the pause: pressed again until seen.
    await until(
      async () => {
        await page.keyboard.press("ArrowLeft");
        await page.keyboard.press("ArrowRight");
        return (await spinning()) === "paused";
      },
      "the spinner held while keys go in",
      STEP_MS,
    );
    await until(async () => (await spinning()) === "running", "the spinner turning after the pause", STEP_MS);
    await page.evaluate(() => document.querySelector(".tk-spinner[data-probe]").remove());
  });

  it("goes to a declaration in another file, and from a declaration itself to its usages", async () => {
    await open("util.cpp");
    await documentServerReady(page, "clangd", STEP_MS);
    // The caret on `length` in the call of line 5.
    await clickWordIn(editorOf("util.cpp").locator(".cm-line").nth(4), "length", STEP_MS);
    await page.keyboard.press("Control+b");
    await until(
      async () => /length/.test((await caretLine(page)) ?? ""),
      "main.cpp's definition",
      STEP_MS,
      () => caretLine(page),
    );
    await editorOf("main.cpp").waitFor({ timeout: STEP_MS });
    await open("util.cpp");
    const usages = page.getByRole("region", { name: "Find Usages" });
    const tab = usages.getByRole("tab", { name: "Usages of 'twice'" });
    // main.cpp has just been opened: on a loaded machine clangd may answer the usages before it has
    // read main.cpp's call, and there are none to show yet. Asked again until it has.
    await askUntilShown(page, {
      cmd: "lsp_references",
      ask: async () => {
        await clickWordIn(editorOf("util.cpp").locator(".cm-line").nth(2), "twice", STEP_MS);
        await page.keyboard.press("Control+b");
      },
      // An ask answered after the next one was sent leaves a tab of its own beside it.
      shown: async () => (await tab.count()) > 0,
      what: "the usages of twice",
      timeoutMs: STEP_MS,
    });
    await usages
      .getByRole("treeitem")
      .filter({ hasText: "return twice(length(p, 1));" })
      .first()
      .waitFor({ timeout: STEP_MS });
  });

  it("lists the callers of a function and finds a function of another file by Go to Symbol from the first letters of its name", async () => {
    await open("main.cpp");
    await documentServerReady(page, "clangd", STEP_MS);
    await clickWordIn(editorOf("main.cpp").locator(".cm-line").nth(2), "length", STEP_MS);
    await page.keyboard.press("Control+Alt+h");
    const hierarchy = page.getByRole("region", { name: "Call Hierarchy" });
    await hierarchy
      .getByRole("treeitem")
      .filter({ hasText: /\bmain \(1 calls\)/ })
      .first()
      .waitFor({ timeout: STEP_MS });
    await page.keyboard.press("Control+Alt+Shift+N");
    const dialog = page.getByRole("dialog", { name: "Go to Symbol" });
    const field = dialog.getByRole("textbox", { name: "Symbol", exact: true });
    const option = dialog
      .getByRole("option")
      .filter({ hasText: "lib/util.cpp" })
      .filter({ hasText: /^twice/ });
    // The symbols of files not open come from clangd's background index: ask until it has them. The
    // first letters find the function, in the server's own answer (the index answers only where no
    // server does).
    const served = () => symbolsOf.get("twi")?.includes("twice") ?? false;
    await until(
      async () => {
        if (served() && (await option.first().isVisible())) return true;
        await field.fill("");
        await field.fill("twi");
        const shown = await option
          .first()
          .waitFor({ timeout: 3000 })
          .then(
            () => true,
            () => false,
          );
        return shown && served();
      },
      "twice found in lib/util.cpp by clangd",
      STEP_MS,
    );
    await page.keyboard.press("Enter");
    await editorOf("util.cpp").waitFor({ timeout: STEP_MS });
  });

  it("inspects a folder into the Problems window, and a cancel stops a run", async () => {
    await writeFile(join(tree, "lib", "util.cpp"), `${UTIL_CPP}int wrong() { return missing_name; }\n`);
    await open("util.cpp");
    await page
      .getByRole("tablist", { name: "Editor panels" })
      .getByRole("tab", { name: /^Problems/ })
      .click();
    await page.getByRole("region", { name: "Problems" }).getByRole("button", { name: "Inspect Code…" }).click();
    const dialog = page.getByRole("dialog", { name: "Inspect Code" });
    await dialog.getByLabel("Folder lib").check();
    await dialog.getByRole("button", { name: "Inspect" }).click();
    const problems = page.getByRole("region", { name: "Problems" });
    await problems.getByRole("tab", { name: "Project" }).waitFor({ timeout: STEP_MS });
    await problems.getByRole("treeitem").filter({ hasText: "missing_name" }).first().waitFor({ timeout: STEP_MS });
    await until(
      async () => /Inspected 1 file\b/.test((await problems.getByRole("status").textContent()) ?? ""),
      "inspected",
      STEP_MS,
    );
    const run = asked.find((b) => b.cmd === "inspect_code");
    assert.deepEqual(run.args.scope.kind, "folder");
    // A whole-thread run stopped at once says it was canceled and cancels its request. Enough files
    // that the run outlasts the click on a loaded machine.
    await mkdir(join(tree, "bulk"), { recursive: true });
    for (let i = 0; i < 60; i++)
      await writeFile(join(tree, "bulk", `part${i}.cpp`), `int part${i}(int x) { return x + ${i}; }\n`);
    await problems.getByRole("button", { name: "Inspect Code…" }).click();
    await dialog.getByLabel("Whole thread (all of its folders)").check();
    await dialog.getByRole("button", { name: "Inspect" }).click();
    await problems.getByRole("button", { name: "Stop" }).click();
    await until(
      async () => /Inspection canceled after/.test((await problems.getByRole("status").textContent()) ?? ""),
      "canceled",
      STEP_MS,
      async () =>
        JSON.stringify(
          await problems
            .getByRole("status")
            .textContent({ timeout: 1000 })
            .catch(() => null),
        ),
    );
    const whole = asked.filter((b) => b.cmd === "inspect_code").at(-1);
    await until(
      async () => asked.some((b) => b.cmd === "editor_cancel" && b.args.request === whole.args.request),
      "the cancel sent",
      STEP_MS,
    );
    await rm(join(tree, "bulk"), { recursive: true, force: true });
  });

  it("shows a killed clangd as crashed, then ready again, and restarts it from the widget", async () => {
    // The panels of the earlier tests closed: the last one hides the Editor Panels window.
    for (const name of ["Call Hierarchy", "Problems", "Find Usages"])
      await page.getByRole("button", { name: `Close ${name}`, exact: true }).click();
    await page.getByRole("tablist", { name: "Editor panels" }).waitFor({ state: "detached", timeout: STEP_MS });
    await open("main.cpp");
    await until(async () => /clangd: Ready/.test((await status().textContent()) ?? ""), "ready", STEP_MS);
    const pids = processesOf(server, "clangd");
    assert.ok(pids.length > 0, "clangd runs for this server");
    // Every text the widget shows from now on: the crash shows for the restart's first delay only
    // (half a second), which a poll on a loaded machine can step over.
    await page.evaluate(() => {
      const shown = [];
      window.__lspStatusShown = shown;
      new MutationObserver(() => {
        const text = document.querySelector(".lsp-status")?.textContent ?? "";
        if (shown.at(-1) !== text) shown.push(text);
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    for (const pid of pids) process.kill(pid, "SIGKILL");
    await until(
      async () => page.evaluate(() => window.__lspStatusShown.some((text) => /clangd: Crashed/.test(text))),
      "crashed",
      STEP_MS,
      () => page.evaluate(() => JSON.stringify(window.__lspStatusShown)),
    );
    await until(
      async () => /clangd: Ready/.test((await status().textContent()) ?? ""),
      "ready again",
      120_000,
      () => status().textContent(),
    );
    // A wider window: with this many status items the bar wraps and the page scrolls by a few
    // pixels, and a scroll of the page closes any menu at once.
    await page.setViewportSize({ width: 1800, height: 900 });
    await status().click();
    await page.getByRole("menuitem", { name: "Restart", exact: true }).click();
    await until(async () => asked.some((b) => b.cmd === "lsp_restart"), "lsp_restart called", STEP_MS);
    await until(
      async () => /clangd: Ready/.test((await status().textContent()) ?? ""),
      "ready after the restart",
      120_000,
    );
  });
});

// The text of the focused editor's caret line.
const caretLine = (page) =>
  page.evaluate(
    () => document.activeElement?.closest?.(".cm-editor")?.querySelector(".cm-activeLine")?.textContent ?? null,
  );
