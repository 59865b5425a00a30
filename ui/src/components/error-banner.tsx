import { CircleAlert } from 'lucide-react';

/** Where Connect and Source show the shared error text. */
export function ErrorBanner({ text }: { text: string }) {
  return (
    <div
      role="alert"
      className="flex items-center gap-3 rounded-xl border border-red-500/20 bg-red-500/10 p-4 text-red-400"
    >
      <CircleAlert className="shrink-0" />
      {/* A path or an id has no blank to break at; a server's text keeps its line breaks. */}
      <span className="min-w-0 whitespace-pre-wrap wrap-anywhere">{text}</span>
    </div>
  );
}
