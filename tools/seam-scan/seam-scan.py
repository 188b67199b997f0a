#!/usr/bin/python3
"""seam-scan: lists the seams of src/ as the compiler sees them.

  seam-scan.py BUILD_DIR [-o LIST] [--check LIST] [-j N]

Parses every translation unit of src/ named in BUILD_DIR/compile_commands.json (configure with
CMAKE_EXPORT_COMPILE_COMMANDS=ON) with libclang and writes one line per seam, sorted:

  abstract HEADER CLASS : DERIVED...     a class with pure virtual functions, and the classes of
                                         src/ that derive from it (directly or not) and are no
                                         longer abstract
  slot HEADER SCOPE::NAME                a function-pointer variable, static member or hook-table
                                         field declared in a header
  setter HEADER SCOPE::NAME              a function whose function-pointer or object-pointer
                                         parameter it stores in static storage (a setter of any
                                         name, a hook registration)
  uncalled HEADER SCOPE::NAME            a function a header declares for other files that nothing
                                         in src/ refers to

With --check the list is compared with LIST instead of written; the exit status is 1 when they
differ. Needs Debian's python3-clang (run with the system python).
"""
import argparse
import functools
import json
import multiprocessing
import os
import shlex
import sys

import clang.cindex as ci

SRC = None
K = ci.CursorKind

RECORDS = (K.CLASS_DECL, K.STRUCT_DECL, K.CLASS_TEMPLATE, K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION)
SCOPES = RECORDS + (K.NAMESPACE, K.LINKAGE_SPEC, K.UNEXPOSED_DECL)
FUNCTIONS = (K.FUNCTION_DECL, K.CXX_METHOD, K.FUNCTION_TEMPLATE, K.CONSTRUCTOR, K.DESTRUCTOR, K.CONVERSION_FUNCTION)
# Statements whose parts are statements of their own: a store is looked for in the smallest one.
COMPOUND = (K.COMPOUND_STMT, K.IF_STMT, K.FOR_STMT, K.WHILE_STMT, K.DO_STMT, K.SWITCH_STMT, K.CASE_STMT,
            K.DEFAULT_STMT, K.CXX_FOR_RANGE_STMT, K.CXX_TRY_STMT, K.CXX_CATCH_STMT, K.LABEL_STMT)


# Options of the project's compiler that clang's parser does not take.
GCC_ONLY = {"-maccumulate-outgoing-args", "-fno-gcse", "-fno-tree-vectorize", "-fconserve-stack"}


def load_library():
    if ci.Config.loaded:
        return
    for path in ("/usr/lib/x86_64-linux-gnu/libclang-14.so.1", "/usr/lib/llvm-14/lib/libclang.so.1"):
        if os.path.exists(path):
            ci.Config.set_library_file(path)
            return


def in_src(cursor):
    loc = cursor.location
    return loc.file is not None and loc.file.name.startswith(SRC)


@functools.lru_cache(maxsize=None)
def relative(name):
    return os.path.relpath(os.path.realpath(name), SRC)


def rel(cursor):
    return relative(cursor.location.file.name)


def is_header(cursor):
    return rel(cursor).endswith(".h")


def scope_name(cursor):
    """The qualified name without the anonymous scopes."""
    parts = []
    c = cursor
    while c is not None and c.kind != K.TRANSLATION_UNIT:
        if c.spelling and c.kind != K.LINKAGE_SPEC:
            parts.append(c.spelling)
        c = c.semantic_parent
    return "::".join(reversed(parts))


def is_function_pointer(t):
    t = t.get_canonical()
    return t.kind == ci.TypeKind.POINTER and t.get_pointee().get_canonical().kind in (
        ci.TypeKind.FUNCTIONPROTO, ci.TypeKind.FUNCTIONNOPROTO)


def is_object_pointer(t):
    """A pointer to a class: what an installed service or interface is held by."""
    t = t.get_canonical()
    if t.kind not in (ci.TypeKind.POINTER, ci.TypeKind.LVALUEREFERENCE):
        return False
    p = t.get_pointee().get_canonical()
    return p.kind == ci.TypeKind.RECORD and p.get_declaration().kind in (K.CLASS_DECL, K.STRUCT_DECL)


def is_interface_pointer(t):
    """A pointer to an abstract class: an installed service."""
    if not is_object_pointer(t):
        return False
    d = t.get_canonical().get_pointee().get_declaration()
    d = d.get_definition() or d
    return d.kind in (K.CLASS_DECL, K.STRUCT_DECL) and d.is_abstract_record()


def polymorphic(decl, seen=None):
    if decl is None or decl.kind not in RECORDS:
        return False
    seen = seen or set()
    if decl.get_usr() in seen:
        return False
    seen.add(decl.get_usr())
    d = decl.get_definition() or decl
    for c in d.get_children():
        if c.kind in (K.CXX_METHOD, K.DESTRUCTOR) and c.is_virtual_method():
            return True
        if c.kind == K.CXX_BASE_SPECIFIER and polymorphic(c.type.get_declaration(), seen):
            return True
    return False


