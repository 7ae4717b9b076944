// The page in a real browser: Debian's Chromium, driven by playwright-core,
// loads the built page (ui/dist) from a loopback server that sends the app's
// Content Security Policy, with the scripted host of harness.ts injected
// before the page's own scripts. Walks pairing, a login request, the
// approved login and the settings in both colour schemes, saves a
// screenshot of each screen, and ends with "N passed, N failed".
//
//   SCREENSHOT_DIR   where screenshots go (default ui/test-artifacts/)
//   CHROMIUM         the browser binary (default /usr/bin/chromium)

import assert from "node:assert/strict";
import { createServer } from "node:http";
import { readFileSync } from "node:fs";
import { mkdir, mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import jsQR from "jsqr";
import { chromium } from "playwright-core";
import { PNG } from "pngjs";
import { build } from "vite";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(ui, "dist");
const shots = resolve(process.env.SCREENSHOT_DIR || join(ui, "test-artifacts"));
const CSP = contentSecurityPolicy(join(ui, "..", "core", "platform", "linux", "page_view.hpp"));
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".woff2": "font/woff2",
};
const WAIT_MS = 5000;

/** The policy the app serves its page with, read from the one place it is written (a C++ constant of string literals). */
function contentSecurityPolicy(header) {
  const found = readFileSync(header, "utf8").match(/kContentSecurityPolicy\s*=((?:\s*"[^"]*")+)\s*;/);
  if (!found) throw new Error(`no kContentSecurityPolicy in ${header}`);
  return [...found[1].matchAll(/"([^"]*)"/g)].map((m) => m[1]).join("");
}

// ---- the scripted host, bundled into one classic script -------------------

async function bundleHarness(outDir) {
  await build({
    configFile: false,
    root: ui,
    logLevel: "warn",
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      lib: { entry: join(ui, "browser/harness.ts"), formats: ["iife"], name: "QuibHarness", fileName: () => "harness.js" },
    },
  });
  return join(outDir, "harness.js");
}

// ---- the page's origin: ui/dist with the app's CSP --------------------------

function serveDist() {
  const server = createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    // Browsers ask for an icon on their own; the web view does not.
    if (path === "/favicon.ico") return void res.writeHead(204).end();
    const file = join(dist, path === "/" ? "index.html" : path);
    try {
      if (!file.startsWith(dist)) throw new Error("outside");
      const body = await readFile(file);
      res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream", "Content-Security-Policy": CSP });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done(server)));
}

// ---- QR reading ------------------------------------------------------------

/** Reads a QR code from a PNG screenshot, over white where it is transparent. */
function readQr(png) {
  const image = PNG.sync.read(png);
  const rgba = new Uint8ClampedArray(image.data.length);
  for (let i = 0; i < image.data.length; i += 4) {
    const a = image.data[i + 3] / 255;
    for (let c = 0; c < 3; c++) rgba[i + c] = Math.round(image.data[i + c] * a + 255 * (1 - a));
    rgba[i + 3] = 255;
  }
  return jsQR(rgba, image.width, image.height)?.data;
}

// ---- a tiny runner -----------------------------------------------------------

let passed = 0;
let failed = 0;
async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log(`ok - ${name}`);
  } catch (error) {
    failed += 1;
    console.log(`FAIL - ${name}\n    ${String(error?.message ?? error).split("\n").join("\n    ")}`);
  }
}

const text = (page, selector) => page.locator(selector).first().innerText({ timeout: WAIT_MS });
const see = (page, words) => page.getByText(words, { exact: false }).first().waitFor({ timeout: WAIT_MS });
const harness = (page, body, arg) => page.evaluate(body, arg);

async function shot(page, name) {
  await page.evaluate(() => document.fonts.ready);
  // The spinner turns; a still frame is enough.
  return page.screenshot({ path: join(shots, `${name}.png`), omitBackground: true, animations: "disabled" });
}

