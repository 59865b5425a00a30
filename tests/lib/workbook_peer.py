#!/usr/bin/python3
"""Writes workbooks with openpyxl and reads them back with openpyxl, as the independent
peer of the import's workbook texts.

    workbook_peer.py DIR

Writes DIR/dates-1900.xlsx and DIR/dates-1904.xlsx, one sheet "Data" each, a header row
("case", "value") and one row a case, and prints one JSON object on standard output:
{"workbooks": [{"path": ..., "cases": {case: text}}]}, the text being what openpyxl reads
in the value cell, written as the server should receive it:
- a date format: the date openpyxl converts the serial to, %Y-%m-%d, with the time
  (%H:%M:%S) when its own classification says the format shows one;
- a time-of-day or a duration format: the serial, which openpyxl converts back from its
  own reading (openpyxl.utils.datetime.to_excel);
- a number: whole numbers without a fraction, other numbers by Python's repr;
- a boolean true/false, a text as it is.
A date cell that openpyxl reads as a time of day gives "time HH:MM:SS"; one it refuses
gives its error text.
"""
import datetime as dt
import json
import os
import sys
import warnings

import openpyxl
from openpyxl.styles.numbers import is_datetime, is_timedelta_format
from openpyxl.utils.datetime import CALENDAR_MAC_1904, time_to_days, timedelta_to_days, to_excel

# (case, value, number format or None). Values of datetime types are converted by openpyxl
# when it writes them, by the workbook's own epoch; floats are written as the serial given.
COMMON = [
    ("date 2024-01-01", dt.date(2024, 1, 1), "yyyy-mm-dd"),
    ("date leap day 2024", dt.date(2024, 2, 29), "d/m/yyyy"),
    ("date 1999-12-31 built-in 14", dt.date(1999, 12, 31), "mm-dd-yy"),
    ("date 2000-02-29 with month names", dt.date(2000, 2, 29), "dd mmm yyyy"),
    ("date 9999-12-31", dt.date(9999, 12, 31), "yyyy-mm-dd"),
    ("date with a quoted text", dt.date(2038, 1, 19), 'yyyy"-"mm"-"dd'),
    ("date of a date-time", dt.datetime(2024, 1, 1, 18, 30), "dd/mm/yyyy"),
    ("date-time noon", dt.datetime(2024, 1, 1, 12, 0), "yyyy-mm-dd h:mm:ss"),
    ("date-time last second of a leap day", dt.datetime(2024, 2, 29, 23, 59, 59), "yyyy-mm-dd hh:mm:ss"),
    ("date-time built-in 22", dt.datetime(2038, 1, 19, 3, 14, 7), "m/d/yy h:mm"),
    ("date-time with AM/PM", dt.datetime(2010, 6, 15, 16, 45, 30), "dd/mm/yyyy hh:mm AM/PM"),
    ("date-time in a locale", dt.datetime(1980, 7, 4, 9, 5, 1), "[$-409]mmmm d, yyyy h:mm AM/PM"),
    ("date-time last second", dt.datetime(9999, 12, 31, 23, 59, 59), "yyyy-mm-dd hh:mm:ss"),
    ("raw serial under a date format", 45292.5, "yyyy-mm-dd"),
    ("raw serial under a date-time format", 45292.25, "yyyy-mm-dd hh:mm"),
    ("time of day", dt.time(6, 0), "h:mm"),
    ("time of day with seconds and AM/PM", dt.time(18, 0), "h:mm:ss AM/PM"),
    ("time minutes and seconds", dt.time(0, 45, 0), "mm:ss"),
    ("time of a date-time serial", 45292.75, "h:mm"),
    ("duration", dt.timedelta(hours=36), "[h]:mm:ss"),
    ("whole number", 5, None),
    ("whole float", 5.0, None),
    ("negative whole number", -3, None),
    ("zero", 0, None),
    ("phone number", 32470000007, None),
    ("ten to the 16th", 10 ** 16, None),
    ("ten to the 16th as a float", 1e16, None),
    ("decimal", 2.5, None),
    ("tenth", 0.1, None),
    ("negative decimal", -1234.5678, None),
    ("thousandth", 0.001, None),
    ("whole number with decimals shown", 7, "0.00"),
    ("decimal with thousands", 1234567.25, "#,##0.00"),
    ("percentage", 0.25, "0%"),
    ("number with a quoted d", 12, '0 "days"'),
    ("scientific", 1500, "0.00E+00"),
    ("text", "Widget", None),
    ("text of digits", "007", None),
    ("boolean", True, None),
]
SYSTEM_1900 = [
    ("date 1900-01-01", dt.date(1900, 1, 1), "yyyy-mm-dd"),
    ("date 1900-02-28", dt.date(1900, 2, 28), "yyyy-mm-dd"),
    ("date 1900-03-01", dt.date(1900, 3, 1), "yyyy-mm-dd"),
    ("date-time before the leap day", dt.datetime(1900, 1, 1, 6, 30), "yyyy-mm-dd hh:mm:ss"),
    ("date-time after the leap day", dt.datetime(1900, 3, 1, 0, 0, 1), "yyyy-mm-dd hh:mm:ss"),
    ("serial 60 under a date format", 60, "yyyy-mm-dd"),
    ("serial past 9999 under a date format", 2958466, "yyyy-mm-dd"),
    ("serial a hair before midnight under a date format", 45292.9999999, "yyyy-mm-dd"),
    ("serial a hair before midnight under a date-time format", 45292.9999999, "yyyy-mm-dd hh:mm:ss"),
]
SYSTEM_1904 = [
    ("date 1904-01-02", dt.date(1904, 1, 2), "yyyy-mm-dd"),
    ("date 1904-02-29", dt.date(1904, 2, 29), "yyyy-mm-dd"),
    ("date 1903-12-31", dt.date(1903, 12, 31), "yyyy-mm-dd"),
    ("date-time 1904-03-01", dt.datetime(1904, 3, 1, 13, 0), "yyyy-mm-dd hh:mm:ss"),
    ("serial 60 under a date format", 60, "yyyy-mm-dd"),
    ("serial 0 under a date format", 0, "yyyy-mm-dd"),
]


