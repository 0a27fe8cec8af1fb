import { EXPORT_FORMATS, type ExportFormat } from "../formats";

interface FormatGridProps {
  chosen: string;
  onChoose: (format: ExportFormat) => void;
}

export function FormatGrid({ chosen, onChoose }: FormatGridProps) {
  return (
    <section className="shrink-0">
      <h2 className="text-sm font-semibold text-gray-800 dark:text-gray-100">Export Format</h2>
      <p className="mb-2 text-xs text-gray-500 dark:text-gray-400">Choose your target file extension</p>
      <div className="grid grid-cols-6 gap-2">
        {EXPORT_FORMATS.map((format) => {
          const selected = format.id === chosen;
          return (
            <button
              key={format.id}
              type="button"
              aria-pressed={selected}
              title={format.name}
              onClick={() => onChoose(format)}
              className={`relative flex flex-col items-center gap-0.5 rounded-lg border px-2 py-1.5 text-center transition-colors ${
                selected
                  ? "border-blue-500 bg-blue-50 dark:bg-blue-950"
                  : "border-gray-200 hover:border-blue-300 dark:border-gray-700"
              }`}
            >
              <span
                aria-hidden="true"
                className={`absolute top-1.5 left-1.5 h-2.5 w-2.5 rounded-full border ${
                  selected ? "border-blue-500 bg-blue-500" : "border-gray-400"
                }`}
              />
              <img src={`/${format.icon}`} alt="" className="h-6 w-6" draggable={false} />
              <span className="text-xs font-bold text-gray-800 dark:text-gray-100">
                {format.ext.slice(1).toUpperCase()}
              </span>
              <span className="text-[10px] leading-tight text-gray-500 dark:text-gray-400">{format.name}</span>
            </button>
          );
        })}
      </div>
    </section>
  );
}