def static_storage(var):
    """A variable that outlives every call: global, namespace, static member or static local."""
    if var is None or var.kind != K.VAR_DECL:
        return False
    parent = var.semantic_parent
    if parent is not None and parent.kind in FUNCTIONS:
        return var.storage_class == ci.StorageClass.STATIC
    return True


# What this process has walked already: a header's classes and inline functions are met again in
# every unit that includes them, and are reported by the first.
SEEN = set()


class Scan:
    def __init__(self):
        self.abstract = {}  # usr -> (header, name)
        self.bases = {}  # usr -> (name, abstract, [base usr])
        self.slots = set()
        self.setters = set()
        self.declared = {}  # usr -> (header, name) of functions headers offer
        self.referenced = set()
        self.walked = SEEN

    # ---- declarations ----

    def decl(self, c):
        if c.kind in (K.NAMESPACE, K.LINKAGE_SPEC, K.UNEXPOSED_DECL):
            for d in c.get_children():
                if in_src(d):
                    self.decl(d)
            return
        if c.kind in RECORDS and c.is_definition():
            self.record(c)
            return
        if c.kind in FUNCTIONS:
            self.function(c)
            return
        if c.kind == K.VAR_DECL:
            if is_header(c) and is_function_pointer(c.type) and c.semantic_parent.kind not in FUNCTIONS:
                self.slots.add(rel(c) + " " + scope_name(c))
            self.body(c, None)

    def record(self, c):
        usr = c.get_usr()
        if not usr.startswith("c:@S@") and "@S@" not in usr and "@ST>" not in usr:
            pass
        key = "record " + usr
        if key in SEEN and is_header(c):
            return
        SEEN.add(key)
        name = scope_name(c)
        bases = []
        for d in c.get_children():
            if d.kind == K.CXX_BASE_SPECIFIER:
                b = d.type.get_canonical().get_declaration()
                if b.kind == K.NO_DECL_FOUND:
                    b = d.referenced
                if b is not None:
                    b = b.get_definition() or b
                    if b.kind == K.CLASS_TEMPLATE or b.get_usr():
                        bases.append(b.get_usr())
            elif d.kind == K.FIELD_DECL:
                if is_header(c) and is_function_pointer(d.type):
                    self.slots.add(rel(c) + " " + scope_name(d))
            elif d.kind in RECORDS and d.is_definition():
                self.record(d)
            elif d.kind in FUNCTIONS:
                self.function(d)
            elif d.kind == K.VAR_DECL:
                self.decl(d)
        abstract = c.kind != K.CLASS_TEMPLATE and c.is_abstract_record()
        if usr not in self.bases or abstract:
            self.bases[usr] = (name, abstract, bases)
        if abstract and is_header(c):
            self.abstract[usr] = (rel(c), name)

    def function(self, c):
        usr = c.get_usr()
        if is_header(c) and self.offered(c):
            self.declared.setdefault(usr, (rel(c), scope_name(c)))
        if c.is_definition() and usr not in self.walked:
            self.walked.add(usr)
            self.setter(c)
            self.body(c, usr)

    @staticmethod
    def offered(c):
        """A function a header offers to other files by name: not virtual, not special."""
        if c.kind not in (K.FUNCTION_DECL, K.CXX_METHOD):
            return False
        if c.kind == K.CXX_METHOD and (c.is_virtual_method() or c.access_specifier == ci.AccessSpecifier.PRIVATE):
            return False
        if c.spelling.startswith("operator") or c.storage_class == ci.StorageClass.STATIC and c.kind == K.FUNCTION_DECL:
            return False
        parent = c.semantic_parent
        while parent is not None and parent.kind != K.TRANSLATION_UNIT:
            if parent.kind == K.NAMESPACE and not parent.spelling:
                return False
            if parent.kind in (K.CLASS_TEMPLATE, K.CLASS_TEMPLATE_PARTIAL_SPECIALIZATION):
                return False
            parent = parent.semantic_parent
        return True

    # ---- bodies: references and stores ----

    def body(self, c, owner):
        stack = list(c.get_children())
        while stack:
            n = stack.pop()
            if n.kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR, K.CALL_EXPR, K.OVERLOADED_DECL_REF):
                r = n.referenced
                if r is not None and r.kind in FUNCTIONS:
                    u = r.get_usr()
                    if u != owner:
                        self.referenced.add(u)
                    t = r.get_template() if hasattr(r, "get_template") else None
                if n.kind == K.OVERLOADED_DECL_REF:
                    for i in range(n.get_num_overloaded_decls() if hasattr(n, "get_num_overloaded_decls") else 0):
                        self.referenced.add(n.get_overloaded_decl(i).get_usr())
            elif n.kind == K.LAMBDA_EXPR or n.kind in RECORDS:
                pass
            stack.extend(n.get_children())

    def setter(self, c):
        params = [p for p in c.get_arguments() if is_function_pointer(p.type) or is_interface_pointer(p.type)]
        if not params:
            return
        wanted = {p.get_usr() or p.hash for p in params}
        names = {p.spelling for p in params}
        for stmt in self.statements(c):
            refs = list(self.refs(stmt))
            if not any(r.kind == K.PARM_DECL and r.spelling in names and r.semantic_parent == c for r in refs) and \
                    not any(r.kind == K.PARM_DECL and r.spelling in names for r in refs):
                continue
            if any(self.storage(r) for r in refs):
                header = c.canonical if in_src(c.canonical) else c
                if is_header(header):
                    self.setters.add(rel(header) + " " + scope_name(c))
                return
        del wanted

    @staticmethod
    def statements(c):
        out = []
        stack = [d for d in c.get_children() if d.kind == K.COMPOUND_STMT]
        while stack:
            n = stack.pop()
            if n.kind in COMPOUND:
                stack.extend(n.get_children())
            else:
                out.append(n)
        return out

    @staticmethod
    def refs(n):
        stack = [n]
        while stack:
            m = stack.pop()
            if m.kind in (K.DECL_REF_EXPR, K.MEMBER_REF_EXPR, K.CALL_EXPR):
                r = m.referenced
                if r is not None:
                    yield r
            if m.kind != K.LAMBDA_EXPR:
                stack.extend(m.get_children())

    @staticmethod
    def storage(r):
        if r.kind == K.VAR_DECL:
            return static_storage(r) and not r.type.is_const_qualified()
        # An accessor that hands out a table of its own (`hooks().slot = fn`).
        if (r.kind == K.FUNCTION_DECL or r.kind == K.CXX_METHOD and r.is_static_method()) and r.result_type.get_canonical().kind == ci.TypeKind.LVALUEREFERENCE:
            pointee = r.result_type.get_canonical().get_pointee()
            return not pointee.is_const_qualified()
        return False


