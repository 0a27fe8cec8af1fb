import { useId, useState } from "react";
import { CircleQuestionMark } from "lucide-react";
import { DialogFrame, DialogHeader } from "./dialog-frame";
import { firstHelpChapter, helpChapters } from "./help-topics";

interface HelpDialogProps {
  open: boolean;
  onClose: () => void;
}

/** Stays mounted while the page lives, so the chosen chapter is kept between openings. */
export function HelpDialog({ open, onClose }: HelpDialogProps) {
  const titleId = useId();
  const [chosen, setChosen] = useState(firstHelpChapter);
  if (!open) return null;
  const chapter = helpChapters[chosen];
  return (
    <DialogFrame titleId={titleId} className="h-[80%] w-[760px] max-w-full">
      <DialogHeader
        titleId={titleId}
        title="Help & Instructions"
        subtitle="User Guide"
        icon={<CircleQuestionMark size={20} className="shrink-0 text-blue-600" aria-hidden="true" />}
        onClose={onClose}
      />
      <div className="flex min-h-0 flex-1">
        <nav aria-label="Chapters" className="w-52 shrink-0 space-y-1 border-r border-gray-200 p-3 dark:border-neutral-700">
          {helpChapters.map((c, index) => (
            <button
              key={c.title}
              type="button"
              aria-current={index === chosen ? "page" : undefined}
              onClick={() => setChosen(index)}
              className={`block w-full rounded-md px-3 py-2 text-left text-xs ${
                index === chosen
                  ? "bg-blue-600 font-semibold text-white"
                  : "text-gray-700 hover:bg-gray-100 dark:text-gray-300 dark:hover:bg-neutral-700"
              }`}
            >
              {c.title}
            </button>
          ))}
        </nav>
        <article className="min-w-0 flex-1 overflow-auto p-5 text-xs leading-relaxed">
          <h3 className="mb-2 text-sm font-semibold">{chapter.title}</h3>
          <p className="text-gray-700 dark:text-gray-300">{chapter.intro}</p>
          {chapter.topics.map((topic) => (
            <section key={topic.title} className="mt-4">
              <h4 className="font-semibold text-blue-700 dark:text-blue-400">{topic.title}</h4>
              <p className="mt-1 text-gray-700 dark:text-gray-300">{topic.text}</p>
            </section>
          ))}
        </article>
      </div>
    </DialogFrame>
  );
}
