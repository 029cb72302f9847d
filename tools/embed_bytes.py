#!/usr/bin/env python3
"""Writes a C++ source defining `std::string_view NAMESPACE::FUNCTION()` that
returns the bytes of INPUT. Used at build time for the compiled-in root
certificates.

usage: embed_bytes.py NAMESPACE FUNCTION INPUT OUTPUT HEADER
"""
import sys


def main() -> None:
    namespace, function, source, output, header = sys.argv[1:6]
    data = open(source, "rb").read()
    lines = []
    for i in range(0, len(data), 24):
        lines.append(",".join(str(b) for b in data[i:i + 24]))
    body = ",\n".join(lines) if lines else "0"
    with open(output, "w", encoding="ascii") as out:
        out.write(f"// Generated at build time by tools/embed_bytes.py from {source}.\n")
        out.write(f'#include "{header}"\n\n')
        out.write(f"namespace {namespace} {{\nnamespace {{\n")
        out.write(f"constexpr unsigned char bytes[] = {{\n{body}\n}};\n}}  // namespace\n\n")
        out.write(f"std::string_view {function}() {{\n")
        out.write(f"  return {{reinterpret_cast<const char*>(bytes), {len(data)}}};\n}}\n\n")
        out.write(f"}}  // namespace {namespace}\n")


if __name__ == "__main__":
    main()
