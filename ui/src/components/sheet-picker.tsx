import { useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from 'react';
import { ChevronDown, FileSpreadsheet } from 'lucide-react';
import { AnimatePresence } from 'motion/react';
import * as m from 'motion/react-m';
import { mergeClasses } from '../lib/merge-classes';

const LIST_MOTION = {
  initial: { opacity: 0, y: -10, scale: 0.95 },
  animate: { opacity: 1, y: 0, scale: 1 },
  exit: { opacity: 0, y: -10, scale: 0.95 },
  transition: { duration: 0.15 },
};

/** The list's scroll area is at most 224 px high; less when the panel ends sooner. */
const LIST_MAX_HEIGHT = 224;
/** Two entries: below this the list would hardly be a list, and the page scrolls instead. */
const LIST_MIN_HEIGHT = 88;
/** The list's gap below the button (8 px), its border and inner spacing (5 px each end). */
const LIST_FRAME = 8 + 10;
/** Kept free between the list and the edge it must not cross. */
const EDGE_ROOM = 8;

function ancestor(element: HTMLElement, test: (style: CSSStyleDeclaration) => boolean): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    if (test(getComputedStyle(parent))) return parent;
  }
  return null;
}

// The panel clips what overflows it, so an open list that reached past its bottom would be cut
// off: the list is made short enough to end inside the nearest box that clips.
function listHeightWithin(button: HTMLElement): number | undefined {
  const clip = ancestor(button, (style) => style.overflowY !== 'visible' || style.overflowX !== 'visible');
  if (!clip || clip.clientHeight === 0) return undefined;
  const innerBottom = clip.getBoundingClientRect().top + clip.clientTop + clip.clientHeight;
  const room = innerBottom - button.getBoundingClientRect().bottom - LIST_FRAME - EDGE_ROOM;
  return Math.max(LIST_MIN_HEIGHT, Math.min(LIST_MAX_HEIGHT, Math.floor(room)));
}

/** Scrolls the page's scroll area, not the clipping panel, until the element shows whole. */
function revealInScrollArea(element: HTMLElement) {
  const area = ancestor(element, (style) => style.overflowY === 'auto' || style.overflowY === 'scroll');
  if (!area) return;
  const box = element.getBoundingClientRect();
  const view = area.getBoundingClientRect();
  if (box.bottom + EDGE_ROOM > view.bottom) area.scrollTop += box.bottom + EDGE_ROOM - view.bottom;
  else if (box.top < view.top) area.scrollTop -= view.top - box.top;
}

/**
 * The sheet button and its list. The list takes the focus when it opens; arrow keys, Home and
 * End move through it, Enter or Space picks, and Escape, a pick or the focus leaving the picker
 * closes it.
 */
export function SheetPicker({
  sheets,
  selectedSheet,
  open,
  onOpenChange,
  onPick,
}: {
  sheets: string[];
  selectedSheet: string;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onPick: (sheetName: string) => void;
}) {
  const labelId = useId();
  const listId = useId();
  const picker = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const [listHeight, setListHeight] = useState<number>();
  // The list's exit ends with an animation too; only its entrance may scroll the page.
  const shownOpen = useRef(open);

  const options = () => [...(list.current?.querySelectorAll<HTMLElement>('[role="option"]') ?? [])];

  useLayoutEffect(() => {
    shownOpen.current = open;
    if (!open) return;
    if (button.current) setListHeight(listHeightWithin(button.current));
    const all = options();
    (all.find((option) => option.getAttribute('aria-selected') === 'true') ?? all[0])?.focus({
      preventScroll: true,
    });
  }, [open]);

  const close = () => {
    onOpenChange(false);
    button.current?.focus();
  };

  const pick = (name: string) => {
    close();
    onPick(name);
  };

  const onListKey = (event: KeyboardEvent<HTMLUListElement>) => {
    const all = options();
    const at = all.indexOf(document.activeElement as HTMLElement);
    const moves: Record<string, number> = {
      ArrowDown: Math.min(at + 1, all.length - 1),
      ArrowUp: Math.max(at - 1, 0),
      Home: 0,
      End: all.length - 1,
    };
    if (event.key in moves) {
      event.preventDefault();
      all[moves[event.key]]?.focus();
    } else if ((event.key === 'Enter' || event.key === ' ') && at >= 0) {
      event.preventDefault();
      pick(sheets[at]);
    }
  };

  return (
    <div
      ref={picker}
      className="relative z-50 mt-3 w-full max-w-sm"
      onKeyDown={(event) => {
        if (event.key === 'Escape' && open) {
          event.stopPropagation();
          close();
        }
      }}
      onBlur={(event) => {
        if (open && !picker.current?.contains(event.relatedTarget as Node | null)) onOpenChange(false);
      }}
    >
      <span id={labelId} className="mb-2 block text-center text-xs font-bold tracking-widest text-slate-400 uppercase">
        Pilih Sheet Excel
      </span>
      <button
        ref={button}
        type="button"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={open ? listId : undefined}
        className="flex w-full items-center justify-between rounded-xl border border-slate-700 bg-slate-900/90 px-4 py-3 text-sm font-medium text-slate-200 shadow-lg hover:bg-slate-800 active:border-blue-500"
        onClick={(event) => {
          event.stopPropagation();
          onOpenChange(!open);
        }}
        onKeyDown={(event) => {
          if (!open && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
            event.preventDefault();
            onOpenChange(true);
          }
        }}
      >
        <span className="flex min-w-0 items-center gap-2">
          <FileSpreadsheet size={16} className="shrink-0 text-blue-400" />
          <span className="truncate">{selectedSheet || 'Select a sheet...'}</span>
        </span>
        <ChevronDown
          size={16}
          className={mergeClasses('shrink-0 text-slate-400 transition-transform duration-300', open && 'rotate-180')}
        />
      </button>
      <AnimatePresence>
        {open && (
          <m.div
            {...LIST_MOTION}
            className="absolute z-50 mt-2 w-full overflow-hidden rounded-xl border border-slate-700 bg-slate-800 py-1 shadow-2xl"
            onAnimationComplete={() => {
              if (shownOpen.current && list.current) revealInScrollArea(list.current);
            }}
          >
            {/* Focusable itself, so that a press on its scroll bar keeps the focus in the picker. */}
            <ul
              ref={list}
              id={listId}
              role="listbox"
              tabIndex={-1}
              aria-labelledby={labelId}
              className="custom-scrollbar max-h-56 overflow-y-auto outline-none"
              style={listHeight === undefined ? undefined : { maxHeight: listHeight }}
              onKeyDown={onListKey}
            >
              {sheets.map((name) => {
                const selected = name === selectedSheet;
                return (
                  <li
                    key={name}
                    role="option"
                    tabIndex={-1}
                    aria-selected={selected}
                    className={mergeClasses(
                      'flex w-full cursor-default items-center gap-2 px-4 py-3 text-left text-sm text-slate-300 outline-none hover:bg-slate-700 focus:bg-slate-700',
                      selected && 'bg-blue-600/20 font-bold text-blue-400',
                    )}
                    onClick={(event) => {
                      event.stopPropagation();
                      pick(name);
                    }}
                  >
                    <span
                      className={mergeClasses(
                        'h-1.5 w-1.5 shrink-0 rounded-full',
                        selected ? 'bg-blue-400' : 'bg-transparent',
                      )}
                    />
                    <span className="truncate">{name}</span>
                  </li>
                );
              })}
            </ul>
          </m.div>
        )}
      </AnimatePresence>
    </div>
  );
}
