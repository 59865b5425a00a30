import { CircleCheck } from 'lucide-react';
import { mergeClasses } from '../lib/merge-classes';

export const STEP_LABELS = ['Connect', 'Source', 'Mapping', 'Review', 'Import'] as const;

/** Shows where the wizard is; it is not a way to move. */
export function StepIndicator({ step }: { step: number }) {
  return (
    <ol aria-label="Steps" className="relative isolate mb-10 flex w-full justify-between px-8">
      <li aria-hidden className="absolute top-1/2 right-10 left-10 -z-10 h-0.5 -translate-y-1/2 bg-slate-800" />
      {STEP_LABELS.map((label, index) => {
        const number = index + 1;
        const current = step === number;
        const done = step > number;
        return (
          <li key={label} aria-current={current ? 'step' : undefined} className="flex flex-col items-center gap-1">
            <div
              className={mergeClasses(
                'flex h-10 w-10 items-center justify-center rounded-full border-2 transition-all duration-300',
                current && 'scale-110 border-blue-400 bg-blue-600 shadow-[0_0_15px_rgba(37,99,235,0.5)]',
                done && 'border-green-400 bg-green-600',
                !current && !done && 'border-slate-700 bg-slate-900',
              )}
            >
              {done ? <CircleCheck size={20} /> : <span className="text-sm font-bold">{number}</span>}
            </div>
            <span className="text-[10px] text-slate-500">{label}</span>
          </li>
        );
      })}
    </ol>
  );
}
