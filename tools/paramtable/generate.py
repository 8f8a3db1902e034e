#!/usr/bin/python3
"""Generates the shipped parameter tree (res/config/) from parameters.txt.

Usage: generate.py [--out DIR]   (DIR defaults to res/config of the repository)

Every description file is derived from the one table, so the files and the
table cannot drift; a test regenerates the tree and compares it byte by byte.
"""

import argparse
import os
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "parameters.txt")
DEFAULT_OUT = os.path.normpath(os.path.join(HERE, "..", "..", "res", "config"))

FORK_DIR = "brindlow"
FORK_VERSIONS = ["7.01", "7.00"]

TYPES = {"double": 1, "int": 2, "string": 3, "enum": 4, "bool": 5, "bitfield": 6, "help": 3}
TX = {"u8": 1, "i8": 2, "u16": 3, "i16": 4, "u32": 5, "i32": 6, "d16": 7, "d32": 8, "auto": 9}
DEFINE_PREFIX = {"mcconf": "MCCONF_", "appconf": "APPCONF_"}


def crc32c(data):
    """CRC-32C (Castagnoli), reflected, as the controller computes it."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc ^ 0xFFFFFFFF


def number(value):
    """A double the way the application writes one: 6 significant digits."""
    return "%.6g" % value


class Row:
    def __init__(self, cells, line_no):
        if len(cells) < 8:
            raise SystemExit("parameters.txt:%d: expected at least 8 cells" % line_no)
        self.name, kind, self.default, self.limits, self.unit, self.layouts, group, self.long_name = cells[:8]
        extras = cells[8].split() if len(cells) > 8 else []
        self.extras = {}
        for token in extras:
            key, _, value = token.partition("=")
            self.extras[key] = value
        base, _, tx = kind.partition(":")
        if base not in TYPES:
            raise SystemExit("parameters.txt:%d: unknown type %s" % (line_no, base))
        self.kind = base
        self.tx_code, self.tx_scale = 0, 1.0
        if tx:
            code, _, scale = tx.partition("*")
            self.tx_code = TX[code]
            self.tx_scale = float(scale) if scale else 1.0
        self.group = None if group == "-" else [part.strip() for part in group.split("/")]


def parse_table():
    sections = {}
    current = None
    with open(TABLE, encoding="utf-8") as f:
        for line_no, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                current = line[1:-1]
                sections[current] = []
                continue
            if current in ("enums", "help"):
                key, _, text = line.partition(":")
                sections[current].append((key.strip(), text.strip()))
            elif current == "layouts":
                sections[current].extend(line.split())
            elif line.startswith("-- "):
                sections[current].append(("sep", line[3:].strip()))
            else:
                cells = [cell.strip() for cell in line.split("|")]
                sections[current].append(("row", Row(cells, line_no)))
    return sections


def in_layout(ranges, layout, order):
    pos = order.index(layout)
    for item in ranges.split(","):
        item = item.strip()
        if item == "all":
            return True
        if item.endswith("+") and pos >= order.index(item[:-1]):
            return True
        if item.startswith("-") and pos <= order.index(item[1:]):
            return True
        if "-" in item[1:] and not item.startswith("-"):
            first, last = item.split("-", 1)
            if order.index(first) <= pos <= order.index(last):
                return True
        if item == layout:
            return True
    return False


def record(row, section, enums, helps, fw_versions):
    rec = {"type": TYPES[row.kind], "transmittable": "notx" not in row.extras and row.kind != "help"}
    rec["longName"] = row.long_name
    unit = "" if row.unit in ("-", "") else row.unit
    rec["description"] = helps.get(row.name) or "<p>%s%s.</p>" % (row.long_name, " (%s)" % unit if unit else "")
    rec["cDefine"] = DEFINE_PREFIX.get(section, "") + row.name.upper().replace(".", "_") if section in DEFINE_PREFIX else ""
    rec["suffix"] = " " + unit if unit else ""
    if row.kind in ("double", "int"):
        low, high = (float(v) for v in row.limits.split(".."))
        rec.update(low=low, high=high, vTx=row.tx_code, scale=row.tx_scale)
    if row.kind in ("enum", "bitfield"):
        key = row.extras.get("names", row.name)
        rec["enumNames"] = fw_versions if row.name == "fw_version" else enums[key]
    return rec


def write_param(parent, name, row, rec):
    el = ET.SubElement(parent, name)

    def text(tag, value):
        ET.SubElement(el, tag).text = value

    text("longName", rec["longName"])
    text("type", str(rec["type"]))
    text("transmittable", "1" if rec["transmittable"] else "0")
    text("description", rec["description"])
    text("cDefine", rec["cDefine"])
    percentage = "1" if "pct" in row.extras else "0"
    editor_scale = number(float(row.extras.get("scale", "1")))
    if row.kind == "double":
        span = rec["high"] - rec["low"]
        step = float(row.extras["step"]) if "step" in row.extras else (0.01 if span <= 2 else 0.1 if span <= 20 else 1.0)
        text("editorDecimalsDouble", row.extras.get("dec", "2"))
        text("editorScale", editor_scale)
        text("editAsPercentage", percentage)
        text("maxDouble", number(rec["high"]))
        text("minDouble", number(rec["low"]))
        text("showDisplay", "0")
        text("stepDouble", number(step))
        text("valDouble", number(float(row.default)))
        text("vTxDoubleScale", number(rec["scale"]))
        text("suffix", rec["suffix"])
        text("vTx", str(rec["vTx"]))
    elif row.kind == "int":
        text("editorScale", editor_scale)
        text("editAsPercentage", percentage)
        text("maxInt", str(int(rec["high"])))
        text("minInt", str(int(rec["low"])))
        text("showDisplay", "0")
        text("stepInt", row.extras.get("step", "1"))
        text("valInt", str(int(row.default)))
        text("suffix", rec["suffix"])
        text("vTx", str(rec["vTx"]))
    elif row.kind in ("string", "help"):
        text("valString", "")
        text("maxLen", row.extras.get("maxlen", "0"))
    elif row.kind in ("enum", "bitfield"):
        text("valInt", row.default or "0")
        for entry in rec["enumNames"]:
            text("enumNames", entry)
    elif row.kind == "bool":
        text("valInt", row.default)


def layout_text(ser_order, records):
    text = b""
    for name in ser_order:
        rec = records[name]
        text += name.encode("utf-8") + str(rec["type"]).encode() + str(rec.get("vTx", 0)).encode()
        text += b"".join(entry.encode("utf-8") for entry in rec.get("enumNames", []))
    return text


def build(entries, section, layout, order, enums, helps, fw_versions, with_sections=True):
    """The description document of one configuration for one layout, and its signature."""
    root = ET.Element("ConfigParams")
    params = ET.SubElement(root, "Params")
    records, ser_order, grouping, pending = {}, [], [], []
    for kind, item in entries:
        if kind == "sep":
            pending.append("::sep::" + item)
            continue
        row = item
        if not in_layout(row.layouts, layout, order):
            continue
        rec = record(row, section, enums, helps, fw_versions)
        records[row.name] = rec
        write_param(params, row.name, row, rec)
        if row.kind != "help" and row.name != "fw_version":
            ser_order.append(row.name)
        if row.group:
            group_name, subgroup_name = row.group
            group = next((g for g in grouping if g[0] == group_name), None)
            if group is None:
                group = (group_name, [])
                grouping.append(group)
            subgroup = next((s for s in group[1] if s[0] == subgroup_name), None)
            if subgroup is None:
                subgroup = (subgroup_name, [])
                group[1].append(subgroup)
            subgroup[1].extend(pending)
            subgroup[1].append(row.name)
        pending = []

    if with_sections:
        ser = ET.SubElement(root, "SerOrder")
        for name in ser_order:
            ET.SubElement(ser, "ser").text = name
        groups = ET.SubElement(root, "Grouping")
        for group_name, subgroups in grouping:
            g = ET.SubElement(groups, "group")
            ET.SubElement(g, "groupName").text = group_name
            for subgroup_name, names in subgroups:
                s = ET.SubElement(g, "subgroup")
                ET.SubElement(s, "subgroupName").text = subgroup_name
                p = ET.SubElement(s, "subgroupParams")
                for name in names:
                    ET.SubElement(p, "param").text = name
    return root, crc32c(layout_text(ser_order, records))


def write_xml(root, path):
    ET.indent(root, space="    ")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    ET.ElementTree(root).write(tmp, encoding="UTF-8", xml_declaration=True)
    with open(tmp, "ab") as f:
        f.write(b"\n")
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=DEFAULT_OUT)
    args = parser.parse_args()

    table = parse_table()
    order = table["layouts"]
    enums = {key: [name.strip() for name in text.split(";")] for key, text in table["enums"]}
    helps = dict(table["help"])

    for layout in order:
        fork = layout.startswith("fork")
        fw_versions = FORK_VERSIONS if fork else [layout]
        mc, mc_sig = build(table["mcconf"], "mcconf", layout, order, enums, helps, fw_versions)
        app, app_sig = build(table["appconf"], "appconf", layout, order, enums, helps, fw_versions)
        info, _ = build(table["info"], "info", layout, order, enums, helps, fw_versions)
        if layout == order[-1]:
            folder = FORK_DIR
        elif fork:
            folder = "sig-%d-%d" % (mc_sig, app_sig)
        else:
            folder = layout
        write_xml(mc, os.path.join(args.out, folder, "parameters_mcconf.xml"))
        write_xml(app, os.path.join(args.out, folder, "parameters_appconf.xml"))
        write_xml(info, os.path.join(args.out, folder, "info.xml"))

    notes, _ = build(table["fw"], "fw", order[-1], order, enums, helps, [], with_sections=False)
    write_xml(notes, os.path.join(args.out, "fw.xml"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
