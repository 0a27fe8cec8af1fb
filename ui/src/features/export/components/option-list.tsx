import type { ExportOptions } from "../../../model/screens";
import { OPTION_KEYS, optionLabel } from "../options";

interface OptionListProps {
  options: ExportOptions;
  onToggle: (key: keyof ExportOptions) => void;
}

export function OptionList({ options, onToggle }: OptionListProps) {
  return (
    <section>
      <h2 className="mb-2 text-sm font-semibold text-gray-800 dark:text-gray-100">General Options</h2>
      <div className="grid grid-cols-2 gap-1.5">
        {OPTION_KEYS.map((key) => (
          <label key={key} className="flex items-center gap-2 text-xs text-gray-700 dark:text-gray-300">
            <input type="checkbox" checked={options[key]} onChange={() => onToggle(key)} />
            {optionLabel(key)}
          </label>
        ))}
      </div>
    </section>
  );
}
