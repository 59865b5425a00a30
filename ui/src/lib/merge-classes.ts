import { clsx, type ClassValue } from 'clsx';
import { twMerge } from 'tailwind-merge';

/** Joins conditional class names; of two utilities that set the same property, the later wins. */
export function mergeClasses(...classes: ClassValue[]): string {
  return twMerge(clsx(classes));
}
