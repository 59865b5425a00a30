import { useId } from 'react';
import { CircleCheck, FileText } from 'lucide-react';
import * as m from 'motion/react-m';
import { messagesBox, messagesHead, messagesList } from '../components/looks';
import { formatNumber } from '../lib/format-number';
import type { ImportProgress } from '../lib/import-records';
import type { WizardActions, WizardView } from '../use-import-wizard';

/** The list draws this many messages at most; "Copy Logs" gives all of them. */
const SHOWN_MESSAGES = 100;

// The dash is 502, a little under the circumference 2π × 80, so a full run closes the ring.
const RING_DASH = 502;

function copyToClipboard(text: string) {
  // Not watched: a failed write shows nothing.
  try {
    navigator.clipboard.writeText(text).catch(() => {});
  } catch {
    // No clipboard interface in this web view.
  }
}

function ProgressRing({ progress, payload }: { progress: number; payload: ImportProgress | null }) {
  return (
    <div className="relative h-44 w-44">
      <svg className="absolute inset-0 h-full w-full -rotate-90" viewBox="0 0 176 176">
        <circle cx="88" cy="88" r="80" fill="none" strokeWidth="8" className="stroke-slate-800" />
        <m.circle
          cx="88"
          cy="88"
          r="80"
          fill="none"
          strokeWidth="8"
          strokeLinecap="round"
          strokeDasharray={RING_DASH}
          className="stroke-blue-500"
          initial={false}
          animate={{ strokeDashoffset: RING_DASH - RING_DASH * progress }}
          transition={{ duration: 0.3, ease: 'linear' }}
        />
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center">
        <span className="text-3xl font-bold">{Math.round(progress * 100)}%</span>
        {payload !== null && payload.total > 0 && (
          <span className="mt-1 text-xs text-slate-400 italic">
            {formatNumber(payload.current)} / {formatNumber(payload.total)}
          </span>
        )}
      </div>
    </div>
  );
}

function ImportMessages({ errors }: { errors: string[] }) {
  const hidden = errors.length - SHOWN_MESSAGES;
  const headId = useId();
  return (
    <div className={messagesBox}>
      <div className={`${messagesHead} flex items-center justify-between`}>
        <span id={headId} className="text-sm font-bold text-yellow-400">
          {errors.length} errors encountered:
        </span>
        <button
          type="button"
          className="flex items-center gap-2 rounded-lg bg-yellow-500/20 px-3 py-1.5 text-xs font-medium text-yellow-300 transition-colors hover:bg-yellow-500/30"
          onClick={() => copyToClipboard(errors.join('\n\n'))}
        >
          <FileText size={12} />
          Copy Logs
        </button>
      </div>
      <ul aria-labelledby={headId} className={`${messagesList} space-y-3`}>
        {errors.slice(0, SHOWN_MESSAGES).map((text, index) => (
          <li key={index} className="border-b border-yellow-500/10 pb-3 last:border-0 last:pb-0">
            {text}
          </li>
        ))}
        {hidden > 0 && (
          <li className="text-center italic opacity-60">
            ... and {hidden} more logs (Use &apos;Copy Logs&apos; to see all)
          </li>
        )}
      </ul>
    </div>
  );
}

export function ImportScreen({
  view,
  actions,
}: {
  view: Pick<WizardView, 'lastProgress' | 'errorText' | 'runEnded'>;
  actions: Pick<WizardActions, 'finishAndReset'>;
}) {
  const { lastProgress, errorText, runEnded } = view;
  const progress = lastProgress?.progress || 0;
  const errors = lastProgress?.errors;
  return (
    <div className="flex flex-col items-center justify-center gap-6 py-4 text-center">
      <ProgressRing progress={progress} payload={lastProgress} />
      <div className="flex w-full max-w-2xl flex-col gap-4">
        <h3 tabIndex={-1} className="text-lg font-bold whitespace-pre-wrap wrap-anywhere outline-none">
          {lastProgress?.message || 'Preparing...'}
        </h3>
        {errorText !== null && (
          <div
            role="alert"
            className="rounded-xl border border-red-500/20 bg-red-500/10 p-3 text-sm whitespace-pre-wrap wrap-anywhere text-red-400"
          >
            {errorText}
          </div>
        )}
        {Array.isArray(errors) && errors.length > 0 && <ImportMessages errors={errors} />}
      </div>
      {/* A failed run ends too, and the user must be able to start over. */}
      {runEnded && (
        <m.div initial={{ opacity: 0, y: 10 }} animate={{ opacity: 1, y: 0 }}>
          <button
            type="button"
            className="flex items-center gap-2 rounded-full bg-green-600 px-8 py-3 font-bold shadow-[0_0_20px_rgba(22,163,74,0.4)] transition-all hover:bg-green-500"
            onClick={actions.finishAndReset}
          >
            <CircleCheck />
            Finish &amp; Reset
          </button>
        </m.div>
      )}
    </div>
  );
}
