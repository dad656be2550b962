// The window's start: every command the page calls before its welcome screen is usable is sent once
// (the same command with the same arguments never twice), counted from the requests the page makes;
// the stream and the first loads go out with the entry's request and are answered before the entry
// runs, none sent again; what the frame's start asks for, and the unreadable thread records, go out
// only once the frame is in the page; the welcome screen comes with the frame in its first commit,
// whether the first answers are in before the view's code or come after it; a frame drawn before the
// window knows what it shows asks for no menu code before its welcome screen; and the frame's dialogs
// and the later part of its start come apart from the welcome screen's code, none of their files
// asked for before the welcome screen is usable, a dialog opened while its code is still on the way
// opening once it is in, with the focus in it and given back where it was.
import assert from "node:assert/strict";
import { after, before, describe } from "node:test";
import { serverForFile, startBrowser, until } from "./harness.mjs";

const { server, it } = await serverForFile({ testTimeoutMs: 60_000 });

// The window's first loads, which its first screen is drawn from, in the order they go out together
// (the home folder first).
const FIRST_COMMANDS = [
  "path:resolve_directory",
  "threads_list",
  "window_context",
  "projects_list",
  "projects_recent",
  "projects_claimed_threads",
  "ui_state_load",
];

// An init script: each request the page makes, in `window.__asked`: what it is (the event stream, or
// the commands its body carries), whether the frame was in the page when it went out, whether it went
// out in the task that asked for the entry script (its preload in the page, the script itself not yet),
// and whether it has been answered.
function recordRequests() {
  window.__asked = [];
  const fetched = window.fetch;
  window.fetch = function (url, init) {
    const body = typeof init?.body === "string" && init.body.startsWith("{") ? JSON.parse(init.body) : undefined;
    const cmds =
      typeof body?.cmd !== "string" ? [] : body.cmd === "__calls" ? body.args.calls.map((c) => c.cmd) : [body.cmd];
    const asked = {
      what: String(url).includes("/__ipc/events") ? "stream" : cmds.join(",") || String(url),
      cmds,
      framed: document.querySelector(".app") !== null,
      withEntry:
        document.querySelector('link[rel="modulepreload"][href*="/assets/main-"]') !== null &&
        document.querySelector('script[type="module"][src*="/assets/main-"]') === null,
      answered: false,
    };
    window.__asked.push(asked);
    const answer = fetched.apply(this, arguments);
    answer.then(() => (asked.answered = true)).catch(() => {});
    return answer;
  };
}

// Holds the page's requests for `file` until `ready` holds of what `read` gives in the page.
async function holdUntil(page, file, read, ready, what) {
  await page.route(file, async (route) => {
    let seen;
    await until(
      async () => ready((seen = await page.evaluate(read))),
      what,
      30_000,
      async () => JSON.stringify(seen),
    );
    await route.continue();
  });
}

// The commands a request's body carries: several, when the page sent them together.
const commandsIn = (body) =>
  body?.cmd === "__calls" ? body.args.calls.map((call) => ({ args: {}, ...call })) : body ? [body] : [];

// The chunks a welcome screen does not draw, by the name the build gives each.
const DEFERRED = /\/assets\/(FrameDialogView|ProjectDialogs|later)-[^/]+\.js$/;

// Until the welcome screen's Projects section shows its Open button.
const welcomeUsable = (page) =>
  page
    .getByRole("region", { name: "Projects" })
    .getByRole("button", { name: "Open" })
    .first()
    .waitFor({ timeout: 30_000 });

