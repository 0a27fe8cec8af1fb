/** One entry of the format grid. */
export interface ExportFormat {
  /** The identifier sent to the native side. */
  id: string;
  name: string;
  /** With its dot; the output file gets it. */
  ext: string;
  /** File name of the picture among the page's assets. */
  icon: string;
}

export const EXPORT_FORMATS: readonly ExportFormat[] = [
  { id: "pdf", name: "PDF Document", ext: ".pdf", icon: "pdf.svg" },
  { id: "xlsx", name: "Excel Workbook", ext: ".xlsx", icon: "xlsx.svg" },
  { id: "xls", name: "Excel 97-2003", ext: ".xls", icon: "xls.svg" },
  { id: "csv", name: "Comma Delimited", ext: ".csv", icon: "csv.svg" },
  { id: "xml", name: "XML Data", ext: ".xml", icon: "xml.svg" },
  { id: "dbf", name: "dBase File", ext: ".dbf", icon: "dbf.svg" },
  { id: "md", name: "Markdown", ext: ".md", icon: "readme.svg" },
  { id: "rtf", name: "Rich Text Format", ext: ".rtf", icon: "rtf.svg" },
  { id: "feather", name: "Feather Format", ext: ".feather", icon: "feather.svg" },
  { id: "parquet", name: "Apache Parquet", ext: ".parquet", icon: "parquet.svg" },
  { id: "txt", name: "Tab Delimited", ext: ".txt", icon: "txt.svg" },
  { id: "html", name: "HTML Web Page", ext: ".html", icon: "html.svg" },
  { id: "json", name: "JSON Format", ext: ".json", icon: "json.svg" },
  { id: "ods", name: "OpenDocument Spreadsheet", ext: ".ods", icon: "ods.svg" },
  { id: "sql", name: "SQL Format", ext: ".sql", icon: "sql.svg" },
  { id: "vcard", name: "vcard Format", ext: ".vcf", icon: "vcf.svg" },
];

/** The output extension of a format identifier; an unknown one gets "." and itself. */
export function formatExtension(format: string): string {
  return EXPORT_FORMATS.find((f) => f.id === format)?.ext ?? `.${format}`;
}
