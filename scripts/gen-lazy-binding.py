#!/usr/bin/env python3
"""Writes the forwarding functions of a library bound at its first use.

The program does not link such a library; it links one small function per name it calls, of the
same name and type, that forwards to the library's own through plat::TLazyBinding. This script
writes those functions from the library's installed headers, so that their types are the
headers' own (the compiler checks each against the header's declaration).

    scripts/gen-lazy-binding.py platform/devices/gstreamerbinding.symbols
    scripts/gen-lazy-binding.py --check          every .symbols file of the tree: fails when a
                                                 committed forwarding file differs from what its
                                                 .symbols file and the installed headers give

The .symbols file says everything the generated file needs, one directive per line:

    output gstreamerbinding.cpp        the file written, beside the .symbols file
    what GStreamer                     how errors name the library
    header gst/gst.h                   the headers to include (in order)
    define OPJ_STATIC                  a macro defined before them (one that makes the headers
                                       declare the functions without default visibility)
    pkg gstreamer-1.0                  pkg-config modules giving the headers' compiler flags
    file libgstvideo-1.0.so.0          the files loaded, searched in order for every name
    shared                             the files' symbols are shared with the libraries they load
                                       themselves (plug-ins that expect to find their host's
                                       copy of what they also carry), not kept local to them
    bind GStreamerBind                 the function that binds explicitly (declared in the
                                       header of the same base name)
    namespace plat                     the namespace of that function (plat when not given)
    noreturn png_error                 a name to forward that never returns (it jumps or ends)
    data g_param_spec_types            a variable the library sets when it is loaded: the program
                                       gets its own copy, filled when the library is bound
    gst_bin_add                        a name to forward (any other line)

A function of variable arguments cannot be forwarded this way: the script refuses it, and it is
written by hand in another file (through its va_list twin, itself named here).
"""
import os
import re
import subprocess
import sys
import tempfile


def parse_symbols(path):
    config = {"header": [], "pkg": [], "file": [], "data": [], "names": [], "noreturn": [], "define": []}
    for raw in open(path):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        word, _, rest = line.partition(" ")
        if word in ("header", "pkg", "file", "data", "define"):
            config[word].append(rest.strip())
        elif word == "noreturn":
            config["noreturn"].append(rest.strip())
            config["names"].append(rest.strip())
        elif word in ("output", "what", "bind", "namespace"):
            config[word] = rest.strip()
        elif word == "shared":
            config["shared"] = True
        else:
            config["names"].append(word)
    for key in ("output", "what", "bind"):
        if key not in config:
            sys.exit(f"{path}: no '{key}' line")
    return config


def prototypes(config):
    """Every function the headers declare, as {name: (return type, [parameter types])}."""
    flags = subprocess.run(["pkg-config", "--cflags"] + config["pkg"], check=True, capture_output=True,
                           text=True).stdout.split()
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "headers.c")
        info = os.path.join(tmp, "headers.info")
        with open(src, "w") as f:
            for h in config["header"]:
                f.write(f"#include <{h}>\n")
        subprocess.run(["gcc", "-fsyntax-only", "-aux-info", info] + flags + [src], check=True)
        lines = open(info).read().splitlines()
    found = {}
    decl = re.compile(r"^/\* .* \*/ extern (.*?)\b([A-Za-z_][A-Za-z0-9_]*) \((.*)\);$")
    # A function returning a pointer to an array or function: "T (*name (parameters))".
    pointer_decl = re.compile(r"^/\* .* \*/ extern (.*?)\(\*([A-Za-z_][A-Za-z0-9_]*) \((.*)\)\);$")
    for line in lines:
        line = re.sub(r"\brestrict\b", "__restrict", line)
        m = pointer_decl.match(line)
        if m:
            found[m.group(2)] = (f"std::add_pointer_t<{m.group(1).strip()}>", split_parameters(m.group(3)))
            continue
        m = decl.match(line)
        if m:
            found[m.group(2)] = (m.group(1).strip(), split_parameters(m.group(3)))
    return found


def split_parameters(text):
    params, depth, cur = [], 0, ""
    for ch in text:
        if ch == "," and depth == 0:
            params.append(cur.strip())
            cur = ""
            continue
        depth += ch in "(["
        depth -= ch in ")]"
        cur += ch
    if cur.strip():
        params.append(cur.strip())
    return [] if params == ["void"] else params


def parameter(ctype, index):
    # The compiler writes a va_list parameter as the pointer it decays to.
    ctype = ctype.replace("__va_list_tag *", "va_list")
    # A type with parentheses or brackets (a function pointer, an array) cannot take a name after
    # it; std::type_identity_t names it whole.
    if "(" in ctype or "[" in ctype:
        return f"std::type_identity_t<{ctype}> a{index}"
    return f"{ctype} a{index}"


