// The page and the shell's loopback server together: the boot page, the token lock, commands,
// application errors, events and window messages, in a real browser.
import assert from "node:assert/strict";
import { request } from "node:http";
import { describe } from "node:test";
import { browserForSuite, openWindow, serverForFile } from "./harness.mjs";

// A failure fails fast: each test has its own time limit, and the whole file a hard one that ends
// the process (server and browser included) whatever is still waiting.
const TEST_TIMEOUT_MS = 60_000;
const FILE_TIMEOUT_MS = 10 * 60_000;

const { server, it } = await serverForFile({ testTimeoutMs: TEST_TIMEOUT_MS, fileTimeoutMs: FILE_TIMEOUT_MS });

// A request with every header under our control (fetch would not let us set Host).
function rawRequest(port, { method = "GET", path = "/", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

describe("tarnwick --serve in a browser", { timeout: FILE_TIMEOUT_MS }, () => {
  const browser = browserForSuite(server, { timeoutMs: TEST_TIMEOUT_MS });

  it("the boot page loads through the token URL and routes by window label", async () => {
    const { page, response } = await openWindow(browser.context, server.url);
    assert.equal(response.status(), 200);
    const policy = response.headers()["content-security-policy"] ?? "";
    assert.match(policy, /script-src 'self' /);
    assert.match(policy, /object-src 'none'/);
    assert.equal(await page.getAttribute("[data-tarnwick-root]", "data-tarnwick-root"), "workbench");
    assert.equal(await page.getAttribute("[data-tarnwick-root]", "data-label"), "main");
    assert.equal(await page.evaluate(() => window.__ipc.currentLabel()), "main");

    // The boot page's inline theme script runs under the policy (its hash is listed)... The theme
    // it paints is read as the document is parsed: the workbench later applies its own stored view.
    await page.addInitScript(() =>
      document.addEventListener(
        "DOMContentLoaded",
        () => (window.__bootTheme = document.documentElement.dataset.theme),
      ),
    );
    await page.evaluate(() => localStorage.setItem("tarnwick.theme", "dark"));
    await page.reload();
    await page.waitForSelector("[data-tarnwick-root]");
    assert.equal(await page.evaluate(() => window.__bootTheme), "dark");
    assert.deepEqual(await page.evaluate(() => window.__violations), []);
    // ...a reload without the token in the URL still works (session storage), and an injected
    // script does not run.
    await page.goto(server.origin + "/");
    await page.waitForSelector("[data-tarnwick-root]");
    const injected = await page.evaluate(() => {
      const script = document.createElement("script");
      script.textContent = "window.__injected = true";
      document.head.append(script);
      return window.__injected ?? false;
    });
    assert.equal(injected, false);
    assert.ok((await page.evaluate(() => window.__violations)).some((v) => v.startsWith("script-src")));
    await page.close();

    const settings = await openWindow(browser.context, `${server.url}&label=settings-project-2`);
    assert.equal(await settings.page.getAttribute("[data-tarnwick-root]", "data-tarnwick-root"), "settings");
    assert.equal(await settings.page.getAttribute("[data-tarnwick-root]", "data-parent"), "project-2");
    await settings.page.close();
  });

  it("a request without the token is refused", async () => {
    const invoke = JSON.stringify({ cmd: "e2e_echo", label: "main", args: {} });
    const json = { "Content-Type": "application/json" };
    const refused = [
      { path: "/" },
      { path: "/index.html?token=wrong" },
      { path: "/", headers: { Cookie: `tarnwick-token-${server.port}=wrong` } },
      // The cookie of another run on another port does not open this one.
      { path: "/", headers: { Cookie: `tarnwick-token-${server.port + 1}=${server.token}` } },
      { method: "POST", path: "/__ipc/invoke", headers: json, body: invoke },
      { method: "POST", path: "/__ipc/invoke", headers: { ...json, "X-Tarnwick-Token": "wrong" }, body: invoke },
      // The token in the query does not open the command endpoint.
      { method: "POST", path: `/__ipc/invoke?token=${server.token}`, headers: json, body: invoke },
      { path: "/__ipc/events?label=main" },
      // Another host name, even with the right token.
      { path: `/?token=${server.token}`, headers: { Host: `tarnwick.example:${server.port}` } },
    ];
    for (const r of refused) {
      const answer = await rawRequest(server.port, r);
      assert.ok([401, 403].includes(answer.status), `${JSON.stringify(r)} answered ${answer.status}`);
      assert.ok(!answer.text.includes("<html"), `${JSON.stringify(r)} served the page`);
    }
    const allowed = await rawRequest(server.port, {
      method: "POST",
      path: "/__ipc/invoke",
      headers: { ...json, "X-Tarnwick-Token": server.token },
      body: invoke,
    });
    assert.equal(allowed.status, 200);
  });

  it("a command answers through the page's command layer", async () => {
    const { page } = await openWindow(browser.context, server.url);
    const args = { threadId: "t-1", nested: { list: [1, "two", null, true] }, text: "ñandú € \u{1F600}", n: 2.5 };
    assert.deepEqual(await page.evaluate((a) => window.__ipc.invoke("e2e_echo", a), args), args);
    assert.deepEqual(await page.evaluate(() => window.__ipc.invoke("e2e_echo")), {});
    const big = "x".repeat(2_000_000);
    assert.equal(
      await page.evaluate((b) => window.__ipc.invoke("e2e_echo", { b }).then((r) => r.b.length), big),
      big.length,
    );
    await page.close();
  });

  it("an application error arrives as {kind, message, leftBehind, data}", async () => {
    const { page } = await openWindow(browser.context, server.url);
    const seen = await page.evaluate(async () => {
      const ipc = window.__ipc;
      try {
        await ipc.invoke("e2e_fail");
        return null;
      } catch (error) {
        return { error, isAppError: ipc.isAppError(error), kind: ipc.errorKind(error), text: ipc.errorText(error) };
      }
    });
    assert.ok(seen, "the call was rejected");
    assert.equal(seen.isAppError, true);
    assert.equal(seen.kind, "notImplemented");
    assert.equal(typeof seen.error.message, "string");
    // The user reads the catalog's text of the kind, not the back end's message.
    assert.equal(seen.error.message, "not implemented yet: e2e");
    assert.equal(seen.text, "That is not built yet: e2e");
    assert.deepEqual(seen.error.leftBehind ?? [], []);
    assert.deepEqual(seen.error.data, { 0: "e2e" });
    assert.deepEqual(Object.keys(seen.error).sort(), ["data", "kind", "leftBehind", "message"]);

    const unknown = await page.evaluate(() => window.__ipc.invoke("no_such_command").catch((e) => e));
    assert.equal(typeof unknown, "string", "an unknown command is the shell's text rejection");
    await page.close();
  });

  it("a command's channel delivers its messages in order, then ends", async () => {
    const { page } = await openWindow(browser.context, server.url);
    const seen = await page.evaluate(async () => {
      const ipc = window.__ipc;
      const got = [];
      const channel = new ipc.Channel((m) => got.push(m));
      const ended = new Promise((resolve) => channel.onClose(resolve));
      const answer = await ipc.invoke("e2e_channel", { onOutput: channel, count: 300 });
      await ended;
      return { answer, got };
    });
    assert.equal(seen.answer, 300);
    assert.deepEqual(
      seen.got,
      Array.from({ length: 300 }, (_, n) => ({ n })),
    );
    await page.close();
  });

  it("an event emitted to the window's label reaches that window only", async () => {
    const main = await openWindow(browser.context, server.url);
    const other = await openWindow(browser.context, `${server.url}&label=project-7`);
    const listenFor = (page) =>
      page.evaluate(async () => {
        window.__got = [];
        window.__here = [];
        await window.__ipc.listen("e2e_ping", (r) => window.__got.push(r));
        await new Promise((live) => window.__ipc.listenHere("e2e_ping", (r) => window.__here.push(r), live));
      });
    await listenFor(main.page);
    await listenFor(other.page);

    await main.page.evaluate(() =>
      window.__ipc.invoke("e2e_emit", { event: "e2e_ping", payload: { n: 1, s: "ü" }, label: "main" }),
    );
    await main.page.waitForFunction(() => window.__here.length === 1);
    const record = await main.page.evaluate(() => ({ got: window.__got, here: window.__here }));
    assert.deepEqual(record.got, [{ event: "e2e_ping", payload: { n: 1, s: "ü" }, target: "main" }]);
    assert.deepEqual(record.here, record.got);

    // Sent to project-7 only: main hears nothing more.
    await main.page.evaluate(() =>
      window.__ipc.invoke("e2e_emit", { event: "e2e_ping", payload: 2, label: "project-7" }),
    );
    await other.page.waitForFunction(() => window.__got.length === 1);
    assert.equal(await other.page.evaluate(() => window.__got[0].payload), 2);
    // Events keep their order; the sentinel shows main's stream has caught up.
    await main.page.evaluate(async () => {
      for (let n = 3; n <= 5; n++)
        await window.__ipc.invoke("e2e_emit", { event: "e2e_ping", payload: n, label: "main" });
    });
    await main.page.waitForFunction(() => window.__got.length === 4);
    assert.deepEqual(await main.page.evaluate(() => window.__got.map((r) => r.payload)), [{ n: 1, s: "ü" }, 3, 4, 5]);
    await main.page.close();
    await other.page.close();
  });

  it("window messages travel between a settings window and its parent", async () => {
    const main = await openWindow(browser.context, server.url);
    const settings = await openWindow(browser.context, `${server.url}&label=settings-main`);
    // The workbench keeps the last page its settings window showed and answers with it. Sent again
    // until the workbench listens (and has heard nothing later from the settings window's own start).
    const end = Date.now() + 20_000;
    let last = null;
    while (last !== "editor/fonts" && Date.now() < end) {
      await settings.page.evaluate(() =>
        window.__ipc.send("main", window.__ipc.WindowMessage.pageSeen, { page: "editor/fonts" }),
      );
      last = await settings.page.evaluate(() => window.__ipc.requestLastPage("main"));
    }
    assert.equal(last, "editor/fonts");
    // A broadcast reaches both windows.
    const heard = Promise.all(
      [main.page, settings.page].map((page) =>
        page.evaluate(
          () =>
            new Promise((resolve) => {
              let unlisten = () => {};
              window.__ipc
                .listen(window.__ipc.WindowMessage.languageChosen, (r) => {
                  unlisten();
                  resolve(r.payload);
                })
                .then((fn) => {
                  unlisten = fn;
                  window.__live = (window.__live ?? 0) + 1;
                });
            }),
        ),
      ),
    );
    for (const page of [main.page, settings.page]) await page.waitForFunction(() => window.__live === 1);
    await settings.page.evaluate(() => window.__ipc.emit(window.__ipc.WindowMessage.languageChosen, { id: "es" }));
    assert.deepEqual(await heard, [{ id: "es" }, { id: "es" }]);
    await main.page.close();
    await settings.page.close();
  });
});
