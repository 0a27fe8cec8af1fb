#!/usr/bin/python3
# Writes the benchmark's CSV as an XLSX workbook with xlsxwriter: shared strings (the
# default mode), the two date columns as dates with a date format, numbers as numbers.
import csv
import datetime
import sys

import xlsxwriter

src, dst = sys.argv[1], sys.argv[2]
wb = xlsxwriter.Workbook(dst)
ws = wb.add_worksheet("Ledger")
day = wb.add_format({"num_format": "yyyy-mm-dd"})
stamp = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
numeric = {0, 5, 6, 7, 8}
with open(src, newline="", encoding="utf-8") as f:
    for r, row in enumerate(csv.reader(f)):
        for c, field in enumerate(row):
            if r > 0 and c == 4:
                ws.write_datetime(r, c, datetime.datetime.strptime(field, "%Y-%m-%d"), day)
            elif r > 0 and c == 10:
                ws.write_datetime(r, c, datetime.datetime.strptime(field, "%Y-%m-%dT%H:%M:%SZ"), stamp)
            elif r > 0 and c in numeric:
                ws.write_number(r, c, float(field))
            else:
                ws.write_string(r, c, field)
wb.close()
