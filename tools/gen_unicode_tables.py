#!/usr/bin/env python3
"""Generates core/src/regex/unicode/unicode_data.cpp from the Unicode Character
Database as Debian's unicode-data package installs it, cut back to Unicode 14.0.

    python3 tools/gen_unicode_tables.py [--ucd /usr/share/unicode] [--out FILE]

Both engines must answer alike, and PCRE2 10.42 knows Unicode 14.0, so every
code point assigned after 14.0 (DerivedAge) is treated as unassigned: it leaves
every set but Cn and Unknown, and values that only such code points had
(Kawi, Nag_Mundari, age 15.0, ...) become unknown names.

Every set becomes a list of inclusive code point ranges. For each property
value the PCRE2 name (as written inside \\p{...}) is kept only when libpcre2-8,
loaded through ctypes, compiles it and matches exactly the same code points.
Without libpcre2-8 no PCRE2 names are written, so the engine spells every
property out as an explicit class. The word class the emitter spells with PCRE2
names is checked the same way; a difference fails the run.
"""

import argparse
import bisect
import ctypes
import ctypes.util
import os
import re
import sys

MAX_CP = 0x10FFFF
SURROGATES = (0xD800, 0xDFFF)


# ---------------------------------------------------------------------------
# Range lists: sorted, disjoint, non-adjacent [lo, hi] pairs without surrogates.


def normalize(ranges):
    out = []
    for lo, hi in sorted(ranges):
        if lo > hi:
            continue
        if out and lo <= out[-1][1] + 1:
            out[-1][1] = max(out[-1][1], hi)
        else:
            out.append([lo, hi])
    return remove_surrogates([tuple(r) for r in out])


def remove_surrogates(ranges):
    out = []
    for lo, hi in ranges:
        if hi < SURROGATES[0] or lo > SURROGATES[1]:
            out.append((lo, hi))
            continue
        if lo < SURROGATES[0]:
            out.append((lo, SURROGATES[0] - 1))
        if hi > SURROGATES[1]:
            out.append((SURROGATES[1] + 1, hi))
    return out


def from_code_points(cps):
    return normalize((c, c) for c in cps)


def union(*lists):
    return normalize(r for lst in lists for r in lst)


def negate(ranges):
    out = []
    nxt = 0
    for lo, hi in ranges:
        if lo > nxt:
            out.append((nxt, lo - 1))
        nxt = hi + 1
    if nxt <= MAX_CP:
        out.append((nxt, MAX_CP))
    return remove_surrogates(out)


def intersect(a, b):
    out = []
    i = j = 0
    while i < len(a) and j < len(b):
        lo = max(a[i][0], b[j][0])
        hi = min(a[i][1], b[j][1])
        if lo <= hi:
            out.append((lo, hi))
        if a[i][1] < b[j][1]:
            i += 1
        else:
            j += 1
    return out


def subtract(a, b):
    return intersect(a, negate(b))


# ---------------------------------------------------------------------------
# UCD readers.


def data_lines(path):
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_cps(field):
    if ".." in field:
        lo, hi = field.split("..")
        return int(lo, 16), int(hi, 16)
    cp = int(field, 16)
    return cp, cp


def read_property_file(path):
    """Maps each value named in the second field to its ranges."""
    values = {}
    for fields in data_lines(path):
        values.setdefault(fields[1], []).append(parse_cps(fields[0]))
    return {k: normalize(v) for k, v in values.items()}


def read_general_category(ucd, newer):
    gc = {}
    first = None
    for fields in data_lines(os.path.join(ucd, "UnicodeData.txt")):
        cp = int(fields[0], 16)
        name, cat = fields[1], fields[2]
        if name.endswith(", First>"):
            first = cp
            continue
        lo = first if name.endswith(", Last>") else cp
        first = None
        gc.setdefault(cat, []).append((lo, cp))
    gc = {k: subtract(normalize(v), newer) for k, v in gc.items()}
    assigned = union(*gc.values(), [SURROGATES])
    gc["Cn"] = negate(assigned)
    gc["Cs"] = []
    return gc


