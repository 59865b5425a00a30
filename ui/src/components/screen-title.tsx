import type { ReactNode } from 'react';
import { mergeClasses } from '../lib/merge-classes';

export function ScreenTitle({
  icon,
  children,
  className,
}: {
  icon: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    // Focusable so that a screen without fields can take the focus on its heading.
    <h2 tabIndex={-1} className={mergeClasses('flex items-center gap-2 text-2xl font-bold outline-none', className)}>
      {icon}
      {children}
    </h2>
  );
}
