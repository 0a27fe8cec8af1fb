// Reads back what write_columnar wrote, with readers we did not write.
// Usage: node check.mjs parquet|arrow <write_columnar program> <out dir>
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync, rmSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

const [mode, program, dir] = process.argv.slice(2);
const { parquetMetadata, parquetReadObjects } = await import('hyparquet');
const { RecordBatchFileReader } = await import('apache-arrow');

rmSync(dir, { recursive: true, force: true });
const answers = JSON.parse(execFileSync(program, [dir], { encoding: 'utf8' }));

const ext = mode === 'parquet' ? '.parquet' : '.arrow';
// Pipeline outputs of this reader's formats.
const pipelineFormats = mode === 'parquet' ? ['parquet'] : ['feather', 'arrow', 'Arrow'];
const batchFormat = mode === 'parquet' ? 'parquet' : 'feather';

function parquetType(el) {
  const logical = el.logical_type?.type;
  if (el.type === 'INT32' && logical === 'NULL') return 'null';
  if (el.type === 'BYTE_ARRAY' && logical === 'STRING' && el.converted_type === 'UTF8') return 'utf8';
  return { INT64: 'int64', DOUBLE: 'float64', BOOLEAN: 'boolean' }[el.type] ?? `unexpected ${el.type}`;
}

function arrowType(type) {
  return { Int64: 'int64', Float64: 'float64', Utf8: 'utf8', Bool: 'boolean', Null: 'null' }[String(type)] ??
    `unexpected ${type}`;
}

// { fields: [[name, type]], rows: [[values]] } in file order.
async function read(path) {
  const bytes = readFileSync(path);
  const buf = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
  if (mode === 'parquet') {
    assert.equal(bytes.subarray(0, 4).toString('latin1'), 'PAR1');
    const meta = parquetMetadata(buf);
    const leaves = meta.schema.slice(1);
    for (const el of leaves) assert.equal(el.repetition_type, 'OPTIONAL', el.name);
    const fields = leaves.map((el) => [el.name, parquetType(el)]);
    const objects = await parquetReadObjects({ file: buf });
    const rows = objects.map((o) => fields.map(([name]) => o[name] ?? null));
    return { fields, rows };
  }
  assert.equal(bytes.subarray(0, 6).toString('latin1'), 'ARROW1');
  assert.equal(bytes.subarray(bytes.length - 6).toString('latin1'), 'ARROW1');
  const reader = RecordBatchFileReader.from(bytes);
  reader.open();
  const fields = reader.schema.fields.map((f) => {
    assert.equal(f.nullable, true, f.name);
    return [f.name, arrowType(f.type)];
  });
  const batches = [...reader];
  assert.equal(batches.length, 1, 'one record batch');
  const batch = batches[0];
  const rows = [];
  for (let r = 0; r < batch.numRows; ++r) {
    rows.push(fields.map((_, i) => batch.getChildAt(i).get(r) ?? null));
  }
  return { fields, rows };
}

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

test('types, nulls, texts and the 64-bit integer limits', async () => {
  assert.equal(answers.typed, 'ok');
  const t = await read(join(dir, 'typed' + ext));
  assert.deepEqual(t.fields, [
    ['col0', 'int64'], ['col1', 'float64'], ['col2', 'utf8'], ['col3', 'boolean'], ['col4', 'null'],
    ['col5', 'utf8'],
  ]);
  assert.deepEqual(t.rows, [
    [INT64_MIN, 1, '', true, null, null],
    [INT64_MAX, 2.5, 'Grüße, 東京 €', false, null, null],
    [null, null, null, null, null, null],
    [-7n, -0.125, 'plain', true, null, 'last'],
    [0n, null, null, null, null, null],
  ]);
});

