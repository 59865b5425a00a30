#!/usr/bin/env python3
"""Python's own XML-RPC implementation as an independent peer of the client.

  xmlrpc_peer.py loads   reads request texts separated by NUL bytes from standard input and
                         prints, per request, one JSON line {"method": ..., "params": [...]}
                         or {"error": ...} when Python cannot read it.
  xmlrpc_peer.py dumps   prints one JSON line per reply that Python writes:
                         {"name", "xml", "value"} or {"name", "xml", "fault"}.
"""
import json
import sys
import xmlrpc.client


def loads_mode():
    data = sys.stdin.buffer.read()
    for chunk in data.split(b"\0"):
        if not chunk:
            continue
        try:
            params, method = xmlrpc.client.loads(chunk)
            line = {"method": method, "params": list(params)}
        except Exception as error:  # the test reports Python's reason
            line = {"error": repr(error)}
        sys.stdout.write(json.dumps(line, ensure_ascii=False) + "\n")


HOSTILE = "a&b<c>d &amp; \"q\" 'a' ]]> <![CDATA[x]]> tab\there\nline Ünï 😀 \u2028"

VALUES = [
    ("zero", 0),
    ("negative", -5),
    ("largest int", 2**31 - 1),
    ("smallest int", -(2**31)),
    ("true", True),
    ("false", False),
    ("nil", None),
    ("double", 1.5),
    ("negative zero", -0.0),
    ("tenth", 0.1),
    ("large double", 1e300),
    ("exponent double", 1e16),
    ("smallest double", 5e-324),
    ("whole double", 2.0),
    ("empty text", ""),
    ("hostile text", HOSTILE),
    ("empty array", []),
    ("empty struct", {}),
    ("array", [1, "two", 3.0, False, None, [], {}]),
    ("struct", {"b": 1, "a": [HOSTILE, {"z": None}], HOSTILE: "key", "ü": 2.5}),
    ("records", [{"id": i, "name": "R%d" % i, "active": i % 2 == 0} for i in range(50)]),
    ("nested", [[[[{"deep": [[["x"]]]}]]]]),
    ("load answer", {"ids": list(range(1, 1001)), "messages": []}),
    ("load answer with a warning",
     {"ids": [7, 8], "messages": [{"type": "warning", "message": "W", "rows": {"from": 0, "to": 1}}], "nextrow": 0}),
    ("load answer with an error",
     {"ids": False, "messages": [{"type": "error", "message": "E", "record": 0, "field": "name"}], "nextrow": 0}),
]

FAULTS = [
    ("access denied", "Access Denied"),
    ("missing database", 'FATAL:  database "nope" does not exist'),
    ("traceback", "Traceback (most recent call last):\n  File \"x\", line 1\nValueError: bad & <worse>"),
    ("hostile fault", HOSTILE),
]


def dumps_mode():
    for name, value in VALUES:
        xml = xmlrpc.client.dumps((value,), methodresponse=True, allow_none=True)
        sys.stdout.write(json.dumps({"name": name, "xml": xml, "value": value}, ensure_ascii=False) + "\n")
    for name, text in FAULTS:
        xml = xmlrpc.client.dumps(xmlrpc.client.Fault(1, text), methodresponse=True)
        sys.stdout.write(json.dumps({"name": name, "xml": xml, "fault": text}, ensure_ascii=False) + "\n")


if __name__ == "__main__":
    {"loads": loads_mode, "dumps": dumps_mode}[sys.argv[1]]()
