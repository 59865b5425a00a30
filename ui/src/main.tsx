import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';
import { ImportWizard } from './import-wizard';

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <ImportWizard />
  </StrictMode>,
);
