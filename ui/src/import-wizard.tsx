import { useEffect, useRef, type ReactNode } from 'react';
import { AnimatePresence, LazyMotion, domAnimation, type Transition } from 'motion/react';
import * as m from 'motion/react-m';
import { TitleBar } from './components/title-bar';
import { StepIndicator } from './components/step-indicator';
import { ConnectScreen } from './screens/connect-screen';
import { SourceScreen } from './screens/source-screen';
import { MappingScreen } from './screens/mapping-screen';
import { ReviewScreen } from './screens/review-screen';
import { ImportScreen } from './screens/import-screen';
import { useImportWizard } from './use-import-wizard';

// Connect, Source, Mapping and Review slide in from the right and out to the left, whatever
// the direction of travel; Import grows in and, having no exit, goes at once.
const SCREEN_TRANSITION: Transition = {
  x: { type: 'spring', stiffness: 500, damping: 25, restSpeed: 10 },
  scale: { type: 'spring', stiffness: 550, damping: 30, restSpeed: 10 },
  opacity: { duration: 0.3, ease: [0.25, 0.1, 0.35, 1] },
};
const SLIDE = {
  initial: { opacity: 0, x: 20 },
  animate: { opacity: 1, x: 0 },
  exit: { opacity: 0, x: -20 },
  transition: SCREEN_TRANSITION,
};
const GROW = {
  initial: { opacity: 0, scale: 0.95 },
  animate: { opacity: 1, scale: 1 },
  transition: SCREEN_TRANSITION,
};

const SCROLLBAR_STYLE = `
.custom-scrollbar::-webkit-scrollbar { width: 4px; }
.custom-scrollbar::-webkit-scrollbar-track { background: transparent; }
.custom-scrollbar::-webkit-scrollbar-thumb { background: #334155; border-radius: 10px; }
`;

/**
 * One screen in the panel. When it arrives it takes the focus, on its first field or else its
 * heading: the control that had it went with the screen before, and the next Tab would
 * otherwise start again at the window buttons.
 */
function Screen({ motion, children }: { motion: typeof SLIDE | typeof GROW; children: ReactNode }) {
  const frame = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const screen = frame.current;
    const target =
      screen?.querySelector<HTMLElement>('input:not([type="checkbox"])') ??
      screen?.querySelector<HTMLElement>('h2, h3');
    target?.focus({ preventScroll: true });
  }, []);
  return (
    <m.div ref={frame} {...motion}>
      {children}
    </m.div>
  );
}

/** The whole page. Its state has one owner, the wizard hook; each screen takes its slice. */
export function ImportWizard() {
  const { view, actions } = useImportWizard();

  const screen = () => {
    switch (view.step) {
      case 1:
        return (
          <Screen key="connect" motion={SLIDE}>
            <ConnectScreen view={view} actions={actions} />
          </Screen>
        );
      case 2:
        return (
          <Screen key="source" motion={SLIDE}>
            <SourceScreen view={view} actions={actions} />
          </Screen>
        );
      case 3:
        return (
          <Screen key="mapping" motion={SLIDE}>
            <MappingScreen view={view} actions={actions} />
          </Screen>
        );
      case 4:
        return (
          <Screen key="review" motion={SLIDE}>
            <ReviewScreen view={view} actions={actions} />
          </Screen>
        );
      case 5:
        return (
          <Screen key="import" motion={GROW}>
            <ImportScreen view={view} actions={actions} />
          </Screen>
        );
    }
  };

  return (
    <LazyMotion features={domAnimation} strict>
      <div className="flex h-screen w-screen flex-col overflow-hidden bg-[#020617] text-slate-50">
        <TitleBar />
        <main className="custom-scrollbar flex flex-1 items-start justify-center overflow-y-auto p-4 md:p-8">
          <div className="mx-auto w-full max-w-[860px]">
            <div className="mb-10 text-center">
              <h1 className="gradient-text mb-2 text-4xl font-extrabold">Quorvane</h1>
              <p className="text-slate-400">High-speed streaming data migrator for Odoo</p>
            </div>
            <StepIndicator step={view.step} />
            <section className="glass w-full overflow-hidden rounded-3xl p-8 shadow-xl">
              <AnimatePresence mode="wait">{screen()}</AnimatePresence>
            </section>
          </div>
        </main>
        <style>{SCROLLBAR_STYLE}</style>
      </div>
    </LazyMotion>
  );
}
