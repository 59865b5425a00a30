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
    <h2 className={mergeClasses('flex items-center gap-2 text-2xl font-bold', className)}>
      {icon}
      {children}
    </h2>
  );
}
