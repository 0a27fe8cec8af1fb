// Which formula cells read which cells, so that a change recomputes only what depends on it.

/** A block of cells of one formula sheet, 0-based, both ends included. */
export interface CellBlock {
  sheet: number;
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/** A cell that reads: its key and its place. */
export interface Reader<Cell> {
  key: number;
  cell: Cell;
}

interface Entry<Cell> extends CellBlock {
  reader: Reader<Cell>;
}

// Blocks are filed per sheet by column and band of rows, so a lookup scans one band only.
const BAND = 16;
const BANDS_PER_COLUMN = 2 ** 22;

export class DependencyIndex<Cell> {
  private readonly entriesOf = new Map<number, Entry<Cell>[]>();
  private readonly buckets = new Map<number, Map<number, Set<Entry<Cell>>>>();

  /** Files what a reader read; a reader's earlier record must be forgotten first. */
  record(reader: Reader<Cell>, blocks: readonly CellBlock[]): void {
    const entries: Entry<Cell>[] = [];
    for (const block of blocks) {
      const entry: Entry<Cell> = {
        sheet: block.sheet,
        top: block.top,
        bottom: block.bottom,
        left: block.left,
        right: block.right,
        reader,
      };
      let buckets = this.buckets.get(block.sheet);
      if (!buckets) this.buckets.set(block.sheet, (buckets = new Map()));
      const sheetBuckets = buckets;
      eachBucket(entry, (key) => {
        let bucket = sheetBuckets.get(key);
        if (!bucket) sheetBuckets.set(key, (bucket = new Set()));
        bucket.add(entry);
      });
      entries.push(entry);
    }
    this.entriesOf.set(reader.key, entries);
  }

  forget(readerKey: number): void {
    const entries = this.entriesOf.get(readerKey);
    if (!entries) return;
    this.entriesOf.delete(readerKey);
    for (const entry of entries) {
      const buckets = this.buckets.get(entry.sheet);
      eachBucket(entry, (key) => buckets?.get(key)?.delete(entry));
    }
  }

  /** The readers whose recorded reads include the cell. */
  readersOf(sheet: number, row: number, col: number): Reader<Cell>[] {
    const bucket = this.buckets.get(sheet)?.get(col * BANDS_PER_COLUMN + Math.floor(row / BAND));
    if (!bucket) return [];
    const readers: Reader<Cell>[] = [];
    for (const entry of bucket) {
      if (row >= entry.top && row <= entry.bottom && col >= entry.left && col <= entry.right) readers.push(entry.reader);
    }
    return readers;
  }

  clear(): void {
    this.entriesOf.clear();
    this.buckets.clear();
  }
}

function eachBucket(block: CellBlock, visit: (key: number) => void): void {
  const first = Math.floor(block.top / BAND);
  const last = Math.floor(block.bottom / BAND);
  for (let col = block.left; col <= block.right; col++) {
    for (let band = first; band <= last; band++) visit(col * BANDS_PER_COLUMN + band);
  }
}
