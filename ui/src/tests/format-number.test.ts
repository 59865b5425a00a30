import { describe, expect, it } from 'vitest';
import { formatNumber } from '../lib/format-number';

describe('formatNumber', () => {
  it.each([
    [0, '0'],
    [500, '500'],
    [999, '999'],
    [1000, '1.000'],
    [12345, '12.345'],
    [1000000, '1.000.000'],
    [1234567, '1.234.567'],
    [1.5, '1,5'],
    [1234.5678, '1.234,568'],
  ])('%s shows as %s', (value, text) => {
    expect(formatNumber(value)).toBe(text);
  });
});