test('values across many pages', async () => {
  assert.equal(answers.paged, 'ok');
  const t = await read(join(dir, 'paged' + ext));
  assert.deepEqual(t.fields.map(([, type]) => type), ['int64', 'utf8', 'boolean', 'float64']);
  assert.equal(t.rows.length, 40000);
  t.rows.forEach((row, i) => {
    assert.deepEqual(row, [
      BigInt(i), String.fromCharCode(97 + (i % 26)).repeat(80), i % 3 === 0 ? null : i % 2 === 0,
      i % 7 === 0 ? null : i / 4,
    ], `row ${i}`);
  });
});

test('a table with no rows or no columns writes nothing', () => {
  for (const name of ['no_rows', 'no_columns']) {
    assert.equal(answers[name], 'ok');
    assert.equal(existsSync(join(dir, name + ext)), false, name);
  }
});

test('a number under a text field fails decoding', () => {
  assert.equal(answers.decode_error, 'Cannot decode row 2: col0 is a text column and the number 5 is not text');
  assert.equal(existsSync(join(dir, 'decode_error.parquet')), false);
});

test('multi-sheet: sheets merge into one table of text columns, short rows padded with ""', async () => {
  for (const format of pipelineFormats) {
    assert.equal(answers['sheets_' + format], 'ok', format);
    const t = await read(join(dir, `sheets_${format}.out`));
    assert.deepEqual(t.fields, [['col0', 'utf8'], ['col1', 'utf8'], ['col2', 'utf8']], format);
    assert.deepEqual(t.rows, [
      ['a', 'b', 'c'], ['d', 'e', ''], ['f', '', 'h'], ['name', '', ''], ['Zoë', '', ''],
    ], format);
  }
});

test('multi-sheet: eleven columns in key order', async () => {
  const format = mode === 'parquet' ? 'parquet' : 'feather';
  assert.equal(answers['wide_' + format], 'ok');
  const t = await read(join(dir, `wide_${format}.out`));
  const order = [0, 1, 10, 2, 3, 4, 5, 6, 7, 8, 9];
  assert.deepEqual(t.fields.map(([name]) => name), order.map((c) => `col${c}`));
  assert.deepEqual(t.rows[2], order.map((c) => `r2c${c}`));
});

test('multi-sheet: no kept rows creates no file', () => {
  const format = mode === 'parquet' ? 'parquet' : 'feather';
  assert.equal(answers['sheets_none_' + format], 'ok');
  assert.equal(existsSync(join(dir, `sheets_none_${format}.out`)), false);
});

test('batch: typed CSV fields, a shorter second source gives nulls', async () => {
  assert.equal(answers['batch_csv_' + batchFormat], 'ok');
  const t = await read(join(dir, `batch_csv_${batchFormat}.out`));
  assert.deepEqual(t.fields, [['col0', 'int64'], ['col1', 'float64'], ['col2', 'utf8']]);
  assert.deepEqual(t.rows, [
    [1n, 2.5, 'ann'], [INT64_MIN, 3, ''], [INT64_MAX, 4.25, 'bo'], [7n, 8, null],
  ]);
});

test('batch: a kept header row makes the numbers fail, and no file is left', () => {
  assert.equal(answers['batch_csv_header_' + batchFormat],
    'Cannot decode row 2: col0 is a text column and the number 1 is not text');
  assert.equal(existsSync(join(dir, `batch_csv_header_${batchFormat}.out`)), false);
});

test('batch: workbook numbers are floats, empty cells a null column', async () => {
  assert.equal(answers['batch_xlsx_' + batchFormat], 'ok');
  const t = await read(join(dir, `batch_xlsx_${batchFormat}.out`));
  assert.deepEqual(t.fields, [['col0', 'float64'], ['col1', 'null'], ['col2', 'utf8']]);
  assert.deepEqual(t.rows, [[5, null, 'x'], [10, null, 'x'], [15, null, 'x']]);
});

test('batch: sources without rows leave an empty file', () => {
  assert.equal(answers['batch_empty_' + batchFormat], 'ok');
  assert.equal(statSync(join(dir, `batch_empty_${batchFormat}.out`)).size, 0);
});
