import { useId } from 'react';
import { CircleAlert, CircleCheck, FileText, LoaderCircle, Rocket } from 'lucide-react';
import { ScreenTitle } from '../components/screen-title';
import { backButton, messagesBox, messagesHead, messagesList } from '../components/looks';
import { formatNumber } from '../lib/format-number';
import type { ValidationResult } from '../lib/import-records';
import type { WizardActions, WizardView } from '../use-import-wizard';

function Findings({ errors }: { errors: string[] }) {
  const headId = useId();
  return (
    <div className={messagesBox}>
      <div id={headId} className={`${messagesHead} text-sm font-bold text-yellow-400`}>
        Ditemukan {errors.length} Error (Lookup / Meta):
      </div>
      <ul aria-labelledby={headId} className={`${messagesList} space-y-2`}>
        {errors.map((text, index) => (
          <li key={index} className="border-b border-yellow-500/10 pb-2 last:border-0 last:pb-0">
            {text}
          </li>
        ))}
      </ul>
      <div className="bg-yellow-500/10 p-3 text-center text-xs text-yellow-300 italic">
        Perhatikan log di atas. Data yang salah kemungkinan ditolak oleh Odoo! (Abaikan jika yakin)
      </div>
    </div>
  );
}

function AllValid() {
  return (
    <div className="flex flex-col items-center rounded-xl border border-green-500/20 bg-green-500/10 p-8 text-center text-green-400">
      <CircleCheck size={48} className="mb-3 text-green-500" />
      <p className="text-lg font-bold">Semua Data Lookup Valid!</p>
      <p className="mt-1 text-sm opacity-80">Struktur tabel dan daftar referensi cocok dengan Odoo.</p>
    </div>
  );
}

function ReviewBody({
  validating,
  validation,
  errorText,
}: {
  validating: boolean;
  validation: ValidationResult | null;
  errorText: string | null;
}) {
  if (validating) {
    return (
      <div className="flex flex-col items-center gap-4 p-12 text-slate-400">
        <LoaderCircle size={40} className="animate-spin text-blue-500" />
        <p>Menyinkronkan master data dari Odoo &amp; memeriksa file...</p>
      </div>
    );
  }
  if (errorText !== null) {
    return (
      <div
        role="alert"
        className="rounded-xl border border-red-500/20 bg-red-500/10 p-4 whitespace-pre-wrap wrap-anywhere text-red-400"
      >
        <CircleAlert className="mr-2 inline align-bottom" />
        {errorText}
      </div>
    );
  }
  if (validation === null) return null;
  return (
    <div>
      <div className="mb-4 rounded-xl border border-blue-500/30 bg-blue-900/20 p-4 text-slate-300">
        Proses pengecekan selesai. Total baris dalam file:{' '}
        <strong className="font-bold text-white">{formatNumber(validation.total_rows)}</strong>.
      </div>
      {validation.errors.length > 0 ? <Findings errors={validation.errors} /> : <AllValid />}
    </div>
  );
}

export function ReviewScreen({
  view,
  actions,
}: {
  view: Pick<WizardView, 'validating' | 'validation' | 'errorText'>;
  actions: Pick<WizardActions, 'moveTo' | 'handleStartImport'>;
}) {
  const { validating, validation, errorText } = view;
  return (
    <div className="flex flex-col">
      <ScreenTitle className="mb-6" icon={<FileText className="text-yellow-400" />}>
        Pengecekan Data
      </ScreenTitle>
      <div className="custom-scrollbar mb-6 flex flex-col gap-4 overflow-y-auto">
        <ReviewBody validating={validating} validation={validation} errorText={errorText} />
      </div>
      <div className="flex gap-4">
        <button
          type="button"
          className={`${backButton} disabled:opacity-50`}
          disabled={validating}
          onClick={() => actions.moveTo(3)}
        >
          Back
        </button>
        <button
          type="button"
          className="flex flex-[2] items-center justify-center gap-2 rounded-xl bg-linear-to-r from-blue-600 to-purple-600 py-4 font-bold transition-all hover:from-blue-500 hover:to-purple-500 disabled:opacity-50"
          disabled={validating || errorText !== null}
          onClick={actions.handleStartImport}
        >
          <Rocket />
          Gass Import
        </button>
      </div>
    </div>
  );
}
