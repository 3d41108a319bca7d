#!/usr/bin/env python3
"""Checks a JSON document against the subset of JSON Schema that volkitctl's
schema files use: type, enum, required, properties, additionalProperties
(false), items, minItems, maxItems, minimum, maximum, minLength, pattern.
Standard library only. Usage: check_schema.py SCHEMA [DOCUMENT], the document
on standard input when not named. Exit 0 when it conforms; else each fault
on standard error and exit 1."""
import json
import re
import sys

TYPES = {
    "object": lambda v: isinstance(v, dict),
    "array": lambda v: isinstance(v, list),
    "string": lambda v: isinstance(v, str),
    "integer": lambda v: isinstance(v, int) and not isinstance(v, bool),
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "boolean": lambda v: isinstance(v, bool),
    "null": lambda v: v is None,
}
KNOWN = {"$comment", "type", "enum", "required", "properties", "additionalProperties", "items",
         "minItems", "maxItems", "minimum", "maximum", "minLength", "pattern"}


def check(schema, value, path, faults):
    unknown = set(schema) - KNOWN
    if unknown:
        raise SystemExit("schema at %s uses %s, which this checker does not know" % (path, unknown))
    if "type" in schema:
        types = schema["type"] if isinstance(schema["type"], list) else [schema["type"]]
        if not any(TYPES[t](value) for t in types):
            faults.append("%s: %r is not of type %s" % (path, value, "/".join(types)))
            return
    if "enum" in schema and value not in schema["enum"]:
        faults.append("%s: %r is not one of %r" % (path, value, schema["enum"]))
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        if "minimum" in schema and value < schema["minimum"]:
            faults.append("%s: %r is below %r" % (path, value, schema["minimum"]))
        if "maximum" in schema and value > schema["maximum"]:
            faults.append("%s: %r is above %r" % (path, value, schema["maximum"]))
    if isinstance(value, str):
        if len(value) < schema.get("minLength", 0):
            faults.append("%s: %r is too short" % (path, value))
        if "pattern" in schema and not re.search(schema["pattern"], value):
            faults.append("%s: %r does not match %s" % (path, value, schema["pattern"]))
    if isinstance(value, list):
        if len(value) < schema.get("minItems", 0):
            faults.append("%s: fewer than %d items" % (path, schema["minItems"]))
        if "maxItems" in schema and len(value) > schema["maxItems"]:
            faults.append("%s: more than %d items" % (path, schema["maxItems"]))
        if "items" in schema:
            for i, item in enumerate(value):
                check(schema["items"], item, "%s[%d]" % (path, i), faults)
    if isinstance(value, dict):
        for key in schema.get("required", []):
            if key not in value:
                faults.append("%s: %s is missing" % (path, key))
        props = schema.get("properties", {})
        for key, item in value.items():
            if key in props:
                check(props[key], item, "%s.%s" % (path, key), faults)
            elif schema.get("additionalProperties", True) is False:
                faults.append("%s: %s is not expected" % (path, key))


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    with open(sys.argv[1]) as f:
        schema = json.load(f)
    text = open(sys.argv[2]).read() if len(sys.argv) == 3 else sys.stdin.read()
    try:
        doc = json.loads(text)
    except ValueError as e:
        print("not JSON: %s" % e, file=sys.stderr)
        return 1
    faults = []
    check(schema, doc, "$", faults)
    for f in faults:
        print(f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