def generate(symbols_path, check=False):
    config = parse_symbols(symbols_path)
    protos = prototypes(config)
    names = sorted(set(config["names"]))
    functions = []
    for name in names:
        if name not in protos:
            sys.exit(f"{name}: no function of that name in the headers")
        ret, params = protos[name]
        if "..." in params:
            sys.exit(f"{name}: takes variable arguments; write its forwarder by hand")
        args = ", ".join(parameter(p, i + 1) for i, p in enumerate(params))
        call = ", ".join(f"a{i + 1}" for i in range(len(params)))
        if name in config["noreturn"]:
            body = f"QM_FORWARD({name})({call}); __builtin_unreachable();"
        else:
            body = f"return QM_FORWARD({name})({call});"
        functions.append(f"QM_HIDDEN {ret}({name})({args}) {{ {body} }}")

    base = os.path.splitext(config["output"])[0]
    folder = os.path.dirname(os.path.abspath(symbols_path))
    rel_folder = os.path.relpath(folder, os.path.join(os.path.dirname(__file__), ".."))
    lines = lambda items: "".join(f"{item}\n" for item in items)
    defines = lines(f"#define {d}  // the forwarders are the program's own: hidden" for d in config["define"])
    headers = lines(f"#include <{h}>" for h in config["header"])
    data = variables = ""
    if config["data"]:
        data = lines(['extern "C" {'] + [f"QM_HIDDEN decltype(::{v}) {v}{{}};  // NOLINT" for v in config["data"]]
                     + ['}  // extern "C"', ""])
        variables = lines(["const plat::TLazyBinding::TVariable Variables[] = {"]
                          + [f'    {{"{v}", &{v}, sizeof({v})}},' for v in config["data"]] + ["};", ""])
    files = ", ".join(f'"{f}"' for f in config["file"])
    variable_args = "Variables, std::size(Variables)" if config["data"] else "nullptr, 0"
    if config.get("shared"):
        variable_args += ", /*Shared=*/true"
    text = f"""\
// Written by scripts/gen-lazy-binding.py from {os.path.basename(symbols_path)}; change that file and run the script again.
// {config['what']}, bound at its first use: each function below has the name and type of the library's own
// and forwards to it.
#include "{rel_folder}/{base}.h"

{defines}{headers}
#include <cstdarg>
#include <iterator>
#include <type_traits>

#include "platform/rtl/lazybinding.h"

#define QM_HIDDEN __attribute__((visibility("hidden")))

{data}namespace {{

{variables}const char* const Names[] = {{
{lines(f'    "{n}",' for n in names)}}};

enum TName : unsigned {{
{lines(f"    N_{n}," for n in names)}}};

plat::TLazyBinding& Binding() {{
    static auto* binding = new plat::TLazyBinding("{config['what']}", {{{files}}}, Names, std::size(Names),
                                                  {variable_args});
    return *binding;  // never freed: the library stays loaded until the process ends
}}

}}  // namespace

bool {config.get('namespace', 'plat')}::{config['bind']}(std::string* Error) {{ return Binding().Bind(Error); }}

#define QM_FORWARD(Name) reinterpret_cast<decltype(&::Name)>(Binding().Address(N_##Name))

// Each name is in parentheses: some are also function-like macros of the headers.
// NOLINTBEGIN
extern "C" {{
{lines(functions)}}}  // extern "C"
// NOLINTEND
"""
    path = os.path.join(folder, config["output"])
    # clang-format reads .clang-format from the folders above the file it formats: the text is
    # formatted beside its destination, under a name of its own.
    with tempfile.NamedTemporaryFile("w", dir=folder, prefix=".gen-", suffix=".cpp", delete=False) as f:
        f.write(text)
    try:
        subprocess.run(["clang-format", "-i", f.name], check=True)
        formatted = open(f.name).read()
    finally:
        os.unlink(f.name)
    if check:
        current = open(path).read() if os.path.exists(path) else ""
        if current != formatted:
            print(f"{path} does not match {symbols_path}: run scripts/gen-lazy-binding.py {symbols_path}")
            return False
        return True
    with open(path, "w") as f:
        f.write(formatted)
    print(f"{path}: {len(functions)} functions")
    return True


def all_symbols_files():
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    listed = subprocess.run(["git", "-C", top, "ls-files", "*.symbols"], check=True, capture_output=True,
                            text=True).stdout.split()
    return [os.path.join(top, p) for p in listed]


if __name__ == "__main__":
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    if args[0] == "--check":
        paths = args[1:] or all_symbols_files()
        results = [generate(p, check=True) for p in paths]
        if not all(results):
            sys.exit(1)
        print(f"Lazy bindings: the {len(paths)} forwarding files match their .symbols files.")
    else:
        for p in args:
            generate(p)
