"""quorvane's JSON Lines event stream (QUORVANE_EVENTS): read from a pipe while quorvane runs,
then checked: every line valid UTF-8 JSON that the schema (events.schema.json) accepts, the
version record first, exactly one final record and it last, and the stream telling the same
story as the console text beside it."""
import json
import os
import sys
import threading

SCHEMA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "events.schema.json")
FINAL = ("succeeded", "failed", "stopped")
PROGRESS_PREFIX = "Transferring... "


def _jsonschema():
    """The jsonschema module: this interpreter's, or Debian's python3-jsonschema when this
    interpreter is another Python 3 (a version manager's) without it."""
    try:
        import jsonschema
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import jsonschema
    return jsonschema


_validator = None


def validator():
    global _validator
    if _validator is None:
        jsonschema = _jsonschema()
        with open(SCHEMA) as text:
            schema = json.load(text)
        jsonschema.Draft202012Validator.check_schema(schema)
        _validator = jsonschema.Draft202012Validator(schema)
    return _validator


class StreamReader:
    """The read end of a pipe whose write end quorvane gets as /dev/fd/N, drained by a thread so
    that quorvane never waits on it."""

    def __init__(self):
        self.read_fd, self.write_fd = os.pipe()
        self.data = bytearray()
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    @property
    def path(self):
        return "/dev/fd/%d" % self.write_fd

    def _drain(self):
        while True:
            chunk = os.read(self.read_fd, 65536)
            if not chunk:
                break
            self.data += chunk
        os.close(self.read_fd)

    def parent_done(self):
        """The child has its copy: the stream ends when the child's copy closes."""
        os.close(self.write_fd)

    def records(self, limit=30):
        self.thread.join(limit)
        if self.thread.is_alive():
            raise AssertionError("the event stream was still open %d s after quorvane ended" % limit)
        return parse(bytes(self.data))


def valid_records(data):
    """Every line of a stream as a record, each checked as UTF-8 JSON that the schema accepts."""
    if not data.endswith(b"\n"):
        raise AssertionError("the event stream does not end with a whole line: %r" % data[-200:])
    records = []
    for number, line in enumerate(data.split(b"\n")[:-1], 1):
        try:
            record = json.loads(line.decode("utf-8"))
        except (UnicodeDecodeError, ValueError) as e:
            raise AssertionError("event line %d is not UTF-8 JSON (%s): %r" % (number, e, line))
        errors = sorted(validator().iter_errors(record), key=str)
        if errors:
            raise AssertionError("event line %d breaks the schema: %s\n%r" % (number, errors[0].message, record))
        records.append(record)
    return records


def parse(data):
    """The records of a stream, each line checked as UTF-8 JSON, the schema, and the order."""
    records = valid_records(data)
    if not records or records[0]["type"] != "version":
        raise AssertionError("the event stream does not begin with its version record: %r" % records[:1])
    finals = [r for r in records if r["type"] in FINAL]
    if len(finals) != 1 or records[-1] is not finals[0]:
        raise AssertionError("the event stream has %d final records, the last line %r" % (len(finals), records[-1]))
    times = [r["t_us"] for r in records]
    if times != sorted(times):
        raise AssertionError("the event stream's times go back: %r" % times)
    return records


def final(records):
    return records[-1]


def check_against_console(records, status, lines):
    """The stream and the console text tell the same story: the outcome, the failure's text,
    the progress figures, the opened device."""
    last = final(records)
    output = "".join(lines)
    if (status == 0) != (last["type"] == "succeeded"):
        raise AssertionError("exit status %d but the final record is %r" % (status, last))
    if last["type"] in ("failed", "stopped") and last["message"]:
        block = "\n*** Failed ***\n%s\n\n" % last["message"]
        if last.get("reason") != "usage" and not output.endswith(block):
            raise AssertionError("the final record's message %r is not the console's failure text" % last["message"])
    figures = [r["percent"] for r in records if r["type"] == "progress"]
    shown = [int(line[len(PROGRESS_PREFIX):].split("%")[0]) for line in lines if line.startswith(PROGRESS_PREFIX)]
    if status == 0:
        shown = shown[:-1]  # the closing 100% belongs to the success, not to a record
    if figures != shown:
        raise AssertionError("progress records %r, console figures %r" % (figures, shown))
    opened = [r["device"] for r in records if r["type"] == "opened"]
    said = [line[len("Serial device "):-len(" opened...\n")] for line in lines if line.startswith("Serial device ")]
    if opened != said:
        raise AssertionError("opened records %r, console %r" % (opened, said))


def sent_payloads(records, image_bytes):
    """The bytes of every transmission the stream reports, in order."""
    return [image_bytes[r["offset"]:r["offset"] + r["bytes"]] for r in records if r["type"] == "record_sent"]
