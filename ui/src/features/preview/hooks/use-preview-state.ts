// The preview screen's state and operations. The grid gets `actions`, one object for the
// screen's life, so that rows whose own data did not change are not redrawn.
import { useCallback, useEffect, useImperativeHandle, useLayoutEffect, useMemo, useRef, useState, type Ref } from "react";
import { cellText } from "../../../model/cell-text";
import type { AddLog, PreviewData, SharedData, SheetData, StyleRow } from "../../../model/records";
import type { PreviewHandle } from "../../../model/screens";
import {
  copyText,
  deleteColumn,
  deleteRow,
  editLogDetails,
  insertColumn,
  insertRow,
  loadSheet,
  nextSortDirection,
  rangeOf,
  setCell,
  setColumnName,
  sortLogDetails,
  sortRows,
  storeSheet,
  type CellPosition,
  type CellRange,
  type SortState,
  type WorkingSheet,
} from "../grid-ops";
import { inRange, stepZoom } from "../sheet-view";

export interface MenuState {
  visible: boolean;
  x: number;
  y: number;
  row: number;
  col: number;
}

export type DeleteKind = "row" | "col";

interface Working {
  sheet: WorkingSheet;
  /** The cached sheet the working sheet was loaded from; edits are written back into it. */
  source: SheetData | null;
}

function initialWorking(shared: SharedData): Working {
  const first = shared.sheets[0];
  if (first) return { sheet: loadSheet(first), source: first };
  const fallback = { name: "Sheet 1", columns: shared.columns, data: shared.tableData, styles: shared.cellStyles };
  return { sheet: loadSheet({ ...fallback, total_rows: shared.tableData.length }), source: null };
}

export function isInSelection(selected: CellPosition, range: CellRange | null, row: number, col: number): boolean {
  return range ? inRange(range, row, col) : selected.row === row && selected.col === col;
}

const kHiddenMenu: MenuState = { visible: false, x: 0, y: 0, row: -1, col: -1 };

export interface GridActions {
  /** `button` is the mouse button pressed; 0 when absent. */
  startSelection(row: number, col: number, button?: number): void;
  extendSelection(row: number, col: number): void;
  /** Stores a cell's text (row >= 0) or a column name (row -1). */
  storeText(row: number, col: number, text: string): void;
  sortByColumn(col: number): void;
  openContextMenu(x: number, y: number, row: number, col: number): void;
}

export interface PreviewStateOptions {
  ref?: Ref<PreviewHandle>;
  sharedData: SharedData;
  addLog: AddLog;
  onFileSelect: (id: string) => void;
}

