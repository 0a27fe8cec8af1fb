import type { QueueItem } from "../../../model/records";

interface FileChoice {
  id: string;
  label: string;
}

/** The shown file first, then every other queued file in queue order (by id: names may repeat). */
export function fileChoices(shownId: string, shownName: string, queue: QueueItem[]): FileChoice[] {
  return [{ id: shownId, label: shownName || "Untitled.xlsx" }, ...queue.filter((f) => f.id !== shownId).map((f) => ({ id: f.id, label: f.name }))];
}

interface PreviewToolbarProps {
  choices: FileChoice[];
  pickedFileId: string;
  onPick: (id: string) => void;
  filter: string;
  onFilter: (text: string) => void;
  editMode: boolean;
  onToggleEdit: () => void;
}

export function PreviewToolbar(props: PreviewToolbarProps) {
  return (
    <div className="flex items-center gap-2 border-b border-gray-200 px-3 py-2 dark:border-gray-700">
      <img src="sheet.svg" alt="" className="h-6 w-6" />
      <select
        aria-label="File"
        className="max-w-64 rounded border border-gray-300 bg-white px-2 py-1 text-sm dark:border-gray-600 dark:bg-gray-800"
        value={props.pickedFileId}
        onChange={(event) => props.onPick(event.target.value)}
      >
        {props.choices.map((choice) => (
          <option key={choice.id} value={choice.id}>
            {choice.label}
          </option>
        ))}
      </select>
      <input
        type="search"
        aria-label="Filter"
        placeholder="Filter data..."
        className="min-w-0 flex-1 rounded border border-gray-300 px-2 py-1 text-sm dark:border-gray-600 dark:bg-gray-800"
        value={props.filter}
        onChange={(event) => props.onFilter(event.target.value)}
      />
      <button
        type="button"
        aria-pressed={props.editMode}
        className={`rounded px-3 py-1 text-sm font-medium ${props.editMode ? "bg-green-600 text-white" : "bg-gray-100 text-gray-800 hover:bg-gray-200 dark:bg-gray-700 dark:text-gray-100 dark:hover:bg-gray-600"}`}
        onClick={props.onToggleEdit}
      >
        {props.editMode ? "Editing Mode" : "Enable Edit"}
      </button>
    </div>
  );
}
