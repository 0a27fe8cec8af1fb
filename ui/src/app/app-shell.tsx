import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { listen, onCloseRequested } from "../bridge";
import { ImportScreen } from "../features/import";
import { ExportScreen } from "../features/export";
import { PreviewScreen } from "../features/preview";
import { useSubscription } from "../hooks/use-subscription";
import type { LogEntry } from "../model/records";
import type { ExportHandle, PreviewHandle } from "../model/screens";
import { productPageUrl, userGuideUrl } from "../settings";
import { AppFooter, type AppFooterProps } from "./app-footer";
import { AboutDialog } from "./dialogs/about-dialog";
import { CloseConfirmDialog } from "./dialogs/close-confirm-dialog";
import { ExportSuccessDialog } from "./dialogs/export-success-dialog";
import { HelpDialog } from "./dialogs/help-dialog";
import { LogsDialog } from "./dialogs/logs-dialog";
import { sharedDataFor, writeBackPreview } from "./file-select";
import { backMoves, nextMoves, type Screen } from "./navigation";
import { saveExports } from "./save-exports";
import { closeAfterOpening, openLink, revealInFolder } from "./shell-actions";
import { applySheetChunk, applySheetMeta } from "./sheet-cache";
import { TitleBar } from "./title-bar";
import { createShellStore, type Store } from "./shell-store";

function useStoreValue<T>(store: Store<T>): T {
  return useSyncExternalStore(store.subscribe, store.get);
}

// The log grows with every action; only the parts that show it redraw when it does.
function LoggingFooter({ logs, ...props }: Omit<AppFooterProps, "logCount"> & { logs: Store<LogEntry[]> }) {
  return <AppFooter {...props} logCount={useStoreValue(logs).length} />;
}

function StoredLogsDialog({ logs, ...props }: { open: boolean; onClose: () => void; logs: Store<LogEntry[]> }) {
  return <LogsDialog {...props} logs={useStoreValue(logs)} />;
}

const isMac = () => typeof navigator !== "undefined" && navigator.userAgent.includes("Mac");

export function AppShell() {
  const [screen, setScreen] = useState<Screen>("import");
  const [dark, setDark] = useState(false);
  const [store] = useState(createShellStore);
  const { cache: allFilesDataRef, importer, addLog } = store;
  const importedFiles = useStoreValue(store.queue);
  const sharedData = useStoreValue(store.shared);
  const lastPreviewData = useStoreValue(store.lastPreview);
  const previewRef = useRef<PreviewHandle>(null);
  const exportRef = useRef<ExportHandle>(null);

  const [aboutOpen, setAboutOpen] = useState(false);
  const [helpOpen, setHelpOpen] = useState(false);
  const [closeOpen, setCloseOpen] = useState(false);
  const [logsOpen, setLogsOpen] = useState(false);
  const [success, setSuccess] = useState({ open: false, message: "", filePath: "" });

  useSubscription(() => listen("sheet-meta", (payload) => applySheetMeta(allFilesDataRef, payload)), [allFilesDataRef]);
  useSubscription(() => listen("sheet-chunk", (payload) => applySheetChunk(allFilesDataRef, payload)), [allFilesDataRef]);
  useSubscription(
    () =>
      listen("file-done", (path) => {
        if (typeof path === "string") importer.handleFileDone(path);
      }),
    [importer],
  );
  useSubscription(() => onCloseRequested(() => setCloseOpen(true)), []);

  useEffect(() => {
    document.documentElement.classList.toggle("dark", dark);
  }, [dark]);

  const go = (move: { to: Screen; log: string } | null) => {
    if (!move) return;
    setScreen(move.to);
    addLog("Navigation", move.log);
  };

  const onNext = () => {
    if (screen === "preview" && previewRef.current) store.lastPreview.set(previewRef.current.getData());
    go(nextMoves[screen]);
  };

  const onFileSelectHandler = (id: string) => {
    const queue = store.queue.get();
    if (previewRef.current) writeBackPreview(allFilesDataRef, queue, store.shared.get(), previewRef.current.getData());
    const next = sharedDataFor(allFilesDataRef, queue, id);
    if (next) store.shared.set(next);
  };

  // One export loop at a time; it goes on when the screen is left.
  const savingRef = useRef(false);
  const [saving, setSaving] = useState(false);
  const onSave = async () => {
    if (savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      await saveExports({
        exportScreen: () => exportRef.current,
        importedFiles: store.queue.get,
        allFilesDataRef,
        sharedData: store.shared.get,
        lastPreviewData: store.lastPreview.get,
        addLog,
        revealInFolder,
        showExportSuccess: (message, filePath) => setSuccess({ open: true, message, filePath }),
      });
    } catch (error) {
      console.error("Export failed:", error);
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  const closingRef = useRef(false);
  const onConfirmClose = () => {
    if (closingRef.current) return;
    closingRef.current = true;
    void closeAfterOpening(productPageUrl).finally(() => {
      closingRef.current = false;
    });
  };

  const openUserGuide = () => {
    openLink(userGuideUrl).catch((error: unknown) => console.error("Failed to open link:", error));
  };

  const renderScreen = () => {
    switch (screen) {
      case "import":
        return (
          <ImportScreen
            importer={importer}
            importedFiles={importedFiles}
            importedFilesRef={store.queue.ref}
            setImportedFiles={store.queue.set}
            setSharedData={store.shared.set}
            allFilesDataRef={allFilesDataRef}
            onNavigate={() => setScreen("preview")}
            addLog={addLog}
          />
        );
      case "preview":
        return (
          <PreviewScreen
            ref={previewRef}
            sharedData={sharedData}
            importedFiles={importedFiles}
            onFileSelect={onFileSelectHandler}
            addLog={addLog}
          />
        );
      case "export":
        return <ExportScreen ref={exportRef} sharedData={sharedData} lastPreviewData={lastPreviewData} addLog={addLog} />;
    }
  };

  return (
    <div className="flex h-full w-full flex-col overflow-hidden rounded-xl border border-gray-300 bg-white text-gray-900 select-none dark:border-neutral-700 dark:bg-neutral-900 dark:text-gray-100">
      <TitleBar
        mac={isMac()}
        dark={dark}
        onToggleDark={() => setDark((on) => !on)}
        onHelp={() => setHelpOpen(true)}
        onAbout={() => setAboutOpen(true)}
        onUserGuide={openUserGuide}
        onClose={() => setCloseOpen(true)}
      />
      <main className="relative min-h-0 flex-1 overflow-auto">{renderScreen()}</main>
      <LoggingFooter
        screen={screen}
        logs={store.logs}
        saving={saving}
        onBack={() => go(backMoves[screen])}
        onViewLogs={() => setLogsOpen(true)}
        onNext={onNext}
        onSave={() => void onSave()}
      />
      <AboutDialog open={aboutOpen} onClose={() => setAboutOpen(false)} />
      <HelpDialog open={helpOpen} onClose={() => setHelpOpen(false)} />
      <StoredLogsDialog open={logsOpen} onClose={() => setLogsOpen(false)} logs={store.logs} />
      <ExportSuccessDialog
        open={success.open}
        onClose={() => setSuccess((s) => ({ ...s, open: false }))}
        message={success.message}
        filePath={success.filePath}
      />
      <CloseConfirmDialog open={closeOpen} onNo={() => setCloseOpen(false)} onYes={onConfirmClose} />
    </div>
  );
}