def read_value_aliases(ucd):
    """prop short name -> list of (short, long, [other aliases])."""
    out = {}
    for fields in data_lines(os.path.join(ucd, "PropertyValueAliases.txt")):
        prop = fields[0]
        if prop == "ccc":
            fields = fields[:1] + fields[2:]
        out.setdefault(prop, []).append((fields[1], fields[2], fields[3:]))
    return out


def read_property_aliases(ucd):
    """Every property: (long name, all names)."""
    out = []
    for fields in data_lines(os.path.join(ucd, "PropertyAliases.txt")):
        out.append((fields[1], fields))
    return out


def read_case_folding(ucd):
    fold = {}
    for fields in data_lines(os.path.join(ucd, "CaseFolding.txt")):
        if fields[1] in ("C", "S"):
            fold[int(fields[0], 16)] = int(fields[2], 16)
    orbits = {}
    for cp, target in fold.items():
        orbits.setdefault(target, {target}).add(cp)
    return sorted(sorted(o) for o in orbits.values())


def read_script_extensions(ucd, script_of, short_to_long):
    """Script long name -> ranges of code points whose Script_Extensions hold it."""
    explicit = {}
    for fields in data_lines(os.path.join(ucd, "ScriptExtensions.txt")):
        lo, hi = parse_cps(fields[0])
        names = [short_to_long[s] for s in fields[1].split()]
        for cp in range(lo, hi + 1):
            explicit[cp] = names
    scx = {}
    for name, ranges in script_of.items():
        scx[name] = [(lo, hi) for lo, hi in ranges]
    # Code points with an explicit list leave their own script and join the listed ones.
    listed = from_code_points(explicit)
    for name in scx:
        scx[name] = subtract(scx[name], listed)
    add = {}
    for cp, names in explicit.items():
        for n in names:
            add.setdefault(n, []).append(cp)
    for name, cps in add.items():
        scx[name] = union(scx.get(name, []), from_code_points(cps))
    return scx


# ---------------------------------------------------------------------------
# Loose matching of names, as the expression syntax does it (UAX44-LM3 with the
# "is" prefix dropped). Must agree with normalize_name in tables.cpp.


def loose(name):
    s = name
    starts_with_is = len(s) >= 2 and s[:2].lower() == "is"
    if starts_with_is:
        s = s[2:]
    out = []
    for ch in s:
        if ch in " _-" or ord(ch) > 0x7F:
            continue
        out.append(ch.lower() if "A" <= ch <= "Z" else ch)
    s = "".join(out)
    if starts_with_is and s == "c":
        s = "isc"
    return s


# ---------------------------------------------------------------------------
# PCRE2 check through ctypes.

PCRE2_UTF = 0x00080000
PCRE2_UCP = 0x00020000
PCRE2_NO_UTF_CHECK = 0x40000000
PCRE2_JIT_COMPLETE = 0x00000001


def utf8_offset_bands():
    bands = []  # (start offset, first cp, bytes per cp)
    off = 0
    for lo, hi in ((0, 0x7F), (0x80, 0x7FF), (0x800, 0xD7FF), (0xE000, 0xFFFF), (0x10000, MAX_CP)):
        width = len(chr(lo).encode("utf-8"))
        bands.append((off, lo, width))
        off += (hi - lo + 1) * width
    return bands, off