export function usePreviewState({ ref, sharedData, addLog, onFileSelect }: PreviewStateOptions) {
  const [seen, setSeen] = useState({ sheets: sharedData.sheets, fileId: sharedData.fileId });
  const [pickedFileId, setPickedFileId] = useState(sharedData.fileId);
  const [activeSheet, setActiveSheet] = useState(sharedData.sheets[0]?.name ?? "Sheet 1");
  const [working, setWorking] = useState(() => initialWorking(sharedData));
  const [filter, setFilter] = useState("");
  const [editMode, setEditMode] = useState(false);
  const [zoom, setZoom] = useState(1);
  const [page, setPage] = useState(1);
  const [selected, setSelected] = useState<CellPosition>({ row: 0, col: 0 });
  const [range, setRange] = useState<{ start: CellPosition; end: CellPosition } | null>(null);
  const [menu, setMenu] = useState<MenuState>(kHiddenMenu);
  const [deleteKind, setDeleteKind] = useState<DeleteKind | null>(null);
  const [sort, setSort] = useState<SortState | null>(null);
  const selecting = useRef(false);
  /** Set by the formula support: runs on a newly selected cell's stored text. */
  const formulaHelper = useRef<(text: string) => void>(() => {});

  // Another file's sheets: show its first sheet (the shell has already kept the old one).
  if (seen.sheets !== sharedData.sheets || seen.fileId !== sharedData.fileId) {
    setSeen({ sheets: sharedData.sheets, fileId: sharedData.fileId });
    setPickedFileId(sharedData.fileId);
    const first = sharedData.sheets[0];
    if (seen.sheets !== sharedData.sheets && first) {
      setActiveSheet(first.name);
      setWorking({ sheet: loadSheet(first), source: first });
      setPage(1);
    }
  }

  const sheet = working.sheet;
  const current = { working, activeSheet, sharedData, sort, addLog, selected, range };
  const latest = useRef(current);
  useLayoutEffect(() => {
    latest.current = current;
  });

  const getData = (): PreviewData => {
    const { working: w, activeSheet: name, sharedData: shared } = latest.current;
    return {
      columns: w.sheet.columns,
      tableData: w.sheet.data,
      cellStyles: w.sheet.styles,
      activeSheet: name,
      fileId: shared.fileId,
      ...(w.sheet.sourceColumns ? { sourceColumns: w.sheet.sourceColumns } : {}),
    };
  };
  useImperativeHandle(ref, () => ({ getData }), []);

  // Leaving the screen keeps the edits in the cache, as a tab switch does.
  useEffect(
    () => () => {
      const w = latest.current.working;
      if (w.source) storeSheet(w.source, w.sheet);
    },
    [],
  );

  const update = useCallback(
    (change: (s: WorkingSheet) => WorkingSheet) =>
      setWorking((w) => {
        const next = change(w.sheet);
        return next === w.sheet ? w : { ...w, sheet: next };
      }),
    [],
  );

  const actions = useMemo<GridActions>(() => {
    const storedText = (row: number, col: number) => {
      const s = latest.current.working.sheet;
      return row < 0 ? cellText(s.columns[col]) : cellText(s.data[row]?.[col]);
    };
    return {
      startSelection(row, col, button = 0) {
        // A right click inside the selection keeps it, so that the menu's Copy takes all of it.
        const { selected: sel, range: r } = latest.current;
        if (button !== 0 && isInSelection(sel, r && rangeOf(r.start, r.end), row, col)) return;
        const cell = { row, col };
        setSelected(cell);
        setRange({ start: cell, end: cell });
        selecting.current = true;
        formulaHelper.current(storedText(row, col));
      },
      extendSelection(row, col) {
        if (!selecting.current) return;
        setRange((r) => (r && (r.end.row !== row || r.end.col !== col) ? { start: r.start, end: { row, col } } : r));
      },
      storeText(row, col, text) {
        const { working: w, activeSheet: name, addLog: log } = latest.current;
        if (row < 0) {
          if (cellText(w.sheet.columns[col]) !== text) update((s) => setColumnName(s, col, text));
          return;
        }
        const before = cellText(w.sheet.data[row]?.[col]);
        if (before === text) return;
        update((s) => setCell(s, row, col, text));
        log("Cell Edited", editLogDetails(name, row, w.sheet.columns[col], before, text));
      },
      sortByColumn(col) {
        const { working: w, activeSheet: name, sort: current, addLog: log } = latest.current;
        const direction = nextSortDirection(current, col);
        update((s) => sortRows(s, col, direction));
        setSort({ column: col, direction });
        log("Sorted Data", sortLogDetails(name, w.sheet.columns[col], direction));
      },
      openContextMenu(x, y, row, col) {
        setMenu({ visible: true, x, y, row, col });
      },
    };
  }, [update]);

  useEffect(() => {
    const release = () => {
      selecting.current = false;
    };
    window.addEventListener("mouseup", release);
    return () => window.removeEventListener("mouseup", release);
  }, []);

  const selectionRange: CellRange | null = range ? rangeOf(range.start, range.end) : null;

  const closeContextMenu = useCallback(() => setMenu((m) => (m.visible ? { ...m, visible: false } : m)), []);

  const selectSheet = (name: string) => {
    const target = sharedData.sheets.find((s) => s.name === name);
    if (working.source) storeSheet(working.source, working.sheet);
    setActiveSheet(name);
    if (target) {
      setWorking({ sheet: loadSheet(target), source: target });
      setPage(1);
    }
  };

  const pickFile = (id: string) => {
    setPickedFileId(id);
    onFileSelect(id);
  };

  const insertRowAt = (where: "above" | "below") => {
    if (menu.row < 0) return;
    const position = where === "above" ? menu.row : menu.row + 1;
    update((s) => insertRow(s, position));
    closeContextMenu();
  };

  const insertColumnAt = (where: "left" | "right") => {
    const position = where === "left" ? Math.max(0, menu.col) : menu.col + 1;
    update((s) => insertColumn(s, position));
    closeContextMenu();
  };

  const askDelete = (kind: DeleteKind) => {
    closeContextMenu();
    setDeleteKind(kind);
  };

  const confirmDelete = () => {
    if (deleteKind === "row" && menu.row !== -1) update((s) => deleteRow(s, menu.row));
    if (deleteKind === "col" && menu.col !== -1) update((s) => deleteColumn(s, menu.col));
    setDeleteKind(null);
  };

  const copySelection = () => {
    const text = copyText(sheet.data, selectionRange ?? rangeOf(selected, selected));
    closeContextMenu();
    // A refused clipboard write is not the user's problem to solve.
    try {
      navigator.clipboard.writeText(text).catch(() => {});
    } catch {
      // no clipboard at all
    }
  };

  /** The formula bar's text: what the selected cell stores. */
  const selectedText =
    selected.row < 0
      ? cellText(sheet.columns[selected.col])
      : selected.row < sheet.data.length
        ? cellText(sheet.data[selected.row][selected.col])
        : "";

  const setStyles = (styles: StyleRow[]) => update((s) => ({ ...s, styles }));

  const setFormulaHelper = useCallback((helper: (text: string) => void) => {
    formulaHelper.current = helper;
  }, []);
  const clearFormulaHelper = useCallback(() => formulaHelper.current(""), []);

  return {
    setFormulaHelper,
    clearFormulaHelper,
    sheet,
    activeSheet,
    pickedFileId,
    filter,
    setFilter,
    editMode,
    toggleEditMode: () => setEditMode((on) => !on),
    zoom,
    zoomIn: () => setZoom((z) => stepZoom(z, 1)),
    zoomOut: () => setZoom((z) => stepZoom(z, -1)),
    page,
    setPage,
    selected,
    range,
    selectionRange,
    selectedText,
    menu,
    closeContextMenu,
    deleteKind,
    cancelDelete: () => setDeleteKind(null),
    sort,
    actions,
    selectSheet,
    pickFile,
    insertRowAt,
    insertColumnAt,
    askDelete,
    confirmDelete,
    copySelection,
    setStyles,
  };
}

export type PreviewState = ReturnType<typeof usePreviewState>;
