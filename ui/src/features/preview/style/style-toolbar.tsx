// The style toolbar: five round buttons at the screen's right edge, each opening its panel of
// tools to its left while the pointer rests on it.
import { useState, type ReactNode } from "react";
import {
  AlignCenter,
  AlignLeft,
  AlignRight,
  Baseline,
  Bold,
  Grid3x3,
  Italic,
  PaintBucket,
  Palette,
  Square,
  SquareDashed,
  SquareX,
  Type,
  Underline,
} from "lucide-react";
import type { CellStyle } from "../../../model/records";
import type { BorderType, StyleChange } from "./apply-cell-style";
import {
  BORDER_SWATCHES,
  FILL_SWATCHES,
  FONT_FAMILIES,
  FONT_SIZES,
  TEXT_SWATCHES,
  pickerStart,
  shownFontFamily,
  shownFontSize,
} from "./toolbar-choices";
import { ColorPickerButton, HexField, Separator, Swatch, ToolButton } from "./toolbar-parts";

export interface StyleToolbarProps {
  /** The selected cell's style. */
  style: CellStyle;
  borderColor: string;
  onChange: (change: StyleChange) => void;
  onBorderColor: (color: string) => void;
}

const selectClass = "h-7 rounded border border-gray-300 bg-white px-1 text-xs dark:border-gray-600 dark:bg-gray-900";

function Panel({ label, icon, open, onOpen, onClose, children }: {
  label: string;
  icon: ReactNode;
  open: boolean;
  onOpen: () => void;
  onClose: () => void;
  children: ReactNode;
}) {
  return (
    <div
      className="relative"
      onMouseEnter={onOpen}
      onMouseLeave={onClose}
      onFocus={onOpen}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) onClose();
      }}
    >
      <button
        type="button"
        aria-label={label}
        title={label}
        aria-expanded={open}
        className={`flex h-10 w-10 items-center justify-center rounded-full border shadow-md ${
          open ? "border-blue-400 bg-blue-50 text-blue-700 dark:bg-blue-900/50 dark:text-blue-200" : "border-gray-200 bg-white text-gray-700 dark:border-gray-700 dark:bg-gray-800 dark:text-gray-200"
        }`}
      >
        {icon}
      </button>
      {/* Hidden, not removed: a colour picker opened from the panel still reports its colour
          after the pointer has left. The padding bridges the gap to the button. */}
      <div hidden={!open} className="absolute right-full top-1/2 -translate-y-1/2 pr-2">
        <div role="group" aria-label={`${label} tools`} className="flex items-center gap-1 whitespace-nowrap rounded-lg border border-gray-200 bg-white p-1.5 shadow-lg dark:border-gray-700 dark:bg-gray-800">
          {children}
        </div>
      </div>
    </div>
  );
}

