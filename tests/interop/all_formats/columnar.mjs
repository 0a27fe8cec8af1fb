// Reads Parquet and Arrow IPC files with readers we did not write.
// Usage: node columnar.mjs FILE... ; prints {file: {rows, first, last} | {error}} as JSON.
import { readFileSync } from 'node:fs';

const { parquetMetadata, parquetReadObjects } = await import('hyparquet');
const { RecordBatchFileReader } = await import('apache-arrow');

const text = (v) => (v === null || v === undefined ? null : String(v));
const result = {};
for (const path of process.argv.slice(2)) {
  try {
    const bytes = readFileSync(path);
    let rows;
    if (path.endsWith('.parquet')) {
      const buf = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      const names = parquetMetadata(buf).schema.slice(1).map((el) => el.name);
      const objects = await parquetReadObjects({ file: buf });
      rows = objects.map((o) => names.map((n) => text(o[n])));
    } else {
      const reader = RecordBatchFileReader.from(bytes);
      reader.open();
      const names = reader.schema.fields.map((f) => f.name);
      rows = [];
      for (const batch of reader) {
        for (let r = 0; r < batch.numRows; ++r) rows.push(names.map((_, i) => text(batch.getChildAt(i).get(r))));
      }
      // Columns in numeric order, as the cells stood in the row.
      const order = names.map((n, i) => [Number(n.slice(3)), i]).sort((a, b) => a[0] - b[0]).map((p) => p[1]);
      rows = rows.map((row) => order.map((i) => row[i]));
    }
    if (path.endsWith('.parquet')) {
      const meta = parquetMetadata(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
      const names = meta.schema.slice(1).map((el) => el.name);
      const order = names.map((n, i) => [Number(n.slice(3)), i]).sort((a, b) => a[0] - b[0]).map((p) => p[1]);
      rows = rows.map((row) => order.map((i) => row[i]));
    }
    result[path] = { rows };
  } catch (e) {
    result[path] = { error: String(e && e.message ? e.message : e) };
  }
}
process.stdout.write(JSON.stringify(result));
