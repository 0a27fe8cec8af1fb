#!/usr/bin/python3
# Writes the benchmark's CSV as an XLSX workbook with xlsxwriter in constant-memory mode,
# every field typed as the CSV reader types it (numbers as numbers, the rest as strings).
import csv
import sys

import xlsxwriter

src, dst = sys.argv[1], sys.argv[2]
wb = xlsxwriter.Workbook(dst, {"constant_memory": True})
ws = wb.add_worksheet("Data")
with open(src, newline="") as f:
    for r, row in enumerate(csv.reader(f)):
        for c, field in enumerate(row):
            try:
                ws.write_number(r, c, float(field))
            except ValueError:
                ws.write_string(r, c, field)
wb.close()
