// The function names offered below the formula bar.
import { FunctionSquare } from "lucide-react";

export interface SuggestionListProps {
  suggestions: readonly string[];
  current: number;
  onPick: (name: string) => void;
}

export function SuggestionList({ suggestions, current, onPick }: SuggestionListProps) {
  if (suggestions.length === 0) return null;
  return (
    <ul
      role="listbox"
      aria-label="Function suggestions"
      className="absolute left-0 top-full z-40 mt-1 max-h-72 w-64 overflow-auto rounded-md border border-gray-200 bg-white py-1 text-sm shadow-lg dark:border-gray-700 dark:bg-gray-800"
    >
      {suggestions.map((name, index) => (
        <li
          key={name}
          role="option"
          aria-selected={index === current}
          // Keep the bar's focus: a click must not blur it before it lands.
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => onPick(name)}
          className={`flex cursor-pointer items-center gap-2 px-3 py-1.5 ${
            index === current ? "bg-blue-50 text-blue-700 dark:bg-blue-900/40 dark:text-blue-200" : "hover:bg-gray-50 dark:hover:bg-gray-700"
          }`}
        >
          <FunctionSquare className="h-4 w-4 shrink-0 text-purple-500" aria-hidden />
          <span className="font-mono font-medium">{name}</span>
          <span className="ml-auto text-xs text-gray-400">Function</span>
        </li>
      ))}
    </ul>
  );
}
