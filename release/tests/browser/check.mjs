// Usage: node check.mjs BASE SHOTS PAGE...
// Opens each PAGE (a path below the address BASE) in Debian's chromium, headless, on a wide screen
// and on a phone; prints, as JSON, what each showed: the requests that failed or went to another
// host, axe-core's WCAG 2.1 A and AA violations, and the text of each <pre> as the page renders
// it. Screenshots go to the folder SHOTS.
import { createRequire } from "node:module";
import path from "node:path";
import puppeteer from "puppeteer-core";

const require = createRequire(import.meta.url);
const [base, shots, ...pages] = process.argv.slice(2);
const screens = {
  wide: { width: 1280, height: 900 },
  phone: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 },
};

async function visit(browser, page, screen) {
  const tab = await browser.newPage();
  await tab.setViewport(screens[screen]);
  const seen = { failed: [], foreign: [] };
  const host = new URL(base).host;
  tab.on("request", (request) => {
    if (new URL(request.url()).host !== host) seen.foreign.push(request.url());
  });
  tab.on("requestfailed", (request) => seen.failed.push(request.url()));
  tab.on("response", (response) => {
    if (response.status() >= 400) seen.failed.push(`${response.url()} (${response.status()})`);
  });
  await tab.goto(new URL(page, base).href, { waitUntil: "networkidle0" });
  const name = `${page.replaceAll("/", "_")}-${screen}.png`;
  await tab.screenshot({ path: path.join(shots, name), fullPage: true });
  await tab.addScriptTag({ path: require.resolve("axe-core") });
  const found = await tab.evaluate(() =>
    axe.run({ runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } }),
  );
  seen.violations = found.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target).join(" ")}`);
  seen.blocks = await tab.$$eval("pre", (blocks) => blocks.map((pre) => pre.innerText));
  await tab.close();
  return seen;
}

const browser = await puppeteer.launch({
  executablePath: "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync"],
});
const report = {};
try {
  for (const page of pages) {
    for (const screen of Object.keys(screens)) {
      report[`${page} ${screen}`] = await visit(browser, page, screen);
    }
  }
} finally {
  await browser.close();
}
console.log(JSON.stringify(report, null, 2));
