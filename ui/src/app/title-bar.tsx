import type { ReactNode } from "react";
import { BookOpen, CircleQuestionMark, Info, Minus, Moon, Square, Sun, X } from "lucide-react";
import { dragRegion, minimizeWindow, toggleMaximizeWindow } from "../bridge";

interface TitleBarProps {
  mac: boolean;
  dark: boolean;
  onToggleDark: () => void;
  onHelp: () => void;
  onAbout: () => void;
  onUserGuide: () => void;
  onClose: () => void;
}

// A failed window call has no one to tell.
const minimize = () => void minimizeWindow().catch(() => undefined);
const toggleMaximize = () => void toggleMaximizeWindow().catch(() => undefined);

function Brand({ className = "" }: { className?: string }) {
  // Takes no pointer input, so pressing on it drags the window.
  return (
    <div className={`pointer-events-none flex items-center gap-2 ${className}`}>
      <img src="/logo.png" alt="" width={28} height={28} className="h-7 w-7" draggable={false} />
      <span className="text-[13px] font-bold text-gray-900 dark:text-gray-100">Ledgerloom</span>
    </div>
  );
}

function ToolButton({ label, onClick, children }: { label: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      onClick={onClick}
      className="rounded-md p-1.5 text-gray-500 hover:bg-gray-100 hover:text-gray-900 dark:text-gray-400 dark:hover:bg-neutral-800 dark:hover:text-white"
    >
      {children}
    </button>
  );
}

function MacButton({ label, colour, onClick, children }: { label: string; colour: string; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className={`flex h-3 w-3 items-center justify-center rounded-full text-black/60 ${colour}`}
    >
      <span className="opacity-0 group-hover:opacity-100">{children}</span>
    </button>
  );
}

function WindowButton({ label, onClick, danger, children }: { label: string; onClick: () => void; danger?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className={`flex h-10 w-11 items-center justify-center text-gray-600 dark:text-gray-300 ${
        danger ? "hover:bg-red-600 hover:text-white" : "hover:bg-gray-100 dark:hover:bg-neutral-800"
      }`}
    >
      {children}
    </button>
  );
}

/** The frameless window's own title bar; all of it drags the window. */
export function TitleBar({ mac, dark, onToggleDark, onHelp, onAbout, onUserGuide, onClose }: TitleBarProps) {
  const tools = (
    <div className="flex items-center gap-0.5 px-2">
      <ToolButton label={dark ? "Light mode" : "Dark mode"} onClick={onToggleDark}>
        {dark ? <Sun size={15} /> : <Moon size={15} />}
      </ToolButton>
      <ToolButton label="Help" onClick={onHelp}>
        <CircleQuestionMark size={15} />
      </ToolButton>
      <ToolButton label="About" onClick={onAbout}>
        <Info size={15} />
      </ToolButton>
      <ToolButton label="User guide" onClick={onUserGuide}>
        <BookOpen size={15} />
      </ToolButton>
    </div>
  );
  return (
    <header
      {...dragRegion}
      data-testid="title-bar"
      className="relative flex h-10 shrink-0 items-center border-b border-gray-200 bg-white dark:border-neutral-800 dark:bg-neutral-900"
    >
      {mac ? (
        <>
          <div className="group flex items-center gap-2 px-3">
            <MacButton label="Close" colour="bg-red-500" onClick={onClose}>
              <X size={8} strokeWidth={3} />
            </MacButton>
            <MacButton label="Minimize" colour="bg-yellow-400" onClick={minimize}>
              <Minus size={8} strokeWidth={3} />
            </MacButton>
            <MacButton label="Maximize" colour="bg-green-500" onClick={toggleMaximize}>
              <Square size={6} strokeWidth={3} />
            </MacButton>
          </div>
          <Brand className="absolute left-[35%] -translate-x-1/2" />
          <div className="ml-auto">{tools}</div>
        </>
      ) : (
        <>
          <Brand className="px-3" />
          <div className="ml-auto flex h-full items-center">
            <div className="h-5 w-px bg-gray-200 dark:bg-neutral-700" />
            {tools}
            <WindowButton label="Minimize" onClick={minimize}>
              <Minus size={15} />
            </WindowButton>
            <WindowButton label="Maximize" onClick={toggleMaximize}>
              <Square size={12} />
            </WindowButton>
            <WindowButton label="Close" onClick={onClose} danger>
              <X size={16} />
            </WindowButton>
          </div>
        </>
      )}
    </header>
  );
}
