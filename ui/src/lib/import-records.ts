// The records the page exchanges with the native commands, in their JSON form.

export interface OdooConfig {
  url: string;
  db: string;
  username: string;
  password: string;
}

export interface LookupConfig {
  model: string;
  key_field: string;
}

export interface FieldMapping {
  odoo_field: string;
  lookup: LookupConfig | null;
}

/** Column header to the field that receives it; every header of the sheet has a member. */
export type Mapping = Record<string, FieldMapping>;

export interface ImportProgress {
  progress: number;
  message: string;
  current: number;
  total: number;
  errors: string[];
}

export interface ValidationResult {
  total_rows: number;
  errors: string[];
}
