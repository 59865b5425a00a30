const indonesian = new Intl.NumberFormat('id-ID');

/** Digit grouping as Indonesian readers expect it: 1000 shows as "1.000". */
export function formatNumber(value: number): string {
  return indonesian.format(value);
}