class Pcre2:
    def __init__(self):
        path = ctypes.util.find_library("pcre2-8")
        if not path:
            raise OSError("libpcre2-8 not found")
        lib = ctypes.CDLL(path)
        self.lib = lib
        lib.pcre2_compile_8.restype = ctypes.c_void_p
        lib.pcre2_compile_8.argtypes = [
            ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint32,
            ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_size_t), ctypes.c_void_p]
        lib.pcre2_match_data_create_from_pattern_8.restype = ctypes.c_void_p
        lib.pcre2_match_data_create_from_pattern_8.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        lib.pcre2_match_8.restype = ctypes.c_int
        lib.pcre2_match_8.argtypes = [
            ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t, ctypes.c_size_t,
            ctypes.c_uint32, ctypes.c_void_p, ctypes.c_void_p]
        lib.pcre2_get_ovector_pointer_8.restype = ctypes.POINTER(ctypes.c_size_t)
        lib.pcre2_get_ovector_pointer_8.argtypes = [ctypes.c_void_p]
        lib.pcre2_jit_compile_8.restype = ctypes.c_int
        lib.pcre2_jit_compile_8.argtypes = [ctypes.c_void_p, ctypes.c_uint32]
        lib.pcre2_code_free_8.argtypes = [ctypes.c_void_p]
        lib.pcre2_match_data_free_8.argtypes = [ctypes.c_void_p]
        lib.pcre2_config_8.restype = ctypes.c_int
        lib.pcre2_config_8.argtypes = [ctypes.c_uint32, ctypes.c_void_p]
        buf = ctypes.create_string_buffer(64)
        lib.pcre2_config_8(11, buf)  # PCRE2_CONFIG_VERSION
        self.version = buf.value.decode()
        self.bands, total = utf8_offset_bands()
        self.subject = "".join(
            chr(c) for c in range(MAX_CP + 1) if not SURROGATES[0] <= c <= SURROGATES[1]
        ).encode("utf-8")
        assert len(self.subject) == total

    def cp_at(self, offset):
        starts = [b[0] for b in self.bands]
        start, lo, width = self.bands[bisect.bisect_right(starts, offset) - 1]
        return lo + (offset - start) // width

    def members(self, name):
        """The code points \\p{name} matches, or None when PCRE2 refuses it."""
        return self.class_members("\\p{%s}" % name)

    def class_members(self, atom):
        """The code points the one-character `atom` matches, or None when PCRE2 refuses it."""
        pattern = ("%s+" % atom).encode()
        err = ctypes.c_int()
        erroff = ctypes.c_size_t()
        code = self.lib.pcre2_compile_8(pattern, len(pattern), PCRE2_UTF | PCRE2_UCP,
                                        ctypes.byref(err), ctypes.byref(erroff), None)
        if not code:
            return None
        self.lib.pcre2_jit_compile_8(code, PCRE2_JIT_COMPLETE)
        md = self.lib.pcre2_match_data_create_from_pattern_8(code, None)
        ranges = []
        start = 0
        while start < len(self.subject):
            rc = self.lib.pcre2_match_8(code, self.subject, len(self.subject), start,
                                        PCRE2_NO_UTF_CHECK, md, None)
            if rc < 0:
                break
            ov = self.lib.pcre2_get_ovector_pointer_8(md)
            lo, hi = ov[0], ov[1]
            ranges.append((self.cp_at(lo), self.cp_at(hi - 1)))
            start = hi
        self.lib.pcre2_match_data_free_8(md)
        self.lib.pcre2_code_free_8(code)
        return normalize(ranges)


# ---------------------------------------------------------------------------
# Output.


class Writer:
    def __init__(self):
        self.data = []  # flat lo, hi, lo, hi ...
        self.offsets = {}

    def table(self, ranges):
        key = tuple(ranges)
        if key not in self.offsets:
            self.offsets[key] = len(self.data) // 2
            for lo, hi in ranges:
                self.data += [lo, hi]
        return self.offsets[key], len(ranges)


