import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, servePageForFile, type StandIn } from "./harness";

const served = servePageForFile({ beforeAll, afterAll });

async function openShell(options?: Parameters<typeof openPage>[3]): Promise<{ page: Page; standIn: StandIn; problems: string[] }> {
  const opened = await openPage(served.browser(), served.origin(), "/", options);
  await expect.poll(() => opened.standIn.listenerCount("ll://close-requested")).toBe(1);
  return opened;
}

const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
// The screens have buttons of their own ("Next" page of the preview).
const footer = (page: Page, name: string) => page.locator("footer").getByRole("button", { name, exact: true });

describe("page shell in chromium", () => {
  it("moves between the screens with the footer and logs each move", async () => {
    const { page, problems } = await openShell();
    const back = footer(page, "Back");
    expect(await back.isVisible()).toBe(false);

    await footer(page, "Next").click();
    await footer(page, "Next").click();
    await expect.poll(() => footer(page, "Save").count()).toBe(1);
    await back.click();
    await back.click();
    await expect.poll(() => back.isVisible()).toBe(false);

    await footer(page, "View Logs (4)").click();
    const lines = await page.getByTestId("log-console").locator("p").allTextContents();
    expect(lines.slice(0, 4).map((line) => line.replace(/^\[[^\]]*\] /, ""))).toEqual([
      "[NAVIGATION] Moved back to File Import screen",
      "[NAVIGATION] Moved back to Data Preview screen",
      "[NAVIGATION] Moved to Export Settings screen",
      "[NAVIGATION] Moved to Data Preview screen",
    ]);
    expect(problems).toEqual([]);
  });

  it("answers a close request with the confirmation: No keeps the window, Yes opens the product page and destroys it", async () => {
    const { page, standIn, problems } = await openShell();
    await standIn.emit("ll://close-requested");
    await page.getByRole("dialog", { name: "Confirm Close" }).waitFor();
    await button(page, "No").click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
    expect(await standIn.callsTo("plugin:window|destroy")).toEqual([]);

    await button(page, "Close").click();
    await button(page, "Yes").click();
    await expect.poll(() => standIn.callsTo("plugin:window|destroy")).toEqual([{}]);
    const calls = (await standIn.calls()).map((call) => call.cmd).filter((cmd) => !cmd.startsWith("plugin:event|"));
    expect(calls).toEqual(["plugin:opener|open_url", "plugin:window|destroy"]);
    expect(await standIn.callsTo("plugin:opener|open_url")).toEqual([{ url: "https://ledgerloom.example/" }]);
    expect(problems).toEqual([]);
  });

  it("saves the log to the file picked in the save dialog", async () => {
    const { page, standIn } = await openShell({
      answers: { "plugin:dialog|save": { ok: "/home/me/session_log.txt" } },
    });
    await footer(page, "Next").click();
    await footer(page, "Back").click();
    await footer(page, "View Logs (2)").click();
    await button(page, "Export Logs to File").click();
    await expect.poll(() => standIn.callsTo("plugin:fs|write_text_file")).toHaveLength(1);
    expect(await standIn.callsTo("plugin:dialog|save")).toEqual([
      { filters: [{ name: "Text", extensions: ["txt"] }], defaultPath: "session_log.txt" },
    ]);
    const [write] = await standIn.callsTo("plugin:fs|write_text_file");
    expect(write.path).toBe("/home/me/session_log.txt");
    expect(String(write.contents).split("\n").map((line) => line.replace(/^\[[^\]]*\] /, ""))).toEqual([
      "[NAVIGATION] Moved back to File Import screen",
      "[NAVIGATION] Moved to Data Preview screen",
    ]);
  });

  it("opens the log scrolled to its end", async () => {
    const { page } = await openShell();
    for (let i = 0; i < 20; i++) {
      await footer(page, "Next").click();
      await footer(page, "Back").click();
    }
    await footer(page, "View Logs (40)").click();
    const panel = page.getByTestId("log-console");
    const [top, height, client] = await panel.evaluate((el) => [el.scrollTop, el.scrollHeight, el.clientHeight]);
    expect(height).toBeGreaterThan(client);
    expect(top).toBe(height - client);
  });

  it("draws dark mode from the class on the root element alone", async () => {
    const { page } = await openShell();
    const background = () => page.getByTestId("title-bar").evaluate((el) => getComputedStyle(el).backgroundColor);
    const light = await background();
    await button(page, "Dark mode").click();
    expect(await page.evaluate(() => document.documentElement.className)).toBe("dark");
    expect(await background()).not.toBe(light);
    // Native controls (the file select, check boxes) are drawn by the engine, which follows this alone.
    const scheme = () => page.evaluate(() => getComputedStyle(document.documentElement).colorScheme);
    expect(await scheme()).toBe("dark");
    if (process.env.LL_SHOTS) await page.screenshot({ path: `${process.env.LL_SHOTS}/chromium-dark.png` });
    await button(page, "Light mode").click();
    expect(await page.evaluate(() => document.documentElement.className)).toBe("");
    expect(await background()).toBe(light);
    expect(await scheme()).toBe("normal");
    if (process.env.LL_SHOTS) await page.screenshot({ path: `${process.env.LL_SHOTS}/chromium-light.png` });
  });
});
