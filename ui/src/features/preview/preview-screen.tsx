import { useMemo } from "react";
import type { PreviewScreenProps } from "../../model/screens";
import { PreviewGrid } from "./components/preview-grid";
import { PagingBar, SheetBar } from "./components/preview-bars";
import { ContextMenu, DeleteDialog } from "./components/grid-menus";
import { FormulaBar } from "./components/formula-bar";
import { PreviewToolbar, fileChoices } from "./components/preview-toolbar";
import { usePreviewPage } from "./hooks/use-preview-page";
import { cellAddress, filterRows, hasNextPage, pageCount, pageSlice } from "./sheet-view";

export function PreviewScreen({ ref, sharedData, importedFiles, onFileSelect, addLog }: PreviewScreenProps) {
  const state = usePreviewPage({ ref, sharedData, addLog, onFileSelect });
  const { sheet, extensions } = state;
  const passing = useMemo(() => filterRows(sheet.data, state.filter), [sheet.data, state.filter]);
  const shown = useMemo(() => pageSlice(passing, state.page), [passing, state.page]);

  return (
    <div className="relative flex h-full min-h-0 flex-col bg-white text-gray-900 dark:bg-gray-900 dark:text-gray-100">
      <PreviewToolbar
        choices={fileChoices(sharedData.fileId, sharedData.fileName, importedFiles)}
        pickedFileId={state.pickedFileId}
        onPick={state.pickFile}
        filter={state.filter}
        onFilter={state.setFilter}
        editMode={state.editMode}
        onToggleEdit={state.toggleEditMode}
      />
      <FormulaBar
        address={cellAddress(state.selected)}
        text={state.selectedText}
        editMode={state.editMode}
        onChange={state.changeFormulaText}
        onFocus={extensions.updateFormulaHelper}
        onKeyDown={extensions.onFormulaKeyDown}
        onBlur={extensions.onFormulaBlur}
        suggestions={extensions.suggestionList}
      />
      <div className="relative flex min-h-0 flex-1">
        <PreviewGrid
          shownPart={`${sharedData.fileId}\n${state.activeSheet}\n${state.page}`}
          sheet={sheet}
          shown={shown}
          zoom={state.zoom}
          editMode={state.editMode}
          sort={state.sort}
          selected={state.selected}
          selectionRange={state.selectionRange}
          highlighted={extensions.highlightedRanges}
          evaluateCell={extensions.evaluateCell}
          actions={state.actions}
          onEditEnd={state.clearFormulaHelper}
        />
        {state.editMode && <div className="absolute top-1/2 right-2 z-40 -translate-y-1/2">{extensions.styleToolbar}</div>}
      </div>
      <PagingBar
        totalRows={sheet.data.length}
        page={state.page}
        pages={pageCount(passing.length)}
        hasNext={hasNextPage(state.page, passing.length)}
        onPage={state.setPage}
      />
      <SheetBar
        sheets={sharedData.sheets}
        activeSheet={state.activeSheet}
        onSheet={state.selectSheet}
        rows={sheet.data.length}
        columns={sheet.columns.length}
        zoom={state.zoom}
        onZoomIn={state.zoomIn}
        onZoomOut={state.zoomOut}
      />
      <ContextMenu
        menu={state.menu}
        editMode={state.editMode}
        onClose={state.closeContextMenu}
        onCopy={state.copySelection}
        onInsertRow={state.insertRowAt}
        onInsertColumn={state.insertColumnAt}
        onDelete={state.askDelete}
      />
      {state.deleteKind && <DeleteDialog kind={state.deleteKind} onCancel={state.cancelDelete} onConfirm={state.confirmDelete} />}
    </div>
  );
}