export function StyleToolbar({ style, borderColor, onChange, onBorderColor }: StyleToolbarProps) {
  const [open, setOpen] = useState<string | null>(null);
  const panel = (label: string) => ({
    label,
    open: open === label,
    onOpen: () => setOpen(label),
    onClose: () => setOpen((current) => (current === label ? null : current)),
  });
  const pickBorderColor = (color: string) => {
    onBorderColor(color);
    onChange({ borderColor: color });
  };
  const border = (borderType: BorderType) => () => onChange({ borderType });

  return (
    <div aria-label="Cell style" role="toolbar" aria-orientation="vertical" className="flex flex-col gap-2">
      <Panel {...panel("Text")} icon={<Type className="h-5 w-5" aria-hidden />}>
        <ToolButton label="Bold" pressed={style.fontWeight === "bold"} onClick={() => onChange({ fontWeight: "bold" })}>
          <Bold className="h-4 w-4" aria-hidden />
        </ToolButton>
        <ToolButton label="Italic" pressed={style.fontStyle === "italic"} onClick={() => onChange({ fontStyle: "italic" })}>
          <Italic className="h-4 w-4" aria-hidden />
        </ToolButton>
        <ToolButton label="Underline" pressed={style.textDecoration === "underline"} onClick={() => onChange({ textDecoration: "underline" })}>
          <Underline className="h-4 w-4" aria-hidden />
        </ToolButton>
        <Separator />
        <select aria-label="Font family" className={selectClass} value={shownFontFamily(style)} onChange={(e) => onChange({ fontFamily: e.target.value })}>
          {FONT_FAMILIES.map((font) => (
            <option key={font.value} value={font.value}>
              {font.label}
            </option>
          ))}
        </select>
        <select aria-label="Font size" className={selectClass} value={shownFontSize(style)} onChange={(e) => onChange({ fontSize: `${e.target.value}px` })}>
          {FONT_SIZES.map((size) => (
            <option key={size} value={String(size)}>
              {size}
            </option>
          ))}
        </select>
      </Panel>

      <Panel {...panel("Alignment")} icon={<AlignLeft className="h-5 w-5" aria-hidden />}>
        {(
          [
            ["left", "Align Left", AlignLeft],
            ["center", "Align Center", AlignCenter],
            ["right", "Align Right", AlignRight],
          ] as const
        ).map(([value, label, Icon]) => (
          <ToolButton key={value} label={label} pressed={style.textAlign === value} onClick={() => onChange({ textAlign: value })}>
            <Icon className="h-4 w-4" aria-hidden />
          </ToolButton>
        ))}
      </Panel>

      <Panel {...panel("Borders")} icon={<Grid3x3 className="h-5 w-5" aria-hidden />}>
        <ToolButton label="All Borders" onClick={border("all")}>
          <Grid3x3 className="h-4 w-4" aria-hidden />
        </ToolButton>
        <ToolButton label="Outside Borders" onClick={border("outside")}>
          <Square className="h-4 w-4" aria-hidden />
        </ToolButton>
        <ToolButton label="Inside Borders" onClick={border("inside")}>
          <SquareDashed className="h-4 w-4" aria-hidden />
        </ToolButton>
        <Separator />
        {BORDER_SWATCHES.map((color) => (
          <Swatch key={color} color={color} label={`Border color ${color}`} pressed={color === borderColor} onClick={() => pickBorderColor(color)} />
        ))}
        <ColorPickerButton label="More Border Colors" start={pickerStart(borderColor, "#6b7280")} onPick={pickBorderColor}>
          <Palette className="h-4 w-4" aria-hidden />
        </ColorPickerButton>
        <ToolButton label="No Border" onClick={border("none")}>
          <SquareX className="h-4 w-4" aria-hidden />
        </ToolButton>
      </Panel>

      <Panel {...panel("Text Color")} icon={<Baseline className="h-5 w-5" aria-hidden />}>
        {TEXT_SWATCHES.map((color) => (
          <Swatch key={color} color={color} label={`Text color ${color}`} pressed={style.color === color} onClick={() => onChange({ color })} />
        ))}
        <Separator />
        <ColorPickerButton label="Pick Text Color" start={pickerStart(style.color, "#000000")} onPick={(color) => onChange({ color })} />
        <HexField label="Text color hex" onApply={(color) => onChange({ color })} />
      </Panel>

      <Panel {...panel("Fill Color")} icon={<PaintBucket className="h-5 w-5" aria-hidden />}>
        {FILL_SWATCHES.map((color) => (
          <Swatch key={color} color={color} label={`Fill color ${color}`} pressed={style.backgroundColor === color} onClick={() => onChange({ backgroundColor: color })} />
        ))}
        <Separator />
        <ColorPickerButton label="Pick Fill Color" start={pickerStart(style.backgroundColor, "#ffffff")} onPick={(color) => onChange({ backgroundColor: color })} />
        <HexField label="Fill color hex" onApply={(color) => onChange({ backgroundColor: color })} />
      </Panel>
    </div>
  );
}
