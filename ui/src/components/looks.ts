// Looks shared by several screens, as class lists.

export const screenBody = 'flex flex-col gap-6';

export const fieldLabel = 'mb-2 block text-sm text-slate-400';

export const textInput =
  'w-full rounded-xl border border-slate-700 bg-slate-900/50 px-4 py-3 text-white focus:border-blue-500 focus:outline-none';

export const mainButton =
  'flex items-center justify-center gap-2 rounded-xl bg-blue-600 py-4 font-bold transition-all hover:bg-blue-500 disabled:opacity-50';

export const backButton = 'flex-1 rounded-xl border border-slate-700 py-4 font-bold transition-all hover:bg-slate-800';

/** The box that lists the server's findings or an import's messages. */
export const messagesBox =
  'flex w-full flex-col overflow-hidden rounded-xl border border-yellow-500/20 bg-yellow-500/5 text-left';

export const messagesHead = 'border-b border-yellow-500/20 bg-yellow-500/10 p-3';

export const messagesList =
  'custom-scrollbar max-h-64 overflow-y-auto p-4 font-mono text-xs whitespace-pre-wrap wrap-break-word text-yellow-400/90';