describe("the window's start", () => {
  let browser;
  before(async () => {
    browser = await startBrowser();
  });
  after(async () => {
    await browser?.stop();
    await server.stop?.();
  });

  it("sends no command twice before the welcome screen is usable", async () => {
    const page = await browser.context.newPage();
    const calls = [];
    page.on("request", (request) => {
      if (!request.url().includes("/__ipc/invoke")) return;
      for (const { cmd, args } of commandsIn(request.postDataJSON()))
        calls.push(`${cmd} ${JSON.stringify(args ?? {})}`);
    });
    await page.goto(server.url);
    // Usable: the welcome screen's project list takes the keyboard.
    await page.getByRole("region", { name: "Projects" }).waitFor({ timeout: 30_000 });
    await page.getByRole("button", { name: "Open" }).first().waitFor({ timeout: 30_000 });
    const seen = new Map();
    for (const call of calls) seen.set(call, (seen.get(call) ?? 0) + 1);
    const twice = [...seen].filter(([, n]) => n > 1).map(([call, n]) => `${n}× ${call}`);
    assert.ok(calls.length > 0, "the page called nothing while it started");
    assert.deepEqual(twice, [], `sent more than once during start:\n${twice.join("\n")}`);
  });

  it("sends what the frame's start asks for, and the unreadable thread records, once the frame is in the page", async () => {
    const page = await browser.context.newPage();
    // Each command the page sends, with whether the frame was in the page when it went out.
    await page.addInitScript(recordRequests);
    await page.goto(server.url);
    await welcomeUsable(page);
    let sent = [];
    const later = ["editor_settings_get", "catalog_problems"];
    await until(
      async () => {
        sent = (await page.evaluate(() => window.__asked)).flatMap(({ cmds, framed }) =>
          cmds.map((cmd) => ({ cmd, framed })),
        );
        return later.every((cmd) => sent.some((s) => s.cmd === cmd));
      },
      "the frame's start sent",
      30_000,
      async () => JSON.stringify(sent),
    );
    const early = sent.filter((s) => later.includes(s.cmd) && !s.framed).map((s) => s.cmd);
    assert.deepEqual(early, [], "sent before the frame was in the page");
    const first = sent.filter((s) => FIRST_COMMANDS.includes(s.cmd));
    assert.ok(first.length > 0 && first.every((s) => !s.framed), "the first loads went out before the frame");
    await page.close();
  });

  it("draws the welcome screen in the frame's first commit when the first answers come before the view's code", async () => {
    const page = await browser.context.newPage();
    // The commands whose answers the page has read, and whether the frame was ever in the page
    // without the welcome screen.
    await page.addInitScript(() => {
      window.__read = [];
      const fetched = window.fetch;
      window.fetch = function (url, init) {
        const answer = fetched.apply(this, arguments);
        // Only the command calls carry a JSON body with a `cmd`.
        const body = typeof init?.body === "string" && init.body.startsWith("{") ? JSON.parse(init.body) : undefined;
        if (typeof body?.cmd !== "string") return answer;
        // Several sent together are read together.
        const cmds = body.cmd === "__calls" ? body.args.calls.map((call) => call.cmd) : [body.cmd];
        return answer.then((response) => {
          const text = response.text.bind(response);
          response.text = () => text().then((body) => (window.__read.push(...cmds), body));
          return response;
        });
      };
      window.__frameAlone = false;
      const seen = new MutationObserver(() => {
        if (!document.querySelector(".app")) return;
        window.__frameAlone = document.querySelector('section.welcome-main[aria-label="Projects"]') === null;
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true });
    });
    // The view's code is held until the page has read every first answer.
    await holdUntil(
      page,
      /\/assets\/WorkbenchRoot-[^/]+\.js$/,
      () => window.__read,
      (read) => FIRST_COMMANDS.every((cmd) => read.includes(cmd)),
      "the first answers read",
    );
    await page.goto(server.url);
    await welcomeUsable(page);
    assert.equal(
      await page.evaluate(() => window.__frameAlone),
      false,
      "the frame was drawn before the welcome screen",
    );
    await page.close();
  });
  it("draws the welcome screen in the frame's first commit when the view's code comes before the first answers", async () => {
    const page = await browser.context.newPage();
    // Whether the frame was ever in the page without the welcome screen's Open button.
    await page.addInitScript(() => {
      window.__frameWithout = null;
      const seen = new MutationObserver(() => {
        if (!document.querySelector(".app")) return;
        window.__frameWithout = ![
          ...document.querySelectorAll('section.welcome-main[aria-label="Projects"] button'),
        ].some((b) => b.textContent.trim() === "Open");
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true });
    });
    // The first answers are held until the view's code is in the page.
    let viewIn;
    const view = new Promise((resolve) => (viewIn = resolve));
    page.on("requestfinished", (request) => {
      if (/\/assets\/WorkbenchRoot-[^/]+\.js$/.test(request.url())) viewIn();
    });
    await page.route(/\/__ipc\/invoke/, async (route) => {
      if (commandsIn(route.request().postDataJSON()).some(({ cmd }) => FIRST_COMMANDS.includes(cmd))) await view;
      await route.continue();
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    assert.equal(
      await page.evaluate(() => window.__frameWithout),
      false,
      "the frame was drawn before the welcome screen's Open button",
    );
    await page.close();
  });

  it("asks for the title bar's menus no sooner than the welcome screen when the frame is drawn before the window's context", async () => {
    const page = await browser.context.newPage();
    // When the welcome screen came, and when the page asked for the menus' code.
    await page.addInitScript(() => {
      window.__usableAt = null;
      const seen = new MutationObserver(() => {
        if (!document.querySelector('section.welcome-main[aria-label="Projects"]')) return;
        window.__usableAt = performance.now();
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true });
    });
    // The window's context is answered only once the frame is in the page.
    await page.route(/\/__ipc\/invoke/, async (route) => {
      if (!commandsIn(route.request().postDataJSON()).some(({ cmd }) => cmd === "window_context"))
        return route.continue();
      await until(() => page.evaluate(() => document.querySelector(".app") !== null), "the frame drawn", 30_000);
      await route.continue();
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    const { usableAt, menus } = await page.evaluate(() => ({
      usableAt: window.__usableAt,
      menus: performance
        .getEntriesByType("resource")
        .filter((entry) => /\/assets\/MenuTitleBar-[^/]+\.js$/.test(entry.name))
        .map((entry) => entry.startTime),
    }));
    assert.ok(usableAt !== null, "the welcome screen was never seen");
    assert.deepEqual(
      menus.filter((at) => at < usableAt),
      [],
      `the menus' code was asked for before the welcome screen (at ${usableAt} ms)`,
    );
    await page.close();
  });

  it("draws its welcome screen from the first catalog, without a text of the whole one", async () => {
    const page = await browser.context.newPage();
    const missing = [];
    page.on("console", (message) => {
      if (message.text().startsWith("[i18n] no key")) missing.push(message.text());
    });
    // The whole catalog is held until the welcome screen has been drawn and painted.
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route(/\/assets\/whole-[^/]+\.js$/, async (route) => {
      await held;
      await route.continue();
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    await page.evaluate(() => new Promise((painted) => requestAnimationFrame(() => setTimeout(painted, 0))));
    const before = [...missing];
    release();
    await page.locator("[data-areas=loaded]").waitFor({ timeout: 30_000 });
    assert.deepEqual(before, [], "texts the first catalog lacks were drawn before the whole one came");
    await page.close();
  });

  it("asks for none of the dialogs' files before the welcome screen is usable", async () => {
    const page = await browser.context.newPage();
    // The moment the Open button came, on the page's clock.
    await page.addInitScript(() => {
      const seen = new MutationObserver(() => {
        const open = [...document.querySelectorAll('section.welcome-main[aria-label="Projects"] button')].some(
          (b) => b.textContent.trim() === "Open",
        );
        if (!open) return;
        window.__usableAt = performance.now();
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true });
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    // They come once the welcome screen is out, so a first open seldom waits: when each was asked for.
    await page.locator("[data-areas]").waitFor({ timeout: 30_000 });
    const deferred = (source) =>
      performance
        .getEntriesByType("resource")
        .filter((entry) => new RegExp(source).test(new URL(entry.name).pathname))
        .map((entry) => entry.startTime);
    let asked = [];
    await until(
      async () => (asked = await page.evaluate(deferred, DEFERRED.source)).length > 0,
      "the dialogs' code fetched",
      30_000,
    );
    const usableAt = await page.evaluate(() => window.__usableAt);
    assert.deepEqual(
      asked.filter((at) => at < usableAt),
      [],
      `asked for before the welcome screen was usable (at ${usableAt} ms)`,
    );
    await page.close();
  });

  it("opens the About dialog whose code was still coming, focus in it and back on Manage", async () => {
    const page = await browser.context.newPage();
    // The dialogs' code held until the dialog has been asked for.
    let release;
    const released = new Promise((resolve) => (release = resolve));
    let held = 0;
    await page.route(/\/assets\/FrameDialogView-[^/]+\.js/, async (route) => {
      held++;
      await released;
      await route.continue();
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    const manage = page.getByRole("button", { name: "Manage" });
    await manage.focus();
    await page.keyboard.press("Enter");
    await page.getByRole("menuitem", { name: "About Tarnwick" }).click();
    const dialog = page.getByRole("dialog", { name: "About Tarnwick" });
    await until(() => held > 0, "the dialogs' code asked for");
    assert.equal(await dialog.count(), 0, "the dialog was drawn without its code");
    release();
    await dialog.waitFor({ timeout: 30_000 });
    await page.waitForFunction(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement));
    await dialog.getByRole("button", { name: "Close" }).last().click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(
      await page.evaluate(() => document.activeElement?.getAttribute("aria-label")),
      "Manage",
      "the focus did not go back to Manage",
    );
    await page.close();
  });

  it("opens its stream and sends its first loads with the entry's request, answered before the entry runs, once", async () => {
    const page = await browser.context.newPage();
    await page.addInitScript(recordRequests);
    // The entry script is held until the shell has answered the first loads.
    const firstLoads = (asked) => asked.find((a) => a.what.includes("threads_list"));
    await holdUntil(
      page,
      /\/assets\/main-[^/]+\.js$/,
      () => window.__asked,
      (asked) => firstLoads(asked)?.answered === true,
      "the first loads answered",
    );
    await page.goto(server.url);
    await welcomeUsable(page);
    const asked = await page.evaluate(() => window.__asked);
    const early = asked.filter((a) => a.withEntry).map((a) => a.what);
    assert.deepEqual(early, ["stream", "__shell_abilities", FIRST_COMMANDS.join(",")]);
    const count = (what) => asked.filter((a) => a.what === what).length;
    assert.equal(count("stream"), 1, "the event stream was opened again");
    assert.equal(count("__shell_abilities"), 1, "the shell's abilities were asked again");
    assert.equal(asked.filter((a) => a.what.includes("threads_list")).length, 1, "the first loads were sent again");
    await page.close();
  });

  it("gives the page its tooltip and the editor's faces once the welcome screen is committed, not before", async () => {
    const page = await browser.context.newPage();
    // What the page held when the welcome screen's Projects section first came in.
    await page.addInitScript(() => {
      const editorFaces = () => [...document.fonts].filter((face) => face.family.includes("JetBrains")).length;
      const seen = new MutationObserver(() => {
        if (!document.querySelector('section.welcome-main[aria-label="Projects"]')) return;
        window.__atFirstCommit = {
          tooltip: document.getElementById("tk-tooltip") !== null,
          editorFaces: editorFaces(),
        };
        seen.disconnect();
      });
      seen.observe(document, { childList: true, subtree: true });
      window.__editorFaces = editorFaces;
    });
    await page.goto(server.url);
    await welcomeUsable(page);
    assert.deepEqual(await page.evaluate(() => window.__atFirstCommit), { tooltip: false, editorFaces: 0 });
    await page.locator("#tk-tooltip").waitFor({ state: "attached", timeout: 30_000 });
    await page.waitForFunction(() => window.__editorFaces() === 6);
    // The page-wide tooltip then answers any element with a tooltip text.
    await page.evaluate(() => {
      const probe = document.createElement("button");
      probe.id = "tip-probe";
      probe.dataset.tooltip = "Probe tip";
      probe.style.cssText = "position: fixed; left: 40px; top: 40px; z-index: 100000";
      probe.textContent = "probe";
      document.body.append(probe);
    });
    await page.locator("#tip-probe").hover();
    await page.locator("#tk-tooltip:not([hidden])", { hasText: "Probe tip" }).waitFor({ timeout: 30_000 });
    await page.close();
  });
});
