#!/usr/bin/env python3
"""The program against a stock Odoo 18.0 server.

Each scenario runs commands through the command runner, as the window would, and then
reads back with Python's own xmlrpc.client what the server stored: the server, not what
the program printed, is the judge. Records are named with a tag of this run, so a
database kept from an earlier run does not disturb the checks.

    odoo_real_test.py --runner build/command-runner --url http://127.0.0.1:PORT --db NAME
"""

import argparse
import csv
import datetime
import json
import os
import random
import subprocess
import sys
import tempfile
import time
import unittest
import xmlrpc.client

ARGS = None
ADMIN = ("admin", "admin")


class Odoo:
    """A plain XML-RPC client of the server, for setting up and reading back."""

    def __init__(self, url, db, login="admin", password="admin"):
        self.url, self.db, self.password = url, db, password
        common = xmlrpc.client.ServerProxy(url + "/xmlrpc/2/common")
        self.uid = common.authenticate(db, login, password, {})
        self.object = xmlrpc.client.ServerProxy(url + "/xmlrpc/2/object", allow_none=True)

    def call(self, model, method, *args, **kwargs):
        return self.object.execute_kw(self.db, self.uid, self.password, model, method, list(args), kwargs)

    def read(self, model, domain, fields):
        return self.call(model, "search_read", domain, fields=fields, context={"active_test": False})


def runner(command, args):
    """Runs one command; gives (events, "resolve" or "reject", answer)."""
    done = subprocess.run([ARGS.runner, command], input=json.dumps(args).encode(), capture_output=True, timeout=300)
    if done.returncode != 0:
        raise AssertionError(f"command-runner {command} exited {done.returncode}: {done.stderr.decode()[-2000:]}")
    events, outcome, answer = [], None, None
    for line in done.stdout.decode().splitlines():
        if line.startswith("event import-progress "):
            events.append(json.loads(line[len("event import-progress "):]))
        elif line.startswith("resolve ") or line.startswith("reject "):
            outcome, _, text = line.partition(" ")
            answer = json.loads(text)
    if outcome is None:
        raise AssertionError(f"no answer from {command}: {done.stdout.decode()[-2000:]}")
    return events, outcome, answer


def config(login="admin", password="admin", db=None, url=None):
    return {"url": url or ARGS.url, "db": db or ARGS.db, "username": login, "password": password}


def write_csv(directory, name, rows):
    path = os.path.join(directory, name)
    with open(path, "w", newline="", encoding="utf-8") as f:
        csv.writer(f).writerows(rows)
    return path


def lookup(model, key_field):
    return {"model": model, "key_field": key_field}


class RealServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.odoo = Odoo(ARGS.url, ARGS.db)
        cls.tag = "qv%x" % int(time.time() * 1000)
        cls.dir = tempfile.mkdtemp(prefix="odoo-real-")
        countries = cls.odoo.read("res.country", [], ["id", "name"])
        cls.country = {c["name"]: c["id"] for c in countries}

    def run_import(self, path, mapping, batch, login=ADMIN, sheet=None, model="res.partner"):
        args = {"odooConfig": config(*login), "filePath": path, "sheetName": sheet, "model": model,
                "mapping": mapping, "batchSize": batch}
        return runner("start_import", args)

    def validate(self, path, mapping, sheet=None, model="res.partner"):
        args = {"odooConfig": config(), "filePath": path, "sheetName": sheet, "model": model, "mapping": mapping}
        events, outcome, answer = runner("validate_import", args)
        self.assertEqual(outcome, "resolve", answer)
        return answer

    def partners(self, name_part, fields):
        return self.odoo.read("res.partner", [["name", "ilike", name_part]], ["name"] + fields)

    # --------------------------------------------------------------------------------
    def test_log_in(self):
        cases = [
            ("right password", config(), "resolve", self.odoo.uid),
            ("wrong password", config(password="not-the-password"), "reject",
             "Akses Ditolak: Cek Username dan Password Anda."),
            ("wrong database", config(db=ARGS.db + "_missing"), "reject",
             "Database yang Anda isi tidak ditemukan (does not exist)."),
            ("dead port", config(url="http://127.0.0.1:9"), "reject", "Failed to send HTTP request"),
        ]
        for name, cfg, outcome, answer in cases:
            with self.subTest(name):
                self.assertEqual(runner("authenticate", {"config": cfg})[1:], (outcome, answer))

    # --------------------------------------------------------------------------------
    def test_csv_partners_with_country_and_tag_lookups(self):
        tags = [f"Pelanggan ✓ {self.tag}", f"Grosir {self.tag}", f"Ünïcødé 标签 {self.tag}"]
        tag_ids = {name: self.odoo.call("res.partner.category", "create", {"name": name}) for name in tags}
        # Cells as users type them: padded, empty, in other scripts.
        countries = ["Belgium", "France", "Belgium ", " Indonesia", "", "Japan"]
        rows = [["Name", "Email", "Country", "Tag"]]
        expected = {}
        for i in range(3000):
            name = f"Zoë Ærøskøbing 日本 {self.tag} {i:04d}"
            country = countries[i % len(countries)]
            tag = tags[i % len(tags)]
            rows.append([name, f"user{i}@example.com", country, tag if i % 7 else f"  {tag}"])
            expected[name] = (self.country.get(country.strip()), tag_ids[tag])
        path = write_csv(self.dir, "partners.csv", rows)
        mapping = {
            "Name": {"odoo_field": "name"},
            "Email": {"odoo_field": "email"},
            "Country": {"odoo_field": "country_id", "lookup": lookup("res.country", "name")},
            "Tag": {"odoo_field": "category_id", "lookup": lookup("res.partner.category", "name")},
        }
        self.assertEqual(self.validate(path, mapping), {"total_rows": 3000, "errors": []})

        started = time.monotonic()
        events, outcome, answer = self.run_import(path, mapping, 1000)
        seconds = time.monotonic() - started
        self.assertEqual((outcome, answer), ("resolve", None))
        self.assertEqual(events[-1]["message"], "✅ Import Complete! 3000 records imported successfully.")
        self.assertEqual(events[-1]["errors"], [])
        print(f"\n  3000 partners with two lookups: {seconds:.2f} s, {3000 / seconds:.0f} rows/s", file=sys.stderr)

        stored = self.partners(f"{self.tag} ", ["email", "country_id", "category_id"])
        stored = [p for p in stored if p["name"] in expected]
        self.assertEqual(len(stored), 3000)
        for p in stored:
            country, tag = expected[p["name"]]
            self.assertEqual(p["country_id"][0] if p["country_id"] else None, country, p["name"])
            self.assertEqual(p["category_id"], [tag], p["name"])

    # --------------------------------------------------------------------------------
    def test_validation_findings(self):
        path = write_csv(self.dir, "findings.csv", [
            ["Name", "Country", "Email"],
            [f"Finding {self.tag} ok", "Belgium", "a@b.c"],
            [f"Finding {self.tag} lost", "Atlantis", "a@b.c"],
            [f"Finding {self.tag} short"],
            [f"Finding {self.tag} padded", "  France ", "a@b.c"],
        ])
        country = {"odoo_field": "country_id", "lookup": lookup("res.country", "name")}
        cases = [
            ("a field the model lacks", {"Name": {"odoo_field": "name"}, "Email": {"odoo_field": "emial"}},
             0, ["Model target Odoo 'res.partner' gagal divalidasi. Cek penulisan, detail: "
                 "ValueError: Invalid field 'emial' on model 'res.partner'"]),
            ("a missing lookup value and an unreadable record", {"Name": {"odoo_field": "name"}, "Country": country},
             4, ["[Baris 3] Nilai 'Atlantis' tidak ditemukan di database Odoo (Model 'res.country', Field 'name')",
                 "[Baris 4] Baris tidak dapat dibaca: CSV error: record 3 (line: "]),
            ("a lookup model that does not exist",
             {"Name": {"odoo_field": "name"}, "Country": {"odoo_field": "country_id",
                                                          "lookup": lookup("res.nowhere", "name")}},
             0, ["Lookup Model 'res.nowhere' (untuk kolom 'Country') gagal diakses. Detail: "]),
        ]
        for name, mapping, total, starts in cases:
            with self.subTest(name):
                result = self.validate(path, mapping)
                self.assertEqual(result["total_rows"], total)
                self.assertEqual(len(result["errors"]), len(starts), result["errors"])
                for text, start in zip(result["errors"], starts):
                    self.assertTrue(text.startswith(start), text)
        self.assertEqual(self.partners(f"Finding {self.tag}", []), [], "validation stored something")

    # --------------------------------------------------------------------------------
    def test_refused_rows_roll_back_their_batch(self):
        rows = [["Name", "Type", "Company"]]
        for i in range(25):
            rows.append([f"Batch {self.tag} {i:02d}", "contact", "no"])
        rows[1 + 3][1] = "bogus"  # a selection value the field lacks, in the first batch
        rows[1 + 21][2] = "maybe"  # not a boolean, in the last batch
        rows[1 + 23][0] = ""  # no name, in the last batch
        path = write_csv(self.dir, "refused.csv", rows)
        mapping = {"Name": {"odoo_field": "name"}, "Type": {"odoo_field": "type"},
                   "Company": {"odoo_field": "is_company"}}
        events, outcome, answer = self.run_import(path, mapping, 10)
        self.assertEqual((outcome, answer), ("resolve", None))
        errors = events[-1]["errors"]
        self.assertEqual(events[-1]["message"],
                         f"⚠️ Import finished with {len(errors)} errors out of 25 records. 15 records were not imported.")
        self.assertIn("Rows 2-11 of the file were not imported: the server rejected the whole batch.", errors)
        self.assertIn("Rows 22-26 of the file were not imported: the server rejected the whole batch.", errors)
        for expected in ["[Row 3] error: ", "'bogus'", "[Row 1] error: ", "'maybe'", "[Row 3] error: "]:
            self.assertTrue(any(expected in text for text in errors), (expected, errors))
        self.assertTrue(any("require a name" in text for text in errors), errors)
        # Only the middle batch is stored: Odoo rolls back a call that reports an error.
        stored = sorted(p["name"] for p in self.partners(f"Batch {self.tag} ", []))
        self.assertEqual(stored, [f"Batch {self.tag} {i:02d}" for i in range(10, 20)])

    # --------------------------------------------------------------------------------
    def test_rows_stored_with_a_warning(self):
        twin = f"Twin {self.tag}"
        twins = [self.odoo.call("res.partner", "create", {"name": twin, "is_company": True}) for _ in range(2)]
        path = write_csv(self.dir, "warning.csv", [
            ["Name", "Company"], [f"Child {self.tag} A", twin], [f"Child {self.tag} B", ""]])
        mapping = {"Name": {"odoo_field": "name"}, "Company": {"odoo_field": "parent_id"}}
        events, outcome, answer = self.run_import(path, mapping, 1000)
        self.assertEqual((outcome, answer), ("resolve", None))
        self.assertEqual(events[-1]["message"], "✅ Import Complete! 2 records imported successfully.")
        errors = events[-1]["errors"]
        self.assertEqual(len(errors), 1, errors)
        self.assertTrue(errors[0].startswith("[Row 0] warning: Found multiple matches"), errors)
        stored = {p["name"]: p["parent_id"] for p in self.partners(f"Child {self.tag} ", ["parent_id"])}
        self.assertEqual(set(stored), {f"Child {self.tag} A", f"Child {self.tag} B"})
        self.assertIn(stored[f"Child {self.tag} A"][0], twins)
        self.assertFalse(stored[f"Child {self.tag} B"])

    # --------------------------------------------------------------------------------
    def test_workbook_numbers_dates_and_booleans(self):
        import openpyxl
        from openpyxl.utils.datetime import CALENDAR_MAC_1904

        cron_ids = [c["id"] for c in self.odoo.read("ir.cron", [], ["id"])]
        # Rates are unique per day and currency, so each run takes days of its own.
        rng = random.Random(self.tag)
        days = [datetime.date(1950, 1, 1) + datetime.timedelta(days=n) for n in rng.sample(range(36000), 4)]
        trigger_at = datetime.datetime(2031, 3, 5, 14, 30, 15) + datetime.timedelta(seconds=rng.randrange(10 ** 7))
        usd = self.odoo.read("res.currency", [["name", "=", "USD"]], ["id"])[0]["id"]
        books = {}
        for system in ("1900", "1904"):
            book = openpyxl.Workbook()
            if system == "1904":
                book.epoch = CALENDAR_MAC_1904
            people = book.active
            people.title = "Partners"
            people.append(["Name", "Phone", "Color", "Latitude", "Company", "Country"])
            people.append([f"Book {system} {self.tag} Ö", 32470000007, 3, 50.8503, True, "Belgium"])
            people.append([f"Book {system} {self.tag} Ü", 0, 0, -0.5, False, "Japan"])
            rates = book.create_sheet("Rates")
            rates.append(["Day", "Rate", "Currency"])
            system_days = days[:2] if system == "1900" else days[2:]
            for row, (when, rate) in enumerate(zip(system_days, [1.25, 2]), start=2):
                rates.append([when, rate, "USD"])
                rates.cell(row, 1).number_format = "yyyy-mm-dd"
            triggers = book.create_sheet("Triggers")
            triggers.append(["Cron", "At"])
            triggers.append([cron_ids[0], trigger_at])
            triggers.cell(2, 2).number_format = "yyyy-mm-dd hh:mm:ss"
            path = os.path.join(self.dir, f"book-{system}.xlsx")
            book.save(path)
            books[system] = path

        people_mapping = {"Name": {"odoo_field": "name"}, "Phone": {"odoo_field": "phone"},
                          "Color": {"odoo_field": "color"}, "Latitude": {"odoo_field": "partner_latitude"},
                          "Company": {"odoo_field": "is_company"},
                          "Country": {"odoo_field": "country_id", "lookup": lookup("res.country", "name")}}
        rate_mapping = {"Day": {"odoo_field": "name"}, "Rate": {"odoo_field": "rate"},
                        "Currency": {"odoo_field": "currency_id", "lookup": lookup("res.currency", "name")}}
        # An integer key: the whole number of a workbook cell must match "1", not "1.0".
        trigger_mapping = {"Cron": {"odoo_field": "cron_id", "lookup": lookup("ir.cron", "id")},
                           "At": {"odoo_field": "call_at"}}
        for system, path in books.items():
            with self.subTest(system):
                for sheet, model, mapping, rows in [("Partners", "res.partner", people_mapping, 2),
                                                    ("Rates", "res.currency.rate", rate_mapping, 2),
                                                    ("Triggers", "ir.cron.trigger", trigger_mapping, 1)]:
                    self.assertEqual(self.validate(path, mapping, sheet, model), {"total_rows": rows, "errors": []},
                                     sheet)
                    events, outcome, answer = self.run_import(path, mapping, 1000, sheet=sheet, model=model)
                    self.assertEqual((outcome, answer), ("resolve", None), sheet)
                    self.assertEqual(events[-1]["message"],
                                     f"✅ Import Complete! {rows} records imported successfully.", events[-1])

                people = {p["name"][-1]: p for p in self.partners(
                    f"Book {system} {self.tag}", ["phone", "color", "partner_latitude", "is_company", "country_id"])}
                self.assertEqual(people["Ö"]["phone"], "32470000007")
                self.assertEqual((people["Ö"]["color"], people["Ö"]["partner_latitude"]), (3, 50.8503))
                self.assertEqual((people["Ö"]["is_company"], people["Ö"]["country_id"][0]),
                                 (True, self.country["Belgium"]))
                self.assertEqual((people["Ü"]["phone"], people["Ü"]["color"], people["Ü"]["partner_latitude"]),
                                 ("0", 0, -0.5))
                self.assertEqual((people["Ü"]["is_company"], people["Ü"]["country_id"][0]),
                                 (False, self.country["Japan"]))
                system_days = [d.isoformat() for d in (days[:2] if system == "1900" else days[2:])]
                rates = self.odoo.read("res.currency.rate", [["currency_id", "=", usd], ["name", "in", system_days]],
                                       ["name", "rate"])
                self.assertEqual(sorted((r["name"], r["rate"]) for r in rates),
                                 sorted(zip(system_days, [1.25, 2.0])))
        triggers = self.odoo.read("ir.cron.trigger", [["call_at", "=", trigger_at.strftime("%Y-%m-%d %H:%M:%S")]],
                                  ["cron_id"])
        self.assertEqual([t["cron_id"][0] for t in triggers], [cron_ids[0]] * 2)

    # --------------------------------------------------------------------------------
    def test_user_without_the_create_right(self):
        internal = self.odoo.read("res.groups", [["full_name", "=", "User types / Internal User"]], ["id"])[0]["id"]
        login, password = f"reader-{self.tag}", f"pw-{self.tag}-reader"
        self.odoo.call("res.users", "create", {"name": f"Reader {self.tag}", "login": login, "password": password,
                                               "groups_id": [(6, 0, [internal])]})
        path = write_csv(self.dir, "no-right.csv", [["Name"]] + [[f"Denied {self.tag} {i}"] for i in range(3)])
        events, outcome, answer = self.run_import(path, {"Name": {"odoo_field": "name"}}, 1000, login=(login, password))
        self.assertEqual((outcome, answer), ("resolve", None))
        errors = events[-1]["errors"]
        self.assertEqual(events[-1]["message"],
                         f"⚠️ Import finished with {len(errors)} errors out of 3 records. 3 records were not imported.")
        self.assertTrue(any("You are not allowed to create 'Contact' (res.partner) records." in e for e in errors),
                        errors)
        self.assertEqual(errors[-1], "Rows 2-4 of the file were not imported: the server rejected the whole batch.")
        self.assertEqual(self.partners(f"Denied {self.tag}", []), [])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--runner", required=True)
    parser.add_argument("--url", required=True)
    parser.add_argument("--db", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)


if __name__ == "__main__":
    main()