def scan_unit(entry):
    load_library()
    args = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    keep = []
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-c"):
            skip = a == "-o"
            continue
        if a == entry["file"] or a.startswith("-f") and "sections" in a or a in GCC_ONLY:
            continue
        keep.append(a)
    keep += ["-Wno-everything", "-resource-dir", "/usr/lib/llvm-14/lib/clang/14.0.6"]
    try:
        tu = ci.Index.create().parse(entry["file"], args=keep, options=0)
    except ci.TranslationUnitLoadError:
        return {"file": entry["file"], "errors": ["libclang could not parse it"]}
    errors = [d.spelling for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    s = Scan()
    for c in tu.cursor.get_children():
        if in_src(c):
            s.decl(c)
    return {
        "file": entry["file"], "errors": errors[:3], "abstract": s.abstract, "bases": s.bases,
        "slots": sorted(s.slots), "setters": sorted(s.setters), "declared": s.declared,
        "referenced": sorted(s.referenced),
    }


def init(src):
    global SRC
    SRC = src


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("-o", dest="out")
    ap.add_argument("--check")
    ap.add_argument("-j", type=int, default=2)
    a = ap.parse_args()
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    src = os.path.join(root, "src") + os.sep
    init(src)
    with open(os.path.join(a.build, "compile_commands.json")) as f:
        entries = []
        seen = set()
        # Each file of src/ once, as the program's own targets build it (test targets add options).
        for e in json.load(f):
            name = os.path.realpath(e["file"])
            cmd = e.get("command", " ".join(e.get("arguments", [])))
            if name.startswith(src) and name not in seen and " -o src/" in cmd:
                seen.add(name)
                entries.append(e)
    with multiprocessing.Pool(a.j, initializer=init, initargs=(src,)) as pool:
        results = pool.map(scan_unit, entries, chunksize=4)
    abstract, bases, slots, setters, declared, referenced = {}, {}, set(), set(), {}, set()
    failed = False
    for r in results:
        if r["errors"]:
            print("seam-scan: %s: %s" % (r["file"], "; ".join(r["errors"])), file=sys.stderr)
            failed = True
            continue
        abstract.update(r["abstract"])
        for usr, (name, ab, b) in r["bases"].items():
            if usr not in bases or ab:
                bases[usr] = (name, ab, b)
        slots.update(r["slots"])
        setters.update(r["setters"])
        for usr, v in r["declared"].items():
            declared.setdefault(usr, v)
        referenced.update(r["referenced"])

    def derives(usr, base, seen):
        if usr == base:
            return True
        if usr in seen or usr not in bases:
            return False
        seen.add(usr)
        return any(derives(b, base, seen) for b in bases[usr][2])

    lines = []
    for usr, (header, name) in abstract.items():
        derived = sorted({bases[d][0] for d in bases if d != usr and not bases[d][1] and derives(d, usr, set())})
        lines.append("abstract %s %s : %s" % (header, name, " ".join(derived)))
    lines += ["slot " + s for s in slots]
    lines += ["setter " + s for s in setters]
    for usr, (header, name) in declared.items():
        if usr not in referenced:
            lines.append("uncalled %s %s" % (header, name))
    text = "".join(l.rstrip() + "\n" for l in sorted(set(lines)))
    if a.check:
        if failed:
            return 2
        with open(a.check) as f:
            old = f.read()
        if old != text:
            import difflib
            sys.stdout.writelines(difflib.unified_diff(old.splitlines(True), text.splitlines(True), a.check, "scan"))
            return 1
        return 0
    if a.out:
        with open(a.out, "w") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 2 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
