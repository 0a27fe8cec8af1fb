interface ColumnPickerProps {
  names: string[];
  checked: ReadonlySet<string>;
  onToggle: (name: string) => void;
  onSelectAll: () => void;
  onDeselectAll: () => void;
}

export function ColumnPicker({ names, checked, onToggle, onSelectAll, onDeselectAll }: ColumnPickerProps) {
  return (
    <section className="flex shrink-0 flex-col">
      <div className="mb-2 flex items-center justify-between">
        <h2 className="text-sm font-semibold text-gray-800 dark:text-gray-100">Select Columns to Export</h2>
        <div className="flex gap-2 text-xs">
          <button type="button" className="text-blue-600 hover:underline" onClick={onSelectAll}>
            Select All
          </button>
          <button type="button" className="text-blue-600 hover:underline" onClick={onDeselectAll}>
            Deselect All
          </button>
        </div>
      </div>
      <div className="grid max-h-32 grid-cols-4 gap-1 overflow-y-auto">
        {names.map((name, index) => (
          <label key={index} className="flex items-center gap-2 truncate text-xs text-gray-700 dark:text-gray-300">
            <input type="checkbox" checked={checked.has(name)} onChange={() => onToggle(name)} />
            <span className="truncate">{name}</span>
          </label>
        ))}
      </div>
    </section>
  );
}
