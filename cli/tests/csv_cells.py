"""The CSV that kvzp_mask writes, read back as it is written: an empty
unquoted field is a NULL, a quoted one an empty value (Python's csv module
reads both as "")."""


def parse_csv(text):
    """Rows of (value, quoted) pairs; an empty unquoted field is NULL."""
    rows, i, n = [], 0, len(text)
    while i < n:
        row = []
        while True:
            value, quoted = "", False
            if i < n and text[i] == '"':
                quoted, i = True, i + 1
                while i < n:
                    if text[i] == '"':
                        if i + 1 < n and text[i + 1] == '"':
                            value, i = value + '"', i + 2
                            continue
                        i += 1
                        break
                    value, i = value + text[i], i + 1
            while i < n and text[i] not in ",\n":
                value, i = value + text[i], i + 1
            row.append((value, quoted))
            if i < n and text[i] == ",":
                i += 1
                continue
            i += 1
            break
        rows.append(row)
    return rows
