import { ChevronRight, Database, LoaderCircle } from 'lucide-react';
import { ErrorBanner } from '../components/error-banner';
import { ScreenTitle } from '../components/screen-title';
import { fieldLabel, mainButton, screenBody, textInput } from '../components/looks';
import { mergeClasses } from '../lib/merge-classes';
import type { OdooConfig } from '../lib/import-records';
import type { WizardActions, WizardView } from '../use-import-wizard';

interface ConnectField {
  key: keyof OdooConfig;
  label: string;
  placeholder: string;
  wide: boolean;
  type?: 'password';
}

const FIELDS: ConnectField[] = [
  { key: 'url', label: 'Server URL', placeholder: 'https://erp.perusahaan.example', wide: true },
  { key: 'db', label: 'Database', placeholder: 'db_name', wide: false },
  { key: 'username', label: 'Username', placeholder: 'admin', wide: false },
  {
    key: 'password',
    label: 'Password / API Key',
    placeholder: '••••••••',
    wide: true,
    type: 'password',
  },
];

export function ConnectScreen({
  view,
  actions,
}: {
  view: Pick<WizardView, 'config' | 'connecting' | 'errorText'>;
  actions: Pick<WizardActions, 'setConfig' | 'handleConnect'>;
}) {
  const { config, connecting, errorText } = view;
  return (
    <div className={screenBody}>
      <ScreenTitle icon={<Database className="text-blue-400" />}>Odoo Connection</ScreenTitle>
      <div className="grid grid-cols-2 gap-4">
        {FIELDS.map((field) => (
          <div key={field.key} className={mergeClasses(field.wide && 'col-span-2')}>
            <label htmlFor={`connect-${field.key}`} className={fieldLabel}>
              {field.label}
            </label>
            <input
              id={`connect-${field.key}`}
              type={field.type ?? 'text'}
              className={textInput}
              placeholder={field.placeholder}
              value={config[field.key]}
              onChange={(event) => {
                const text = event.target.value;
                actions.setConfig((current) => ({ ...current, [field.key]: text }));
              }}
            />
          </div>
        ))}
      </div>
      {errorText !== null && <ErrorBanner text={errorText} />}
      <button
        type="button"
        className={mergeClasses(mainButton, 'w-full')}
        disabled={connecting}
        onClick={actions.handleConnect}
      >
        {connecting ? (
          <LoaderCircle className="animate-spin" />
        ) : (
          <>
            Connect to Server
            <ChevronRight />
          </>
        )}
      </button>
    </div>
  );
}
