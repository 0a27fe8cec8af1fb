/** Shown while something is dragged over the window; it never takes pointer input. */
export function DropOverlay() {
  return (
    <div
      data-testid="drop-overlay"
      className="pointer-events-none absolute inset-2 z-20 flex flex-col items-center justify-center gap-3 rounded-xl border-2 border-dashed border-blue-500 bg-blue-50/70 backdrop-blur-sm dark:bg-blue-950/50"
    >
      <img src="upload.svg" alt="" width={64} height={64} />
      <h2 className="text-lg font-semibold text-blue-700 dark:text-blue-300">Drop files or folders here</h2>
      <p className="text-sm text-blue-600 dark:text-blue-400">We'll automatically extract all Excel and CSV files</p>
    </div>
  );
}
