# Checks JSON documents against a JSON Schema: validate_json.py SCHEMA DOC...
# Prints every violation with its path and exits 1 when there is one.
import json
import sys

import jsonschema

schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
validator = jsonschema.Draft202012Validator(schema)
failed = False
for name in sys.argv[2:]:
    for error in validator.iter_errors(json.load(open(name))):
        failed = True
        print(f"{name}: {'/'.join(map(str, error.absolute_path))}: {error.message}")
sys.exit(1 if failed else 0)
