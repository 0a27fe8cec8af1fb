import type { KeyboardEvent, ReactNode } from "react";

interface FormulaBarProps {
  address: string;
  text: string;
  editMode: boolean;
  onChange: (text: string) => void;
  onFocus: (text: string) => void;
  onKeyDown: (event: KeyboardEvent<HTMLInputElement>) => boolean;
  onBlur: () => void;
  suggestions: ReactNode;
}

export function FormulaBar(props: FormulaBarProps) {
  return (
    <div className="relative flex items-center gap-2 border-b border-gray-200 px-3 py-1 dark:border-gray-700">
      <div aria-label="Cell address" className="w-16 rounded border border-gray-300 bg-gray-50 px-2 py-0.5 text-center font-mono text-xs dark:border-gray-600 dark:bg-gray-800">
        {props.address}
      </div>
      <span className="font-serif text-sm text-gray-500 italic dark:text-gray-400">fx</span>
      <div className="relative min-w-0 flex-1">
        <input
          aria-label="Formula bar"
          className="w-full rounded border border-gray-300 px-2 py-0.5 font-mono text-sm read-only:bg-gray-50 dark:border-gray-600 dark:bg-gray-900 dark:read-only:bg-gray-800"
          placeholder={props.editMode ? "Enter data or formula..." : "Enable Edit mode to modify data"}
          readOnly={!props.editMode}
          value={props.text}
          onChange={(event) => props.onChange(event.target.value)}
          onFocus={(event) => props.onFocus(event.target.value)}
          onBlur={props.onBlur}
          onKeyDown={(event) => {
            if (props.onKeyDown(event)) return;
            if (event.key === "Enter") event.currentTarget.blur();
          }}
        />
        {props.suggestions}
      </div>
    </div>
  );
}
