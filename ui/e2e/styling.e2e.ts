// Styling a range from the toolbar and writing a formula with the suggestions, in chromium.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openPage, servePageForFile } from "./harness";
import type { Envelope } from "./native-stand-in";

const served = servePageForFile({ beforeAll, afterAll });
const PATH = "/in/sales.csv";

function readOf(path: string): Envelope {
  const data = [
    ["Name", "Qty", "Total"],
    ["a", 3, ""],
    ["b", 4, ""],
    ["c", 5, ""],
  ];
  return {
    ok: null,
    emits: [
      ["sheet-meta", { file_path: path, sheet_name: "Data", total_rows: data.length }],
      ["sheet-chunk", { file_path: path, sheet_name: "Data", data, styles: null, is_last: true }],
      ["file-done", path],
    ],
  };
}

const button = (page: Page, name: string) => page.getByRole("button", { name, exact: true });
const cell = (page: Page, address: string) => page.getByRole("textbox", { name: address, exact: true });

/** The inline style of the table cell that holds an address, as the browser reads it. */
function tdStyle(page: Page, address: string) {
  return cell(page, address).evaluate((box) => {
    const td = box.closest("td") as HTMLTableCellElement;
    const s = td.style;
    return {
      fontWeight: s.fontWeight,
      backgroundColor: s.backgroundColor,
      textAlign: s.textAlign,
      borderTop: s.borderTop,
      borderBottom: s.borderBottom,
      borderLeft: s.borderLeft,
      borderRight: s.borderRight,
      ring: s.boxShadow.includes("168, 85, 247") || s.boxShadow.includes("#a855f7"),
    };
  });
}

async function openEditing(page: Page) {
  await button(page, "Add File").click();
  await expect.poll(() => page.getByText("Ready").count()).toBe(1);
  await button(page, "Next").click();
  await button(page, "Enable Edit").click();
}

async function tool(page: Page, panel: string, name: string) {
  await button(page, panel).hover();
  await button(page, name).click();
}

describe("styling and formulas in chromium", () => {
  it("styles a range from the toolbar", async () => {
    const { page, problems } = await openPage(served.browser(), served.origin(), "/", {
      answers: { "plugin:dialog|open": { ok: [PATH] }, scan_directory: { ok: [PATH] }, read_excel: readOf(PATH) },
    });
    await openEditing(page);
    // Press on A2, move to B3, release: a 2 x 2 range.
    await cell(page, "A2").hover();
    await page.mouse.down();
    await cell(page, "B3").hover();
    await page.mouse.up();

    await tool(page, "Text", "Bold");
    await tool(page, "Fill Color", "Fill color #ef4444");
    await tool(page, "Alignment", "Align Center");
    await tool(page, "Borders", "Border color #3b82f6");
    await tool(page, "Borders", "Outside Borders");

    const blue = "1px solid rgb(59, 130, 246)";
    expect(await tdStyle(page, "A2")).toMatchObject({
      fontWeight: "bold",
      backgroundColor: "rgb(239, 68, 68)",
      textAlign: "center",
      borderTop: blue,
      borderLeft: blue,
      borderBottom: "",
      borderRight: "",
    });
    expect(await tdStyle(page, "B3")).toMatchObject({ fontWeight: "bold", borderBottom: blue, borderRight: blue, borderTop: "" });
    expect(await tdStyle(page, "C2")).toMatchObject({ fontWeight: "", backgroundColor: "", borderTop: "" });
    await button(page, "Text").hover();
    expect(await button(page, "Bold").getAttribute("aria-pressed")).toBe("true");
    expect(problems).toEqual([]);
  });

  it("picks SUM from the suggestions, rings the range typed and shows the value", async () => {
    const { page, problems } = await openPage(served.browser(), served.origin(), "/", {
      answers: { "plugin:dialog|open": { ok: [PATH] }, scan_directory: { ok: [PATH] }, read_excel: readOf(PATH) },
    });
    await openEditing(page);
    await cell(page, "C2").click();
    const bar = page.getByRole("textbox", { name: "Formula bar" });
    await bar.click();
    await bar.pressSequentially("=su");
    const options = page.getByRole("listbox", { name: "Function suggestions" }).getByRole("option");
    await expect.poll(() => options.count()).toBe(7);
    expect(await options.first().textContent()).toContain("SUM");
    expect(await options.first().textContent()).toContain("Function");
    // Down through the list wraps back to the first entry, SUM.
    for (let i = 0; i < 7; i++) await bar.press("ArrowDown");
    expect(await options.and(page.getByRole("option", { selected: true })).textContent()).toBe("SUMFunction");
    await bar.press("Enter");
    await expect.poll(() => bar.inputValue()).toBe("=SUM(");
    expect(await options.count()).toBe(0);

    await bar.pressSequentially("B2:B3)");
    await expect.poll(async () => [(await tdStyle(page, "B2")).ring, (await tdStyle(page, "B3")).ring, (await tdStyle(page, "B4")).ring]).toEqual([
      true,
      true,
      false,
    ]);
    await bar.press("Enter");
    await expect.poll(() => cell(page, "C2").textContent()).toBe("7");
    // Leaving the bar clears the rings a moment later.
    await expect.poll(async () => (await tdStyle(page, "B2")).ring).toBe(false);
    expect(problems).toEqual([]);
  });
});