def number_text(number):
    if isinstance(number, int):
        return str(number)
    if number.is_integer():
        return str(int(number))
    return repr(number)


def serial_of(value, epoch):
    if isinstance(value, dt.timedelta):
        return timedelta_to_days(value)
    if isinstance(value, dt.time):
        return time_to_days(value)
    return to_excel(value, epoch)


def text_of(cell, epoch):
    value = cell.value
    if value is None:
        return ""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, str):
        return value
    if not cell.is_date:
        return number_text(value)
    shows = "duration" if is_timedelta_format(cell.number_format) else is_datetime(cell.number_format)
    if shows in ("date", "datetime"):
        if isinstance(value, dt.time):
            return "time " + value.strftime("%H:%M:%S")
        return value.strftime("%Y-%m-%d %H:%M:%S" if shows == "datetime" else "%Y-%m-%d")
    return number_text(serial_of(value, epoch))


def write_and_read(path, date1904, cases):
    book = openpyxl.Workbook()
    if date1904:
        book.epoch = CALENDAR_MAC_1904
    sheet = book.active
    sheet.title = "Data"
    sheet.append(["case", "value"])
    for name, value, number_format in cases:
        sheet.append([name, value])
        if number_format is not None:
            sheet.cell(row=sheet.max_row, column=2).number_format = number_format
    book.save(path)

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a serial past 9999 is refused with a warning
        read = openpyxl.load_workbook(path)
    epoch = read.epoch
    texts = {}
    for name_cell, value_cell in read["Data"].iter_rows(min_row=2, max_col=2):
        texts[name_cell.value] = text_of(value_cell, epoch)
    return texts


def main():
    directory = sys.argv[1]
    workbooks = []
    for date1904, extra in ((False, SYSTEM_1900), (True, SYSTEM_1904)):
        path = os.path.join(directory, "dates-1904.xlsx" if date1904 else "dates-1900.xlsx")
        workbooks.append({"path": path, "cases": write_and_read(path, date1904, COMMON + extra)})
    json.dump({"workbooks": workbooks}, sys.stdout)


if __name__ == "__main__":
    main()
