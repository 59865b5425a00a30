// The files a user would import, made fresh for each run, and what the server should get.
import { writeFile } from 'node:fs/promises';
import { fileURLToPath } from 'node:url';
import path from 'node:path';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const run = promisify(execFile);
const here = path.dirname(fileURLToPath(import.meta.url));

export const PRODUCTS = [
  { id: 11, name: 'Widget' },
  { id: 12, name: 'Gadget' },
  { id: 13, name: 'Sprocket' },
  { id: 14, name: 'Bracket' },
];

// Rows the stand-in answers with a per-row message: name -> message.
export const REJECTED = new Map([
  ['Ditolak Satu', 'Email sudah terdaftar'],
  ['Ditolak Dua', 'Nomor telepon tidak valid'],
]);

// A row whose batch the stand-in answers with a fault: the whole batch fails with one text.
export const FAULTED = {
  name: 'Pelanggan 1500',
  fault: 'Traceback (most recent call last):\n  File "/odoo/models.py", line 1204, in load\nValueError: Nilai tidak sah untuk field email',
  lastLine: 'ValueError: Nilai tidak sah untuk field email',
};

const CONTACT_ROWS = 2500;

// Row i of contacts.csv (0-based). Special rows: missing lookups the check must report, an
// empty cell it must not, a cell with a trailing blank that the check trims but the import
// does not (so it is sent unmatched), and the two rows the server rejects.
export function contact(i) {
  let name = `Pelanggan ${i + 1}`;
  if (i === 10) name = 'Ditolak Satu';
  if (i === 2100) name = 'Ditolak Dua';
  let product = PRODUCTS[i % 3].name;
  if (i === 5 || i === 1500) product = 'Gizmo';
  if (i === 2400) product = 'Doohickey';
  if (i === 7) product = '';
  if (i === 8) product = 'Widget ';
  return { Nama: name, Email: `pelanggan${i + 1}@contoh.id`, Produk: product, Catatan: `Catatan, baris ${i + 1}` };
}

export function contacts() {
  return Array.from({ length: CONTACT_ROWS }, (_, i) => contact(i));
}

// What the check lists for contacts.csv: the row number is the place in the file, the header
// being row 1.
export const CONTACT_FINDINGS = [
  [7, 'Gizmo'],
  [1502, 'Gizmo'],
  [2402, 'Doohickey'],
].map(([row, value]) =>
  `[Baris ${row}] Nilai '${value}' tidak ditemukan di database Odoo (Model 'product.product', Field 'name')`);

const quote = (s) => (/[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s);

export async function writeContactsCsv(file) {
  const lines = ['Nama,Email,Produk,Catatan'];
  for (const r of contacts()) lines.push([r.Nama, r.Email, r.Produk, r.Catatan].map(quote).join(','));
  await writeFile(file, `${lines.join('\r\n')}\r\n`);
}

// The value the import sends for a product cell: the id of the exact key text, else empty.
// The id the program sends for a cell: blanks around it do not count, as in the check.
export function productId(text) {
  const found = PRODUCTS.find((p) => p.name === text.trim());
  return found ? String(found.id) : '';
}

// The sheets of stock.xlsx, in workbook order.
export const SHEETS = [
  {
    name: 'Januari',
    rows: [['Kode', 'Nama', 'Qty'], ...Array.from({ length: 5 }, (_, i) => [`J-${i + 1}`, `Barang ${i + 1}`, i + 1])],
  },
  {
    name: 'Februari',
    rows: [
      ['SKU', 'Deskripsi', 'Harga', 'Stok'],
      ...Array.from({ length: 12 }, (_, i) => [`F-${100 + i}`, `Deskripsi ${i + 1}`, 15000 + i * 250, i % 2 === 0]),
    ],
  },
  { name: 'Maret', rows: [['A', 'B'], ['x', 1.5], ['y', 2.5], ['z', 3.5]] },
];

export async function writeWorkbook(file, python = '/usr/bin/python3') {
  const child = run(python, [path.join(here, '..', 'make_workbook.py')]);
  child.child.stdin.end(JSON.stringify({ path: file, sheets: SHEETS }));
  await child;
}

// The debug form of a row in the program's batch messages: ["a", "b"].
export function debugRow(values) {
  return `[${values.map((v) => `"${v.replace(/[\\"]/g, (c) => `\\${c}`)}"`).join(', ')}]`;
}