def c_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def emit_property(out, writer, ident, values, aliases, pcre2_names):
    """values: list of (canonical name, ranges or None); aliases: loose -> canonical."""
    index = {name: i for i, (name, _) in enumerate(values)}
    out.append("const PropertyValue %s_values[] = {" % ident)
    for name, ranges in values:
        if ranges is None:
            out.append("    {%s, 0, 0, false, \"\"}," % c_string(name))
            continue
        first, count = writer.table(ranges)
        out.append("    {%s, %d, %d, true, %s}," % (
            c_string(name), first, count, c_string(pcre2_names.get(name, ""))))
    out.append("};")
    out.append("const Alias %s_aliases[] = {" % ident)
    for alias in sorted(aliases):
        out.append("    {%s, %d}," % (c_string(alias), index[aliases[alias]]))
    out.append("};")
    out.append("}  // namespace")
    out.append("const PropertyTable %s{%s_values, %d, %s_aliases, %d};" % (
        ident, ident, len(values), ident, len(aliases)))
    out.append("namespace {")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ucd", default="/usr/share/unicode")
    ap.add_argument("--out", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "core", "src", "regex", "unicode",
        "unicode_data.cpp"))
    args = ap.parse_args()
    ucd = args.ucd

    version = re.search(r"(\d+\.\d+\.\d+)", open(os.path.join(ucd, "PropList.txt")).readline())
    version = version.group(1) if version else "?"

    value_aliases = read_value_aliases(ucd)

    # Everything assigned after 14.0 is unassigned here.
    ages = read_property_file(os.path.join(ucd, "DerivedAge.txt"))
    later = [v for v in ages if tuple(map(int, v.split("."))) > (14, 0)]
    newer = union(*(ages.pop(v) for v in later))

    def cut(table):
        """Drops the newer code points, and the values left without any."""
        out = {k: subtract(v, newer) for k, v in table.items()}
        return {k: v for k, v in out.items() if v}

    def alias_map(prop):
        """loose alias -> canonical long name, for the values of `prop`."""
        m = {}
        for short, long_name, others in value_aliases[prop]:
            for a in [short, long_name] + others:
                m.setdefault(loose(a), long_name)
        return m

    # General categories.
    gc_short = read_general_category(ucd, newer)
    gc_long = {long_name: short for short, long_name, _ in value_aliases["gc"]}
    groups = {}
    for short, long_name, _ in value_aliases["gc"]:
        if len(short) == 1 or short == "LC":
            members = ["Ll", "Lt", "Lu"] if short == "LC" else [
                s for s in gc_short if s.startswith(short)]
            groups[long_name] = union(*(gc_short[m] for m in members))
    gc_values = []
    for short, long_name, _ in value_aliases["gc"]:
        gc_values.append((long_name, groups.get(long_name, gc_short.get(short))))
    gc_values.append(("ASCII", [(0, 0x7F)]))
    gc_values.append(("Any", negate([])))
    gc_values.append(("Assigned", negate(gc_short["Cn"])))
    gc_values.sort()
    gc_aliases = alias_map("gc")
    gc_aliases.update({"any": "Any", "assigned": "Assigned", "ascii": "ASCII"})
    gc_pcre2 = {}
    for name, _ in gc_values:
        if name in gc_long:
            gc_pcre2[name] = "L&" if gc_long[name] == "LC" else gc_long[name]
    gc_pcre2.update({"Any": "Any", "ASCII": "ASCII", "Assigned": "^Cn"})

    # Scripts and their extensions.
    scripts = cut(read_property_file(os.path.join(ucd, "Scripts.txt")))
    sc_short_to_long = {}
    for short, long_name, others in value_aliases["sc"]:
        sc_short_to_long[short] = long_name
    scx = cut(read_script_extensions(ucd, scripts, sc_short_to_long))
    sc_names = sorted({long_name for _, long_name, _ in value_aliases["sc"]})
    sc_values = [(n, scripts.get(n)) for n in sc_names]
    scx_values = [(n, scx.get(n)) for n in sc_names]
    sc_aliases = alias_map("sc")

    # Boolean properties.
    binary = {}
    sources = [os.path.join(ucd, "PropList.txt"), os.path.join(ucd, "DerivedCoreProperties.txt"),
               os.path.join(ucd, "emoji", "emoji-data.txt")]
    for path in sources:
        if os.path.exists(path):
            for k, v in read_property_file(path).items():
                binary[k] = union(binary.get(k, []), v)
    bidi_m = os.path.join(ucd, "extracted", "DerivedBinaryProperties.txt")
    if os.path.exists(bidi_m):
        binary["Bidi_Mirrored"] = read_property_file(bidi_m)["Bidi_Mirrored"]
    prop_aliases = read_property_aliases(ucd)
    long_of_binary = {long_name for long_name, _ in prop_aliases}
    binary = {k: subtract(v, newer) for k, v in binary.items() if k in long_of_binary}
    bin_values = sorted(binary.items())

    # Every property name, for telling a known but unsupported property from an unknown one.
    prop_names = {}
    for long_name, names in prop_aliases:
        for n in names:
            prop_names.setdefault(loose(n), long_name)
    all_props = sorted({long_name for long_name, _ in prop_aliases})
    bin_aliases = {a: p for a, p in prop_names.items() if p in binary}

    # Age: each version alone.
    age_values = []
    for short, long_name, _ in value_aliases["age"]:
        if short in ages:
            age_values.append((long_name, ages[short]))
    age_aliases = {a: c for a, c in alias_map("age").items()
                   if c in dict(age_values)}
    age_unknown = {a: c for a, c in alias_map("age").items() if c not in dict(age_values)}
    for name in {c for c in age_unknown.values()}:
        age_values.append((name, None))
    age_aliases.update(age_unknown)
    # Keep age_values in version order: the lookup unites a prefix of it.

    # Segmentation properties.
    seg = {}
    for prop, fname in (("GCB", "GraphemeBreakProperty.txt"), ("SB", "SentenceBreakProperty.txt"),
                        ("WB", "WordBreakProperty.txt")):
        path = os.path.join(ucd, "auxiliary", fname)
        tables = cut(read_property_file(path)) if os.path.exists(path) else {}
        names = sorted({long_name for _, long_name, _ in value_aliases[prop]})
        seg[prop] = ([(n, tables.get(n)) for n in names], alias_map(prop))

    # Word class and friends.
    word = union(binary["Alphabetic"], groups["Mark"], gc_short["Nd"], gc_short["Pc"],
                 binary["Join_Control"])
    orbits = [o for o in ([cp for cp in orbit if not intersect([(cp, cp)], newer)]
                          for orbit in read_case_folding(ucd)) if len(o) > 1]

    # PCRE2 names, kept only where PCRE2 agrees on every code point.
    pcre2_note = "no libpcre2-8: no PCRE2 names"
    sc_pcre2, scx_pcre2, bin_pcre2 = {}, {}, {}
    try:
        pcre = Pcre2()
    except OSError as e:
        print("warning: %s; writing no PCRE2 names" % e, file=sys.stderr)
        pcre = None
        gc_pcre2 = {}
    if pcre:
        pcre2_note = "PCRE2 names checked against PCRE2 %s" % pcre.version
        for n, _ in sc_values:
            sc_pcre2[n] = "sc=" + n
            scx_pcre2[n] = "scx=" + n
        for n, _ in bin_values:
            bin_pcre2[n] = n
        rejected = []
        for label, values, names in (("gc", gc_values, gc_pcre2), ("sc", sc_values, sc_pcre2),
                                     ("scx", scx_values, scx_pcre2),
                                     ("binary", bin_values, bin_pcre2)):
            for n, ranges in values:
                if n not in names or ranges is None:
                    names.pop(n, None)
                    continue
                got = pcre.members(names[n])
                if got is None:
                    rejected.append("%s (not known)" % names[n])
                    del names[n]
                    continue
                diff = union(subtract(got, ranges), subtract(ranges, got))
                if diff:
                    rejected.append("%s (%d ranges differ, first U+%04X)" % (
                        names[n], len(diff), diff[0][0]))
                    del names[n]
        # The emitter spells these with PCRE2 names; they must agree exactly.
        for label, atom, ranges in (
                ("word class", "[\\p{Alphabetic}\\p{M}\\p{Nd}\\p{Pc}\\p{Join_Control}]", word),
                ("White_Space", "\\p{White_Space}", binary["White_Space"]),
                ("Nd", "\\p{Nd}", gc_short["Nd"])):
            got = pcre.class_members(atom)
            diff = union(subtract(got, ranges), subtract(ranges, got))
            if diff:
                sys.exit("PCRE2 %s: %s differs on %d ranges, first U+%04X" % (
                    pcre.version, label, len(diff), diff[0][0]))
        print("PCRE2 %s: no PCRE2 name for %d values:" % (pcre.version, len(rejected)),
              file=sys.stderr)
        for r in rejected:
            print("  " + r, file=sys.stderr)

    writer = Writer()
    body = ["namespace {"]
    emit_property(body, writer, "general_category", gc_values, gc_aliases, gc_pcre2)
    emit_property(body, writer, "script", sc_values, sc_aliases, sc_pcre2)
    emit_property(body, writer, "script_extensions", scx_values, sc_aliases, scx_pcre2)
    emit_property(body, writer, "binary_property", bin_values, bin_aliases, bin_pcre2)
    emit_property(body, writer, "age", age_values, age_aliases, {})
    for prop, ident in (("GCB", "grapheme_cluster_break"), ("SB", "sentence_break"),
                        ("WB", "word_break")):
        emit_property(body, writer, ident, seg[prop][0], seg[prop][1], {})

    body.append("const Alias property_name_list[] = {")
    for alias in sorted(prop_names):
        body.append("    {%s, %d}," % (c_string(alias), all_props.index(prop_names[alias])))
    body.append("};")
    body.append("const char* const property_long_name_list[] = {")
    for p in all_props:
        body.append("    %s," % c_string(p))
    body.append("};")
    body.append("}  // namespace")
    body.append("const Alias* const property_names = property_name_list;")
    body.append("const std::size_t property_name_count = %d;" % len(prop_names))
    body.append("const char* const* const property_long_names = property_long_name_list;")
    body.append("")

    for ident, ranges in (("word_ranges", word), ("white_space_ranges", binary["White_Space"]),
                          ("decimal_digit_ranges", gc_short["Nd"])):
        first, count = writer.table(ranges)
        body.append("const RangeTable %s{range_data + %d, %d};" % (ident, 2 * first, count))
    body.append("")

    members = [cp for o in orbits for cp in o]
    starts = [0]
    for o in orbits:
        starts.append(starts[-1] + len(o))
    body.append("const char32_t case_orbit_members[] = {")
    body += wrap(["0x%X" % cp for cp in members])
    body.append("};")
    body.append("const std::uint16_t case_orbit_starts[] = {")
    body += wrap([str(s) for s in starts])
    body.append("};")
    body.append("const std::size_t case_orbit_count = %d;" % len(orbits))
    entries = sorted((cp, i) for i, o in enumerate(orbits) for cp in o)
    body.append("const CaseEntry case_entries[] = {")
    body += wrap(["{0x%X, %d}" % e for e in entries])
    body.append("};")
    body.append("const std::size_t case_entry_count = %d;" % len(entries))

    head = HEADER.format(version=version, pcre2_note=pcre2_note,
                         licence=licence_notice()).splitlines()
    head.append("const std::uint32_t range_data[] = {")
    head += wrap(["0x%X" % v for v in writer.data])
    head.append("};")
    head.append("")
    text = "\n".join(head + body + FOOTER.splitlines()) + "\n"
    with open(args.out, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote %s (%d bytes, %d ranges)" % (args.out, len(text), len(writer.data) // 2),
          file=sys.stderr)