async function themeColours(page) {
  return page.evaluate(() => {
    const app = getComputedStyle(document.querySelector(".app"));
    return { surface: app.backgroundColor, text: app.color };
  });
}

// ---- the walk through the screens ---------------------------------------------

// A 24 by 16 PNG in two colours, as a tile's image.
const TILE_PNG = (() => {
  const png = new PNG({ width: 24, height: 16 });
  for (let i = 0; i < png.data.length; i += 4) {
    const left = (i / 4) % 24 < 12;
    png.data.set(left ? [217, 164, 4, 255] : [27, 42, 74, 255], i);
  }
  return PNG.sync.write(png).toString("base64");
})();

const APPROVED = {
  ok: true,
  title: "GitHub",
  username: "octo@example.com",
  password: "correct-horse-battery-staple",
  totp: "otpauth://totp/GitHub:octo?secret=JBSWY3DPEHPK3PXP&issuer=GitHub",
};

async function walk(browser, harnessFile, theme) {
  const expected = theme === "dark" ? { surface: "rgb(22, 33, 58)", text: "rgb(234, 238, 246)" } : { surface: "rgb(255, 255, 255)", text: "rgb(23, 33, 47)" };
  const context = await browser.newContext({
    viewport: { width: 408, height: 566 },
    deviceScaleFactor: 1,
    // The opposite system preference: the stored theme must win.
    colorScheme: theme === "dark" ? "light" : "dark",
  });
  await context.addInitScript({ path: harnessFile });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (m) => m.type() === "error" && problems.push(m.text()));
  page.on("pageerror", (e) => problems.push(String(e)));
  await page.goto(`${origin}/index.html?theme=${theme}`);

  let code = "";
  await check(`${theme}: a first start shows the pairing code, its QR code and the status`, async () => {
    await see(page, "Waiting for your phone…");
    code = await text(page, ".code");
    assert.match(code, /^[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}$/);
    await page.locator('img[alt="pairing QR"]').waitFor({ timeout: WAIT_MS });
    assert.equal(await page.title(), "Quib Security");
    assert.deepEqual(await themeColours(page), expected);
  });

  await check(`${theme}: the QR code in the screenshot reads as QUIB-PAIR: and the eight characters`, async () => {
    const qr = readQr(await shot(page, `pairing-${theme}`));
    assert.equal(qr, `QUIB-PAIR:${code.replace("-", "")}`);
  });

  await check(`${theme}: the phone's answer shows the same comparison code`, async () => {
    const sas = await harness(page, () => window.__harness.phoneJoins());
    await page.locator(".sas").waitFor({ timeout: WAIT_MS });
    assert.equal(await text(page, ".sas"), sas);
    await see(page, "Your phone is showing a 6-digit code. It must match this exactly.");
    await shot(page, `confirm-${theme}`);
  });

  await check(`${theme}: confirming stores the phone and opens the request view`, async () => {
    await page.getByRole("button", { name: "Yes, it matches" }).click();
    await see(page, "Linked to My phone");
    const roster = JSON.parse(await harness(page, () => window.__harness.roster()));
    assert.equal(roster.length, 1);
    assert.equal(roster[0].label, "My phone");
    assert.equal(roster[0].role, "master");
    assert.deepEqual(await harness(page, () => window.__harness.trayStatus()), ["Linked to My phone"]);
    await shot(page, `home-${theme}`);
  });

  await check(`${theme}: the hotkey reads the window in front and asks the phone for its host`, async () => {
    await harness(page, () => window.__harness.emit("quib://hotkey"));
    await see(page, "Checking what you’re on…");
    await shot(page, `reading-${theme}`);
    await harness(page, () =>
      window.__harness.emit("quib://context", {
        process: "chrome",
        title: "Pull requests · GitHub - Google Chrome",
        url: "https://github.com/pulls",
      }),
    );
    await see(page, "Approve on your phone");
    assert.match(await text(page, ".waiting .small"), /^asking for github\.com — pick it and confirm with a fingerprint$/);
    await page.waitForFunction(() => window.__harness.requests.length === 1, null, { timeout: WAIT_MS });
    await shot(page, `requesting-${theme}`);
  });

  await check(`${theme}: the approved login is copied and shown with a live code`, async () => {
    await harness(page, (cred) => window.__harness.phoneAnswers(cred), APPROVED);
    await see(page, "Password copied — clears from the clipboard shortly.");
    assert.deepEqual(await harness(page, () => window.__harness.state.copied), [APPROVED.password]);
    assert.equal(await text(page, ".approved .title"), "GitHub");
    assert.equal(await text(page, ".field .v.mono"), "••••••••••");
    assert.match(await text(page, ".otp"), /^\d{3} \d{3}$/);
    await shot(page, `approved-${theme}`);
    await page.getByRole("button", { name: "Show" }).click();
    assert.equal(await text(page, ".field .v.mono"), APPROVED.password);
    await page.getByRole("button", { name: "Hide" }).click();
  });

  await check(`${theme}: Done hides the popup and a declined request shows why`, async () => {
    await page.getByRole("button", { name: "Done" }).click();
    assert.equal(await harness(page, () => window.__harness.state.visible), false);
    await harness(page, () => window.__harness.emit("quib://view", "get"));
    await see(page, "Type the site or app you need a login for.");
    await page.getByPlaceholder("site or app — e.g. yahoo, github, slack").fill("Slack");
    await page.keyboard.press("Enter");
    await see(page, "Approve on your phone");
    await page.waitForFunction(() => window.__harness.requests.length === 2, null, { timeout: WAIT_MS });
    await harness(page, () => window.__harness.phoneAnswers({ ok: false, error: "denied" }));
    await see(page, "Declined on your phone.");
    await page.locator(".recent-item").first().waitFor({ timeout: WAIT_MS });
    await shot(page, `declined-${theme}`);
  });

  await check(`${theme}: settings show the phone, and the link test hears the phone's pong`, async () => {
    await page.getByRole("button", { name: "Settings" }).click();
    await see(page, "Press this anywhere to ask for a login.");
    await see(page, "Version 1.0.0.");
    assert.equal(await text(page, ".chip.on"), "Ctrl+Alt+F");
    await page.getByRole("button", { name: "Test link" }).click();
    await see(page, "Link is live ✓");
    await shot(page, `settings-${theme}`);
  });

  await check(`${theme}: "Check for updates" ends in the banner's "Restart to update"`, async () => {
    await page.getByRole("button", { name: "Check for updates" }).click();
    await see(page, "Version 1.2.0 is ready to install.");
    assert.equal(await text(page, ".update-banner.ready .chip.on"), "Restart to update");
    await shot(page, `update-ready-${theme}`);
    await page.getByRole("button", { name: "Restart to update" }).click();
    await page.waitForFunction(() => window.__harness.state.installs === 1, null, { timeout: WAIT_MS });
    await page.getByRole("button", { name: "Later" }).click();
    assert.equal(await page.locator(".update-banner").count(), 0);
  });

  await check(`${theme}: a hotkey that another program holds falls back, with a message`, async () => {
    await harness(page, () => window.__harness.state.takenHotkeys.push("Ctrl+Shift+Space"));
    await page.getByRole("button", { name: "Ctrl+Shift+Space" }).click();
    await see(page, "Taken — using Ctrl+Alt+F.");
    await page.getByRole("button", { name: "Ctrl+Alt+\\" }).click();
    await page.waitForFunction(() => window.__harness.state.settings.hotkey === "Ctrl+Alt+Backslash", null, { timeout: WAIT_MS });
    assert.equal(await text(page, ".chip.on"), "Ctrl+Alt+\\");
  });

  await check(`${theme}: the clipboard sync switch turns on with its line, and off again`, async () => {
    const box = page.getByLabel("Sync what I copy with my other devices");
    await box.check();
    await see(page, "Items vanish after 60 seconds. Connected.");
    assert.equal(await harness(page, () => window.__harness.state.settings.clipboard_sync), true);
    await shot(page, `settings-sync-on-${theme}`);
    await box.uncheck();
    await page.waitForFunction(() => window.__harness.state.settings.clipboard_sync === false, null, { timeout: WAIT_MS });
    assert.equal(await page.getByText("Connected.", { exact: false }).count(), 0);
    await shot(page, `settings-sync-off-${theme}`);
    await box.check();
    await see(page, "Connected.");
  });

  await check(`${theme}: the other devices' copies show as tiles; a click places one`, async () => {
    await harness(page, (png) => {
      window.__harness.phoneShares({ kind: "unsynced", reason: "Too large" });
      window.__harness.phoneShares({ kind: "image", imageB64: png });
      window.__harness.phoneShares({ kind: "text", text: `A note from the phone — ${"long ".repeat(40)}` });
    }, TILE_PNG);
    await page.getByRole("button", { name: "Back" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".tile").length === 3, null, { timeout: 8000 });
    const image = page.locator(".tile img");
    assert.equal(await image.evaluate((img) => img.complete && img.naturalWidth), 24);
    assert.match(await text(page, ".tile.muted"), /^Not synced — Too large\s+\d+s$/);
    await shot(page, `tiles-${theme}`);
    await page.locator(".tile", { hasText: "A note from the phone" }).click();
    await image.click();
    await page.waitForFunction(() => window.__harness.state.placedImages.length === 1, null, { timeout: WAIT_MS });
    assert.equal((await harness(page, () => window.__harness.state.copied)).at(-1).slice(0, 21), "A note from the phone");
    await page.locator(".tile.muted").click();
    assert.equal(await harness(page, () => window.__harness.state.placedImages.length), 1);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByLabel("Sync what I copy with my other devices").uncheck();
    await page.waitForFunction(() => window.__harness.state.settings.clipboard_sync === false, null, { timeout: WAIT_MS });
  });

  await check(`${theme}: Escape closes the popup and returns to the request view`, async () => {
    await page.keyboard.press("Escape");
    assert.equal(await harness(page, () => window.__harness.state.visible), false);
    await harness(page, () => window.__harness.emit("quib://view", "home"));
    await see(page, "Ask my phone");
  });

  await check(`${theme}: nothing was blocked or failed in the page`, async () => {
    assert.deepEqual(problems, []);
  });
  await context.close();
}

