import { ArrowRight, Database, FileSpreadsheet, FileText, SlidersHorizontal } from 'lucide-react';
import { ScreenTitle } from '../components/screen-title';
import { backButton, mainButton } from '../components/looks';
import { formatNumber } from '../lib/format-number';
import { mergeClasses } from '../lib/merge-classes';
import type { FieldMapping, Mapping } from '../lib/import-records';
import type { WizardActions, WizardView } from '../use-import-wizard';

/** What ticking the lookup box fills in. */
const DEFAULT_LOOKUP = { model: 'product.product', key_field: 'name' };

const UNMAPPED: FieldMapping = { odoo_field: '', lookup: null };

// Header texts come from the user's file, so a member is read only as an own property: a header
// such as "constructor" must not find something on the object's prototype.
function memberOf(mapping: Mapping, header: string): FieldMapping {
  return Object.hasOwn(mapping, header) ? mapping[header] : UNMAPPED;
}

const lookupInput =
  'w-full rounded-xl border border-slate-700 bg-slate-900 py-2.5 pr-4 pl-10 font-mono text-sm text-white outline-none placeholder:text-slate-600 focus:border-purple-500 focus:ring-1 focus:ring-purple-500/50';

function ColumnCard({
  header,
  member,
  isCsv,
  onChange,
}: {
  header: string;
  member: FieldMapping;
  isCsv: boolean;
  onChange: (change: (member: FieldMapping) => FieldMapping) => void;
}) {
  const { lookup } = member;
  return (
    <li className="group flex flex-col overflow-hidden rounded-2xl border border-slate-800 bg-slate-900/40 shadow-sm transition-all duration-300 hover:border-slate-700">
      <div className="flex items-center gap-4 p-4">
        <div className="flex min-w-0 flex-1 items-center pr-2 text-sm font-medium text-slate-300">
          <div className="mr-3 flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-slate-800">
            {isCsv ? (
              <FileText size={16} className="text-green-400" />
            ) : (
              <FileSpreadsheet size={16} className="text-blue-400" />
            )}
          </div>
          <span className="truncate font-bold text-blue-400" title={header}>
            {header}
          </span>
        </div>
        <ArrowRight size={20} className="shrink-0 text-slate-600 group-hover:text-blue-500" />
        <input
          type="text"
          aria-label={header}
          className="min-w-0 flex-1 rounded-xl border border-slate-700 bg-slate-950 px-4 py-2.5 text-sm text-white outline-none placeholder:text-slate-500 focus:border-blue-500 focus:ring-1 focus:ring-blue-500/50"
          placeholder="Odoo field (e.g. name)"
          value={member.odoo_field}
          onChange={(event) => {
            const text = event.target.value;
            onChange((current) => ({ ...current, odoo_field: text }));
          }}
        />
      </div>
      {/* Emptying the field hides these controls but keeps the lookup the member carries. */}
      {member.odoo_field !== '' && (
        <div className="flex flex-col gap-3 border-t border-slate-800/60 bg-slate-950/40 p-4 pt-3">
          <label className="group/lookup flex w-fit cursor-pointer items-center gap-3 pl-1">
            <input
              type="checkbox"
              className="h-5 w-5 cursor-pointer accent-blue-500"
              checked={lookup !== null}
              onChange={(event) => {
                const ticked = event.target.checked;
                onChange((current) => ({ ...current, lookup: ticked ? { ...DEFAULT_LOOKUP } : null }));
              }}
            />
            <span className="text-sm font-semibold text-slate-400 select-none group-hover/lookup:text-slate-200">
              Enable Relational Lookup
            </span>
          </label>
          {lookup !== null && (
            <div className="mt-1 flex gap-4">
              <div className="relative flex-1">
                <Database
                  size={16}
                  className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-slate-500"
                />
                <input
                  type="text"
                  className={lookupInput}
                  placeholder="Target Model (product.template)"
                  value={lookup.model}
                  onChange={(event) => {
                    const text = event.target.value;
                    onChange((current) => ({
                      ...current,
                      lookup: { ...(current.lookup ?? DEFAULT_LOOKUP), model: text },
                    }));
                  }}
                />
              </div>
              <div className="relative flex-1">
                <SlidersHorizontal
                  size={16}
                  className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-slate-500"
                />
                <input
                  type="text"
                  className={lookupInput}
                  placeholder="Target Key Field (name)"
                  value={lookup.key_field}
                  onChange={(event) => {
                    const text = event.target.value;
                    onChange((current) => ({
                      ...current,
                      lookup: { ...(current.lookup ?? DEFAULT_LOOKUP), key_field: text },
                    }));
                  }}
                />
              </div>
            </div>
          )}
        </div>
      )}
    </li>
  );
}

export function MappingScreen({
  view,
  actions,
}: {
  view: Pick<WizardView, 'headers' | 'mapping' | 'isCsv' | 'rowCount' | 'batchSize'>;
  actions: Pick<WizardActions, 'setMapping' | 'moveTo' | 'handleValidate'>;
}) {
  const { headers, mapping, isCsv, rowCount, batchSize } = view;
  const changeMember = (header: string, change: (member: FieldMapping) => FieldMapping) => {
    actions.setMapping((current) => ({ ...current, [header]: change(memberOf(current, header)) }));
  };
  return (
    <div className="flex flex-col">
      <div className="mb-6 flex items-center justify-between">
        <ScreenTitle icon={<SlidersHorizontal className="text-purple-400" />}>Field Mapping</ScreenTitle>
        <div className="text-right">
          <p className="text-sm text-slate-400">{headers.length} columns</p>
          {rowCount !== null && (
            <p className="text-xs text-slate-600">
              {formatNumber(rowCount)} rows • batch {batchSize === 'All' ? 'All' : formatNumber(batchSize)}
            </p>
          )}
        </div>
      </div>
      <ul className="custom-scrollbar max-h-[380px] space-y-4 overflow-y-auto pr-2">
        {headers.map((header, index) => (
          <ColumnCard
            // Two equal headers are two cards over one member.
            key={`${index}:${header}`}
            header={header}
            member={memberOf(mapping, header)}
            isCsv={isCsv}
            onChange={(change) => changeMember(header, change)}
          />
        ))}
      </ul>
      <div className="mt-6 flex gap-4">
        <button type="button" className={backButton} onClick={() => actions.moveTo(2)}>
          Back
        </button>
        <button type="button" className={mergeClasses(mainButton, 'flex-[2]')} onClick={actions.handleValidate}>
          Cek Data
          <ArrowRight size={20} />
        </button>
      </div>
    </div>
  );
}
