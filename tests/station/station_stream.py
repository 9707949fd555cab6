"""quorvane-station's JSON Lines stream (--events FILE), read and checked: every line UTF-8 JSON
that the schema (events.schema.json) accepts, the version record first and naming the station,
every other record naming its slot, each slot's records in time order, and each slot's part made
of the image record and then its tries, each an upload ending in exactly one final record."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import event_stream  # noqa: E402

FINAL = event_stream.FINAL


def read(path):
    """The stream's records, checked as above; raises AssertionError at the first fault."""
    with open(path, "rb") as f:
        data = f.read()
    records = event_stream.valid_records(data)
    if not records or records[0]["type"] != "version" or records[0]["program"] != "quorvane-station":
        raise AssertionError("the stream does not begin with the station's version record: %r" % records[:1])
    for record in records[1:]:
        if "slot" not in record:
            raise AssertionError("a record names no slot: %r" % record)
    for slot in {r["slot"] for r in records[1:]}:
        tries(records, slot)
    return records


def of_slot(records, slot):
    return [r for r in records[1:] if r["slot"] == slot]


def tries(records, slot):
    """The slot's tries, each the list of its records from "upload" to its final record."""
    mine = of_slot(records, slot)
    times = [r["t_us"] for r in mine]
    if times != sorted(times):
        raise AssertionError("slot %s's times go back: %r" % (slot, times))
    if not mine or mine[0]["type"] != "image":
        raise AssertionError("slot %s's records do not begin with its image: %r" % (slot, mine[:1]))
    runs = []
    for record in mine[1:]:
        if record["type"] == "upload":
            if runs and runs[-1][-1]["type"] not in FINAL:
                raise AssertionError("slot %s began a try before the last one ended" % slot)
            runs.append([])
        elif not runs or runs[-1][-1]["type"] in FINAL:
            raise AssertionError("slot %s has a record outside a try: %r" % (slot, record))
        runs[-1].append(record)
    if not runs or runs[-1][-1]["type"] not in FINAL:
        raise AssertionError("slot %s's last try has no final record" % slot)
    return runs