async function systemScheme(browser, harnessFile) {
  await check("system theme: follows the system's dark preference", async () => {
    const context = await browser.newContext({ viewport: { width: 408, height: 566 }, colorScheme: "dark" });
    await context.addInitScript({ path: harnessFile });
    const page = await context.newPage();
    await page.goto(`${origin}/index.html?theme=system`);
    await see(page, "Waiting for your phone…");
    assert.equal(await page.evaluate(() => document.documentElement.hasAttribute("data-theme")), false);
    assert.deepEqual(await themeColours(page), { surface: "rgb(22, 33, 58)", text: "rgb(234, 238, 246)" });
    await context.close();
  });
}

// ---- main ------------------------------------------------------------------

let origin = "";
const scratch = await mkdtemp(join(tmpdir(), "quib-browser-"));
let server;
let browser;
try {
  await readFile(join(dist, "index.html")).catch(() => {
    throw new Error("ui/dist is missing: run npm run build:ui first");
  });
  await mkdir(shots, { recursive: true });
  const harnessFile = await bundleHarness(join(scratch, "harness"));
  server = await serveDist();
  origin = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
    // playwright starts Chromium with a fresh temporary --user-data-dir.
  });
  for (const theme of ["light", "dark"]) await walk(browser, harnessFile, theme);
  await systemScheme(browser, harnessFile);
} catch (error) {
  failed += 1;
  console.log(`FAIL - the browser tier could not run\n    ${error?.stack ?? error}`);
} finally {
  await browser?.close();
  server?.close();
  await rm(scratch, { recursive: true, force: true });
}
console.log(`screenshots: ${shots}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
