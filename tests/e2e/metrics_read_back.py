#!/usr/bin/python3
"""A metrics file read back by the Prometheus client library's own parser (Debian's
python3-prometheus-client): every family with its type, help and samples, as JSON on standard
output, label values as the parser unescaped them. Exit 1 when the file is no UTF-8 or the
parser refuses it.

    metrics_read_back.py FILE
"""
import json
import sys

from prometheus_client.parser import text_string_to_metric_families

with open(sys.argv[1], "rb") as file:
    data = file.read()
try:
    text = data.decode("utf-8")
    families = {}
    for family in text_string_to_metric_families(text):
        families[family.name] = {
            "type": family.type,
            "help": family.documentation,
            "samples": [{"name": sample.name, "labels": sample.labels, "value": sample.value}
                        for sample in family.samples],
        }
except (UnicodeDecodeError, ValueError) as error:
    sys.exit(f"FAIL: {error}")
json.dump(families, sys.stdout)
