// Two 500 x 50 sheets, shown either by the preview screen or, as the floor, by a plain table
// built once per tab click. `?mode=static` selects the floor.
import "./preview-bench.css";
import { createRoot } from "react-dom/client";
import type { Row, SharedData, SheetData } from "../src/model/records";
import { PreviewScreen } from "../src/features/preview";

const kRows = 500;
const kColumns = 50;

function makeSheet(name: string, seed: number): SheetData {
  const columns: Row = Array.from({ length: kColumns }, (_, c) => `Column ${c + 1}`);
  const data: Row[] = Array.from({ length: kRows }, (_, r) =>
    Array.from({ length: kColumns }, (_, c) => (c % 3 === 0 ? r * c + seed : c % 3 === 1 ? `t${r}-${c}-${seed}` : r * 0.5)),
  );
  return { name, columns, data, styles: [], total_rows: kRows };
}

const sheets = [makeSheet("One", 1), makeSheet("Two", 2)];
const root = document.getElementById("root") as HTMLElement;

function staticTable(sheet: SheetData): HTMLTableElement {
  const table = document.createElement("table");
  const body = document.createElement("tbody");
  for (const cells of [sheet.columns, ...sheet.data]) {
    const tr = document.createElement("tr");
    for (const value of cells) {
      const td = document.createElement("td");
      td.textContent = String(value);
      tr.appendChild(td);
    }
    body.appendChild(tr);
  }
  table.appendChild(body);
  return table;
}

if (new URLSearchParams(location.search).get("mode") === "static") {
  const bar = document.createElement("div");
  const holder = document.createElement("div");
  holder.style.cssText = "height: 90vh; overflow: auto";
  for (const sheet of sheets) {
    const tab = document.createElement("button");
    tab.setAttribute("role", "tab");
    tab.textContent = sheet.name;
    tab.onclick = () => holder.replaceChildren(staticTable(sheet));
    bar.appendChild(tab);
  }
  root.append(bar, holder);
  holder.replaceChildren(staticTable(sheets[0]));
} else {
  const shared: SharedData = {
    columns: [],
    tableData: [],
    cellStyles: [],
    fileName: "bench.xlsx",
    fileId: "bench",
    filePath: "/bench.xlsx",
    sheets,
  };
  createRoot(root).render(
    <PreviewScreen sharedData={shared} importedFiles={[]} addLog={() => {}} onFileSelect={() => {}} />,
  );
}
