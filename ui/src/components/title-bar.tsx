import { Database, Maximize2, Minus, X } from 'lucide-react';
import { currentWindow } from '../lib/shell';
import { mergeClasses } from '../lib/merge-classes';

// Window operations are fire and forget: a failure changes nothing the page shows.
function windowOperation(operation: 'startDragging' | 'minimize' | 'toggleMaximize' | 'close') {
  const appWindow = currentWindow();
  appWindow[operation]().catch(() => {});
}

// No outline for a pointer; a keyboard user still needs to see which button has the focus.
const barButton =
  'flex h-full items-center px-4 text-slate-400 outline-none transition-colors hover:bg-slate-800 focus-visible:bg-slate-800 focus-visible:ring-2 focus-visible:ring-blue-400 focus-visible:ring-inset';

/** The window has no native frame; this bar drags it and carries its three buttons. */
export function TitleBar() {
  return (
    <header
      className="relative z-50 flex h-10 w-full shrink-0 cursor-pointer items-center justify-between border-b border-slate-800 bg-slate-900 select-none"
      onMouseDown={() => windowOperation('startDragging')}
    >
      <div className="pointer-events-none flex items-center gap-2 px-4">
        <Database size={12} className="text-blue-400" />
        <span className="text-xs font-semibold text-slate-400">Quorvane</span>
      </div>
      {/* A press on a button must not become a drag of the window. */}
      <div className="flex h-full" onMouseDown={(event) => event.stopPropagation()}>
        <button type="button" aria-label="Minimize" className={barButton} onClick={() => windowOperation('minimize')}>
          <Minus size={16} />
        </button>
        <button
          type="button"
          aria-label="Maximize"
          className={barButton}
          onClick={() => windowOperation('toggleMaximize')}
        >
          <Maximize2 size={16} />
        </button>
        <button
          type="button"
          aria-label="Close"
          className={mergeClasses(barButton, 'hover:bg-red-500 hover:text-white')}
          onClick={() => windowOperation('close')}
        >
          <X size={16} />
        </button>
      </div>
    </header>
  );
}
