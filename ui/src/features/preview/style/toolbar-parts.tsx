// Small pieces of the style toolbar: tool buttons, swatches, the colour picker and hex field.
import { useRef, useState, type ReactNode } from "react";
import { Pipette } from "lucide-react";
import { isHexFieldColor } from "./toolbar-choices";

export function ToolButton({
  label,
  pressed,
  onClick,
  children,
}: {
  label: string;
  pressed?: boolean;
  onClick: () => void;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      aria-pressed={pressed}
      onClick={onClick}
      className={`flex h-8 min-w-8 items-center justify-center gap-1.5 rounded px-1.5 text-sm ${
        pressed ? "bg-blue-100 text-blue-700 dark:bg-blue-900/50 dark:text-blue-200" : "text-gray-700 hover:bg-gray-100 dark:text-gray-200 dark:hover:bg-gray-700"
      }`}
    >
      {children}
    </button>
  );
}

export function Swatch({ color, label, pressed, onClick }: { color: string; label: string; pressed: boolean; onClick: () => void }) {
  const transparent = color === "transparent";
  return (
    <button
      type="button"
      title={color}
      aria-label={label}
      aria-pressed={pressed}
      onClick={onClick}
      style={transparent ? undefined : { backgroundColor: color }}
      className={`relative h-6 w-6 overflow-hidden rounded-full border border-gray-300 dark:border-gray-600 ${
        transparent ? "bg-white" : ""
      } ${pressed ? "ring-2 ring-blue-500 ring-offset-1" : ""}`}
    >
      {transparent && <span aria-hidden className="absolute left-1/2 top-[-2px] h-7 w-0.5 -translate-x-1/2 rotate-45 bg-red-500" />}
    </button>
  );
}

/** A button that opens the system's colour picker at `start` and hands on the picked colour. */
export function ColorPickerButton({ label, start, onPick, children }: { label: string; start: string; onPick: (color: string) => void; children?: ReactNode }) {
  const input = useRef<HTMLInputElement>(null);
  return (
    <>
      <ToolButton label={label} onClick={() => input.current?.click()}>
        {children ?? <Pipette className="h-4 w-4" aria-hidden />}
      </ToolButton>
      <input
        ref={input}
        type="color"
        tabIndex={-1}
        aria-hidden
        className="sr-only"
        value={start}
        onChange={(event) => onPick(event.target.value)}
      />
    </>
  );
}

/** A "#Hex" field: its text is applied whenever it is "#" and seven characters long. */
export function HexField({ label, onApply }: { label: string; onApply: (color: string) => void }) {
  const [text, setText] = useState("");
  return (
    <input
      type="text"
      aria-label={label}
      placeholder="#Hex"
      value={text}
      maxLength={16}
      spellCheck={false}
      onChange={(event) => {
        const next = event.target.value;
        setText(next);
        if (isHexFieldColor(next)) onApply(next);
      }}
      className="h-7 w-20 rounded border border-gray-300 bg-white px-1.5 font-mono text-xs dark:border-gray-600 dark:bg-gray-900"
    />
  );
}

export function Separator() {
  return <span aria-hidden className="mx-1 h-6 w-px shrink-0 bg-gray-200 dark:bg-gray-700" />;
}