def licence_notice():
    """The permission notice of Debian's copyright file, as comment lines."""
    path = "/usr/share/doc/unicode-data/copyright"
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    start = text.index("UNICODE, INC. LICENSE AGREEMENT")
    end = text.index("Unicode and the Unicode logo are trademarks")
    lines = [line.rstrip() for line in text[start:end].strip().splitlines()]
    return "\n".join(("//   " + line.strip()).rstrip() for line in lines)


def wrap(items, width=96):
    lines, line = [], "   "
    for it in items:
        if len(line) + len(it) + 2 > width:
            lines.append(line)
            line = "   "
        line += " " + it + ","
    if line.strip():
        lines.append(line)
    return lines


HEADER = """\
// GENERATED BY tools/gen_unicode_tables.py; DO NOT EDIT.
// Command: python3 tools/gen_unicode_tables.py --ucd /usr/share/unicode
// Input: the Unicode Character Database {version} (Debian package unicode-data):
// UnicodeData, PropList, DerivedCoreProperties, Scripts, ScriptExtensions,
// PropertyAliases, PropertyValueAliases, CaseFolding, DerivedAge,
// extracted/DerivedBinaryProperties, emoji/emoji-data and the auxiliary break
// property files. {pcre2_note}.
// Code points assigned after Unicode 14.0 are left out, as if unassigned.
//
// The tables are derived from the Unicode data files and so are covered by
// their licence, quoted from /usr/share/doc/unicode-data/copyright:
//
{licence}
//
// Modification notice: these are not the data files themselves but ranges of
// code points per property value computed from them.
// clang-format off
#include <cstddef>
#include <cstdint>

#include "regex/unicode/unicode_data.hpp"

namespace valdrin::core::regex::unicode::detail {{
"""

FOOTER = """
}  // namespace valdrin::core::regex::unicode::detail
// clang-format on"""

if __name__ == "__main__":
    main()
