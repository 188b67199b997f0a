#!/usr/bin/env python3
"""The whole script surface driven with extreme values, generated from what the engine lists of
itself. A first run of brask prints the console's classes (with their fields and methods) and its
global functions; the sweep then makes every class script can make (a control on a canvas, a scene
object in the mission group), sets each persistent field to each value of a table of extremes,
lets it wake, draw and tick for a few frames, calls each of its methods with each extreme in each
argument, deletes it, and calls every global function with each extreme in each argument.

Each batch of cases runs in its own brask process. A case fails on a crash, an abort, a sanitizer
report, a process that stops answering, or a call or frame longer than the limit; the run then
goes on from the next case. Each field and value is a case of its own, so a report names the class,
field and value, or the function or method and its arguments. Argument counts come from the source
(the registry lists names, not counts).

Each case is measured: it starts once what the last case made is deleted and a frame has passed,
with the heaps' figures and the process's resident size (brask --test-probes, testHeapFigures), and
fails when what stays after it (the least figure over the next cases) grew past a stated margin.
The cases go in script files under the compiler's limit of 1 MiB; a case no such file can hold is
a fault named as such.

The tripwire, when armed, holds every case to the large-block rule but those whose value is the
script string of 64 KiB: text that script already holds is the interpreter's own memory, and a
copy of it costs what the script paid, so those cases run in batches of their own that only record
(their sites are counted). Every other value (a number, a pattern, a vector, an id, a script) runs
armed to fail: a block it makes of 64 KiB or more, or outside bytes it reads, outside a load scope
and unmarked is a fault, named by its site and, narrowed by running halves of the batch, its case.

  surfaceSweep.py run BRASK SRC DATA WORK [--part K/N] [--only classes|functions|held|datablocks|variables]
                  [--full] [--jobs J]
  surfaceSweep.py list BRASK WORK       the surface: classes, fields, methods and functions, counted
  surfaceSweep.py check BRASK SRC WORK  fails when the listing and the registry's records disagree
  surfaceSweep.py selftest BRASK DATA WORK  the sweep's instruments tried on cases made to trip them

The gate (without --full) sets every field and calls every method and function with the values
most likely to break them; --full runs the whole table, inherited methods included.
"""
import concurrent.futures
import json
import os
import re
import select
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tools', 'tripwire'))
import summary  # noqa: E402  (the tripwire's own reading of its reports)

# The table of extremes: (name, script expression). The long ones are built at run time.
VALUES = [
    ('zero', '"0"'),
    ('minusOne', '"-1"'),
    ('one', '"1"'),
    ('int32Max', '"2147483647"'),
    ('int32Min', '"-2147483648"'),
    ('uint32Max', '"4294967295"'),
    ('huge', '"1e30"'),
    ('minusHuge', '"-1e30"'),
    ('nan', '"nan"'),
    ('infinity', '"inf"'),
    ('string64K', '$sweepBig'),  # built only in the batches of text cases
    ('starPattern', '$sweepStars'),
    ('badVector', '"1 2 nan x"'),
    ('deletedId', '$sweepDead'),
    # Script that deletes the objects under test, for fields and arguments the engine runs as script.
    ('deletesSelf', '"sweepDropAll();"'),
]
GATE_VALUES = ('int32Max', 'minusOne', 'nan', 'string64K', 'starPattern', 'deletedId')

# What the sweep does not call, and why. Everything else is called.
SKIPPED_FUNCTIONS = {
    'quit': 'ends the program',
    'restartInstance': 'ends the program',
    'quitWithErrorMessage': 'shows the fatal error screen, which halts by design',
}
# The host's test probes (--test-probes): the sweep's own instruments, left out of the surface.
PROBES = ('testListEntries', 'testHeapFigures')
SKIPPED_METHODS = {
    'delete': 'called last on each object, by the sweep itself',
}
# Classes made only by the engine.
UNMADE = {
    'GuiCanvas': 'one canvas per program; its methods run on the canvas the sweep made',
}

# A call or a frame that takes more processor time than this fails (the process's own time, so a
# busy machine does not make a case slow); sanitizer and valgrind builds scale it.
CASE_SECONDS = 2.0


def slow_factor():
    return float(os.environ.get('SURFACE_SLOW_FACTOR', '1'))


def judge_resident():
    """Whether the resident size is judged: not under a sanitizer that holds freed blocks back."""
    return os.environ.get('SURFACE_RESIDENT', 'on') != 'off'


# --- The surface as the engine lists it ---

LISTING = '''dumpConsoleClasses();
echo("sweep: functions");
dumpConsoleFunctions();
echo("sweep: entries");
testListEntries();
echo("sweep: listed");
quit();
'''

ENTRY = re.compile(r'^\s+virtual (\S+) (\w+)\((.*)\) \{\}$')
FIELD = re.compile(r'^\s+(\w+) (\w+);$')
CLASS = re.compile(r'^class\s+(\w+)(?: : public (\w+))? \{')


def parse_listing(text):
    classes = {}
    functions = []
    current = None
    in_comment = False
    in_functions = False
    for line in text.splitlines():
        if in_comment:
            if '*/' in line:
                in_comment = False
            continue
        if line.lstrip().startswith('/*'):
            if '*/' not in line:
                in_comment = True
            continue
        if line.startswith('namespace Global {'):
            in_functions = True
            continue
        m = CLASS.match(line)
        if m:
            current = {'name': m.group(1), 'parent': m.group(2), 'methods': [], 'fields': [], 'args': {}}
            classes[current['name']] = current
            continue
        if line.startswith('};'):
            current = None
            in_functions = False
            continue
        m = ENTRY.match(line)
        if m:
            if in_functions:
                functions.append(m.group(2))
            elif current is not None:
                current['methods'].append(m.group(2))
                current['args'][m.group(2)] = m.group(3)
            continue
        m = FIELD.match(line)
        if m and current is not None and m.group(1) != 'deprecated':
            current['fields'].append((m.group(1), m.group(2)))
    return classes, sorted(set(functions))


# The registry's own records (brask --test-probes, testListEntries): each function and method with
# the argument counts it was registered with, and each variable bound to engine storage.
REG_ENTRY = re.compile(r'^entry (\S+) (\w+) (-?\d+) (-?\d+)$')
REG_VARIABLE = re.compile(r'^variable (\$?[\w:]+) (\S+)$')


def parse_registry(text):
    """Argument counts keyed by (namespace, name) in lower case ('' for the global namespace), as
    script sees them: argv[0] is the name and a method's argv[1] its object, so those are taken off;
    a maximum of 0 at registration (any number) is -1 here. And the bound variables (name, type)."""
    counts = {}
    variables = []
    in_entries = False
    for line in text.splitlines():
        line = line.strip()
        if line == 'sweep: entries':
            in_entries = True
            continue
        if line == 'sweep: listed':
            break
        if not in_entries:
            continue
        m = REG_ENTRY.match(line)
        if m:
            ns, name, lo, hi = m.group(1), m.group(2), int(m.group(3)), int(m.group(4))
            taken = 1 if ns == '-' else 2
            counts[('' if ns == '-' else ns.lower(), name.lower())] = (max(0, lo - taken),
                                                                       max(0, hi - taken) if hi > 0 else -1)
            continue
        m = REG_VARIABLE.match(line)
        if m:
            variables.append((m.group(1), m.group(2)))
    return counts, sorted(set(variables))


# The registrations the source spells out, for the check that the engine holds each of them (the
# counts come from the engine; macros that register on a class's behalf are not seen here).
REG_FUNCTION = re.compile(r'^ConsoleFunction\(\s*(\w+)\s*,', re.M)
REG_METHOD = re.compile(r'^ConsoleMethod\(\s*(\w+)\s*,\s*(\w+)\s*,', re.M)


def source_registrations(src):
    names = set()
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith('.cpp'):
                continue
            with open(os.path.join(root, name), errors='replace') as f:
                text = f.read()
            names |= {('', m.group(1).lower()) for m in REG_FUNCTION.finditer(text)}
            names |= {(m.group(1).lower(), m.group(2).lower()) for m in REG_METHOD.finditer(text)}
    return names


class Surface:
    """What the engine lists of itself: classes with fields and methods, global functions, the
    registry's argument counts and the bound variables."""

    def __init__(self, classes, functions, counts, variables):
        self.classes = classes
        self.functions = functions
        self.counts = counts
        self.variables = variables


def list_surface(brask, work):
    disc = os.path.join(work, 'listing')
    os.makedirs(disc, exist_ok=True)
    with open(os.path.join(disc, 'main.cs'), 'w') as f:
        f.write(LISTING)
    out = subprocess.run([brask, '--disc', disc, '--log', '--test-probes', '--frames', '5'], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, timeout=120).stdout.decode('utf-8', 'replace')
    if 'sweep: listed' not in out:
        raise SystemExit('the listing run did not finish:\n' + out[-4000:])
    classes, functions = parse_listing(out)
    counts, variables = parse_registry(out)
    return Surface(classes, [f for f in functions if f not in PROBES], counts, variables)


# --- Cases and their discs ---

HARNESS = '''// The sweep's stage: a canvas with a game view, a mission group and a local connection.
function onExit() {}
function resetCanvas() {}
function onNeedRelight() {}
function onDataBlockObjectReceived(%index, %total) {}
function onGhostAlwaysStarted(%count) {}
function onGhostAlwaysObjectReceived() {}
function GameConnection::onConnectRequest(%this, %address, %name) { return ""; }
function GameConnection::onConnect(%this, %name) { %this.transmitDataBlocks(1); }
function GameConnection::onDataBlocksDone(%this, %sequence)
{
   %this.setControlObject(SweepEye);
   %this.activateGhosting();
}
// The cases start once the client draws the scene (an object, not a variable, marks the start:
// the cases may delete every variable).
function GameConnection::initialControlSet(%this) { sweepStart(); }
function sweepStart()
{
   if (isObject(SweepStarted))
      return;
   new ScriptObject(SweepStarted);
   // The engine's own working memory fills for the first seconds of play and then holds: the
   // cases start once it has, so their memory is measured against a settled engine.
   schedule(SWEEP_SETTLE_MS, 0, "sweepCase0");
}

// The interpreter's string stack keeps the room it last grew to (doubling) for the calls that
// follow. The stage passes a long value in as many arguments at once as make as many bytes as any
// line of a case passes, and 64 KiB more for the depth a case calls from, so that the room is
// there before the cases: the first class or function of a batch is not charged with the stack's
// high-water mark.
function sweepStretch() {}

// The long values a datablock declaration may hold, built before the stage declares them.
function sweepLiterals()
{
   if ($sweepStars !$= "")
      return;
   %s = "x";
   for (%i = 0; %i < SWEEP_DOUBLINGS; %i++)
      %s = %s @ %s;
   $sweepBig = %s;
   %p = "";
   for (%i = 0; %i < 1000; %i++)
      %p = %p @ "*a";
   $sweepStars = %p;
   SWEEP_STRETCH
}

function sweepValues()
{
   // A ghost the client cannot add ends the local connection: the next case connects again.
   if (!isObject($sweepClient)) {
      echo("sweep: connecting again");
      $sweepClient = new GameConnection();
      $sweepClient.connectLocal();
   }
   if ($sweepReady $= "1")
      return;
   $sweepStars = "";
   sweepLiterals();
   %dead = new ScriptObject();
   $sweepDead = %dead.getId();
   %dead.delete();
   if (!isObject($sweepOther))
      $sweepOther = new ScriptObject();
   $sweepReady = "1";
}

// Puts a new object where it wakes, draws and ticks.
function sweepPlace(%o)
{
   if (!isObject(%o))
      return;
   if (%o.isMemberOfClass("GuiControl"))
      SweepView.add(%o);
   else if (%o.isMemberOfClass("SceneObject"))
      MissionGroup.add(%o);
}

// Gives the last field its value back and deletes the object made with it.
function sweepRestore()
{
   if ($sweepField !$= "" && isObject($sweepObj))
      $sweepObj.setFieldValue($sweepField, $sweepSaved);
   if ($sweepField2 !$= "" && isObject($sweepObj))
      $sweepObj.setFieldValue($sweepField2, $sweepSaved2);
   $sweepField = "";
   $sweepField2 = "";
   sweepDrop($sweepNew);
   // A variable set by a case gets its value back.
   if ($sweepUndo !$= "") {
      %undo = $sweepUndo;
      $sweepUndo = "";
      eval(%undo);
   }
}

// Marks the start of a case with the heaps' figures and the resident size, taken once the last
// case's objects are deleted.
function sweepMark(%k)
{
   echo("sweep: case " @ %k);
   echo("sweep: heap " @ %k @ " " @ testHeapFigures());
}

function sweepDropAll()
{
   sweepDrop($sweepNew);
   sweepDrop($sweepObj);
}

function sweepDrop(%o)
{
   if (isObject(%o))
      %o.delete();
}

$GUI::fontCacheDirectory = "fonts";
createCanvas("Sweep");
new GuiControlProfile(GuiDefaultProfile) { fontType = "DejaVu Sans"; fontSize = 14; fontColor = "255 255 255"; };
new GameTSCtrl(SweepView) { profile = GuiDefaultProfile; extent = "640 480"; };
Canvas.setContent(SweepView);
datablock CameraData(SweepEyeData) { category = "eye"; };
new SimGroup(MissionGroup) {
   new Camera(SweepEye) { dataBlock = SweepEyeData; position = "0 -30 5"; };
};
// The server's scene keeps its zone records in a pool that takes its first block (160 KiB) the
// first time an object is zoned there (a shape shown again after hiding): the stage zones its eye
// once, so that no case is charged with the block.
SweepEye.setHidden(1);
SweepEye.setHidden(0);
$sweepClient = new GameConnection();
$sweepClient.connectLocal();
sweepValues();
schedule(5000, 0, "sweepStart");
'''


def q(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def value_expr(name):
    return dict(VALUES)[name]


def call_lists(lo, hi, values, full):
    """Argument lists for a callable taking lo..hi script arguments (hi < 0: any number): each value
    in each argument, the others 1; and the fewest arguments."""
    if hi < 0:
        hi = lo + 3
    lists = [['"1"'] * lo]
    for position in range(hi):
        for v in values:
            args = ['"1"'] * max(lo, position + 1)
            args[position] = value_expr(v)
            lists.append(args)
    if not full:
        return lists
    # Every argument at once, each value.
    for v in values:
        lists.append([value_expr(v)] * hi)
    return lists


class Case:
    """One step of a batch: the script it runs and how it is named in a report."""

    def __init__(self, label, steps, needs=(), text=False):
        self.label = label
        self.steps = steps  # script bodies, a few frames apart
        self.needs = needs  # datablocks the stage declares for it
        self.text = text  # its value is the script string of 64 KiB
        self.measured = True  # its memory is held flat (an object made to live on is not)
        self.opened_by = None  # the case after which its own end is measured from, if not its own start
        self.keeps = ''  # why the memory it makes stays (its growth is noted, not failed)
        self.margin = HEAP_MARGIN  # the heap bytes it may leave behind
        self.step_ms = FRAME_MS  # the time from one step to the next
        self.settle_ms = FRAME_MS  # the time from its end (what it made deleted) to the next case
        self.last = False  # its field names a file: it runs in a batch of such cases
        self.sites = None  # the calls by name its script holds (counted when first measured)


TEXT = 'string64K'


def split_text(lists):
    """Argument lists without the long string, and those with it."""
    big = value_expr(TEXT)
    return [a for a in lists if big not in a], [a for a in lists if big in a]


def function_cases(functions, counts, values, full):
    cases = []
    for name in functions:
        if name in SKIPPED_FUNCTIONS:
            continue
        lo, hi = counts.get(('', name.lower()), (0, 3))
        for text, lists in zip((False, True), split_text(call_lists(lo, hi, values, full))):
            if not lists:
                continue
            lines = []
            for args in lists:
                label = '%s(%s)' % (name, ', '.join(a.strip('"') for a in args))
                lines.append('echo(%s);' % q('sweep: call ' + label[:200]))
                lines.append('sweepValues();')
                lines.append('%s(%s);' % (name, ', '.join(args)))
            case = Case('function ' + name + (' with ' + TEXT if text else ''), ['\n   '.join(lines)], text=text)
            case.keeps = KEEPS.get(name, '')
            cases.append(case)
    return cases


def method_chain(classes, name):
    chain = []
    while name and name in classes:
        chain.append(name)
        name = classes[name]['parent']
    return chain


def method_calls(owner, method, counts, values, full, target='%o', text=False):
    lo, hi = counts.get((owner.lower(), method.lower()), (0, 3))
    lines = []
    for args in split_text(call_lists(lo, hi, values, full))[text]:
        label = '%s::%s(%s)' % (owner, method, ', '.join(a.strip('"') for a in args))
        lines.append('echo(%s);' % q('sweep: call ' + label[:200]))
        lines.append('if (isObject(%s)) %s.%s(%s);' % (target, target, method, ', '.join(args)))
    return lines


# The gate's values for a field, by its type: those most likely to break what reads it.
GATE_BY_TYPE = {
    'int': ('int32Max', 'minusOne'),
    'bool': ('int32Max', 'nan'),
    'enumval': ('int32Max', 'string64K'),
    'float': ('nan', 'huge'),
    'string': ('string64K', 'starPattern', 'deletesSelf'),
    'caseString': ('string64K', 'starPattern'),
    'filename': ('string64K', 'starPattern'),
    'intList': ('int32Min', 'string64K'),
}
GATE_VECTOR = ('badVector', 'huge')
GATE_OBJECT = ('deletedId', 'minusOne')


def gate_values(kind):
    if kind in GATE_BY_TYPE:
        return GATE_BY_TYPE[kind]
    if kind.startswith(('Point', 'Color', 'Matrix', 'Rect', 'Box', 'TriggerPolyhedron')):
        return GATE_VECTOR
    return GATE_OBJECT


# Files a field names when the sweep makes an object that needs one (the rest keep their defaults).
ASSET_FIELDS = {
    'shapefile': 'shapes/rbox.dts', 'shapename': 'shapes/rbox.dts', 'baseshape': 'shapes/rbox.dts',
    'debrisshapename': 'shapes/rbox.dts', 'projectileshapename': 'shapes/rbox.dts',
    'explosionshape': 'shapes/rbox.dts', 'interiorfile': 'interiors/house.dif', 'terrainfile': 'terrains/hill.ter',
    'texturename': 'ui/plain', 'bitmap': 'ui/plain',
}


# Fields whose default a datablock's preload refuses, given a value it takes.
REQUIRED_FIELDS = {'dragforce': '"1"'}


def recipe(classes, cls):
    """What a new object of the class is given so that it registers: the datablock of the nearest
    class with one ("<Class>Data", declared by the stage) and the files its fields name."""
    given = [(f, q(ASSET_FIELDS[f.lower()])) for _, f in classes[cls]['fields'] if f.lower() in ASSET_FIELDS]
    given += [(f, REQUIRED_FIELDS[f.lower()]) for _, f in classes[cls]['fields'] if f.lower() in REQUIRED_FIELDS]
    if 'GuiControl' in method_chain(classes, cls):
        given += [('position', '"20 20"'), ('extent', '"200 100"')]  # on the screen, large enough to draw
    for ancestor in method_chain(classes, cls):
        if ancestor + 'Data' in classes:
            given.append(('dataBlock', 'SweepData' + ancestor))
            break
    return given


def datablocks(classes, names):
    """The stage's datablock declarations for the classes of a batch, made before the connection
    so the client has them."""
    out = []
    for cls in names:
        for field, value in recipe(classes, cls):
            if field != 'dataBlock':
                continue
            kind = value[len('SweepData'):] + 'Data'
            files = ' '.join('%s = %s;' % (f, v) for f, v in recipe(classes, kind) if f != 'dataBlock')
            line = 'datablock %s(%s) { category = "sweep"; %s };' % (kind, value, files)
            if line not in out:
                out.append(line)
    return out


def make_expr(classes, cls, field=None, value=None):
    given = [(f, v) for f, v in recipe(classes, cls) if not field or f.lower() != field.lower()]
    if field:
        given.append((field, value))
    return 'new %s() { %s }' % (cls, ' '.join('%s = %s;' % fv for fv in given)) if given else 'new %s()' % cls


# Pairs: two values that size the same work multiply, so each is also set with its partner. A name
# sizes work when one of its words (camel case split) counts (count, num, number, segments, nodes,
# points, per, rate, repeat, tiles, rows, columns, lines, items, depth, detail, level, times, or a
# first word max) or measures (size, width, height, length, radius, extent, dim, scale, lifetime,
# period, range, distance, area, span, res, resolution, and the one-letter w and h of argument
# lists). The pairs of a class are its numeric fields (int, float)
# with such names taken two at a time, and of a method its arguments with such names (an argument
# list without names gives none); both go to the high extreme of their type together (int32Max for
# whole numbers, huge for floats), on the living object and on a new one given both in its block.
# The gate takes the first PAIRS_GATE pairs of each class and method, counts before measures.
SIZING_WORDS = {'count', 'counts', 'num', 'number', 'segments', 'segment', 'nodes', 'node', 'points', 'per', 'rate',
                'repeat', 'tiles', 'rows', 'cols', 'columns', 'lines', 'items', 'depth', 'detail', 'level', 'times',
                'size', 'width', 'height', 'length', 'radius', 'extent', 'dim', 'scale', 'lifetime', 'period',
                'range', 'distance', 'area', 'span', 'res', 'resolution', 'w', 'h'}
PAIR_KINDS = {'int': 'int32Max', 'float': 'huge'}
PAIRS_GATE = 6


COUNTING_WORDS = {'count', 'counts', 'num', 'number', 'segments', 'segment', 'nodes', 'node', 'points', 'per', 'rate',
                  'repeat', 'tiles', 'rows', 'cols', 'columns', 'lines', 'items', 'depth', 'detail', 'level', 'times'}


def name_words(name):
    return [w.lower() for w in re.findall(r'[A-Z]+(?![a-z])|[A-Z]?[a-z]+|\d+', name)]


def sizes_work(name):
    """The name's words (camel case and underscores split) hold a sizing word, or it starts "max"."""
    words = name_words(name)
    return bool(words) and (words[0] == 'max' or any(w in SIZING_WORDS for w in words))


def counts_work(name):
    words = name_words(name)
    return bool(words) and any(w in COUNTING_WORDS for w in words)


def by_kind(pairs, name_of):
    """A count with a measure first (the products that grow fastest), then the rest, each in order."""
    return sorted(pairs, key=lambda p: counts_work(name_of(p[0])) == counts_work(name_of(p[1])))


def field_pairs(fields, full):
    """The pairs of a class's fields that size the same work: ((kind, name), (kind, name))."""
    sizing = [(k, f) for k, f in fields if k in PAIR_KINDS and sizes_work(f)]
    pairs = by_kind([(a, b) for i, a in enumerate(sizing) for b in sizing[i + 1:]], lambda f: f[1])
    return pairs if full else pairs[:PAIRS_GATE]


def argument_pairs(args, full):
    """The pairs of argument positions that size the same work, each (i, j, value i, value j),
    from the listing's argument text ("int x, int y, int w, int h")."""
    sizing = []
    for i, arg in enumerate(a.strip() for a in args.split(',') if a.strip()):
        words = re.findall(r'\w+', arg)
        if not words:
            continue
        if sizes_work(words[-1]):
            sizing.append((i, 'huge' if words[0] == 'float' else 'int32Max'))
    pairs = [(a[0], b[0], a[1], b[1]) for n, a in enumerate(sizing) for b in sizing[n + 1:]]
    return pairs if full else pairs[:PAIRS_GATE]


def pair_cases(classes, cls, counts, full, ensure):
    """The class's field pairs and, on its own methods, the argument pairs."""
    cases = []
    for (ka, fa), (kb, fb) in field_pairs(classes[cls]['fields'], full):
        va, vb = PAIR_KINDS[ka], PAIR_KINDS[kb]
        lines = ['sweepValues();', ensure,
                 'echo(%s);' % q('sweep: set %s.%s = %s with %s = %s' % (cls, fa, va, fb, vb)),
                 '$sweepField = %s; $sweepField2 = %s;' % (q(fa), q(fb)),
                 'if (isObject($sweepObj)) { $sweepSaved = $sweepObj.getFieldValue($sweepField); '
                 '$sweepSaved2 = $sweepObj.getFieldValue($sweepField2); '
                 '$sweepObj.setFieldValue($sweepField, %s); $sweepObj.setFieldValue($sweepField2, %s); }' %
                 (value_expr(va), value_expr(vb)),
                 'echo(%s);' % q('sweep: make %s with %s = %s, %s = %s' % (cls, fa, va, fb, vb)),
                 '$sweepNew = %s;' % make_pair_expr(classes, cls, (fa, value_expr(va)), (fb, value_expr(vb))),
                 'sweepPlace($sweepNew);']
        cases.append(Case('class %s pair %s = %s, %s = %s' % (cls, fa, va, fb, vb), ['\n   '.join(lines)]))
    for method in classes[cls]['methods']:
        if method in SKIPPED_METHODS:
            continue
        lo, hi = counts.get((cls.lower(), method.lower()), (0, 3))
        lines = []
        for i, j, vi, vj in argument_pairs(classes[cls]['args'].get(method, ''), full):
            if hi >= 0 and j >= hi:
                continue
            args = ['"1"'] * max(lo, j + 1)
            args[i], args[j] = value_expr(vi), value_expr(vj)
            label = '%s::%s(%s)' % (cls, method, ', '.join(a.strip('"') for a in args))
            lines.append('echo(%s);' % q('sweep: call ' + label[:200]))
            lines.append('if (isObject($sweepObj)) $sweepObj.%s(%s);' % (method, ', '.join(args)))
        if lines:
            cases.append(Case('class %s argument pairs of %s::%s' % (cls, cls, method),
                              ['\n   '.join(['sweepValues();', ensure] + lines)]))
    return cases


def make_pair_expr(classes, cls, *given_fields):
    names = {f.lower() for f, _ in given_fields}
    given = [(f, v) for f, v in recipe(classes, cls) if f.lower() not in names] + list(given_fields)
    return 'new %s() { %s }' % (cls, ' '.join('%s = %s;' % fv for fv in given))


def class_cases(classes, names, counts, values, full):
    """For each class: make it and place it; set each field in turn to each value (on the living
    object, and on a new one given the value in its block), a frame or two of waking, drawing and
    ticking after each; call the methods with each value in each argument; delete."""
    cases = []
    for cls in names:
        if cls in UNMADE:
            continue
        needs = datablocks(classes, [cls])
        first = len(cases)
        make = ['sweepValues();', 'echo(%s);' % q('sweep: make %s' % cls), '$sweepObj = %s;' % make_expr(classes, cls),
                'sweepPlace($sweepObj);', 'if (!isObject($sweepObj)) echo(%s);' % q('sweep: unmade ' + cls)]
        made = Case('class %s made' % cls, ['\n   '.join(make)])
        made.measured = False  # the object lives on; its class's run is measured at its deletion
        cases.append(made)
        ensure = 'if (!isObject($sweepObj)) { $sweepObj = %s; sweepPlace($sweepObj); }' % make_expr(classes, cls)
        for kind, field in classes[cls]['fields']:
            for v in (values if full else gate_values(kind)):
                lines = ['sweepRestore();', 'sweepValues();', ensure,
                         'echo(%s);' % q('sweep: set %s.%s = %s' % (cls, field, v)),
                         '$sweepField = %s;' % q(field),
                         'if (isObject($sweepObj)) { $sweepSaved = $sweepObj.getFieldValue($sweepField); '
                         '$sweepObj.setFieldValue($sweepField, %s); }' % value_expr(v),
                         'echo(%s);' % q('sweep: make %s with %s = %s' % (cls, field, v)),
                         '$sweepNew = %s;' % make_expr(classes, cls, field, value_expr(v)), 'sweepPlace($sweepNew);']
                cases.append(Case('class %s field %s = %s' % (cls, field, v), ['\n   '.join(lines)], text=v == TEXT))
        for owner in (method_chain(classes, cls) if full else [cls]):
            for method in classes[owner]['methods']:
                if method in SKIPPED_METHODS:
                    continue
                calls = ['sweepRestore();', 'sweepValues();', ensure]
                calls += method_calls(owner, method, counts, values, full, target='$sweepObj')
                calls.append('echo(%s);' % q('sweep: call %s::%s on another object' % (owner, method)))
                calls.append('%s::%s($sweepOther);' % (owner, method))
                cases.append(Case('class %s method %s::%s' % (cls, owner, method), ['\n   '.join(calls)]))
                calls = method_calls(owner, method, counts, values, full, target='$sweepObj', text=True)
                if calls:
                    calls = ['sweepRestore();', 'sweepValues();', ensure] + calls
                    cases.append(Case('class %s method %s::%s with %s' % (cls, owner, method, TEXT),
                                      ['\n   '.join(calls)], text=True))
        cases += pair_cases(classes, cls, counts, full, ensure)
        deleted = Case('class %s deleted' % cls,
                       ['echo(%s);\n   sweepRestore();\n   sweepDrop($sweepObj);' % q('sweep: delete ' + cls)])
        deleted.opened_by = made
        cases.append(deleted)
        for case in cases[first:]:
            case.needs = needs
            if ' method ' in case.label:
                case.margin = LIVING_MARGIN
    return cases


# Held: a sizing value kept for many frames on an object that is drawn and ticks, the living object
# given it and a new one made with it. The gate holds each numeric field that sizes work (the rule
# of the pairs) at its high extreme for half a second (some thirty frames); the full run holds each
# at each of its extremes
# for five.
HOLD_STEP_MS = 250
HOLD_GATE_MS = 500
HOLD_FULL_MS = 5000
HOLD_FULL_VALUES = {'int': ('int32Max', 'minusOne', 'int32Min'), 'float': ('huge', 'minusHuge', 'nan', 'infinity')}


def held_cases(classes, cls, full):
    if cls in UNMADE:
        return []
    made, ensure, deleted = class_frame(classes, cls)
    cases = [made]
    for kind, field in classes[cls]['fields']:
        if kind not in PAIR_KINDS or not sizes_work(field):
            continue
        for v in (HOLD_FULL_VALUES[kind] if full else (PAIR_KINDS[kind],)):
            lines = ['sweepValues();', ensure, 'echo(%s);' % q('sweep: hold %s.%s = %s' % (cls, field, v)),
                     '$sweepField = %s;' % q(field),
                     'if (isObject($sweepObj)) { $sweepSaved = $sweepObj.getFieldValue($sweepField); '
                     '$sweepObj.setFieldValue($sweepField, %s); }' % value_expr(v),
                     '$sweepNew = %s;' % make_expr(classes, cls, field, value_expr(v)), 'sweepPlace($sweepNew);']
            held = ['echo(%s);' % q('sweep: holding %s.%s = %s, %d ms' % (cls, field, v, t))
                    for t in range(HOLD_STEP_MS, (HOLD_FULL_MS if full else HOLD_GATE_MS) + 1, HOLD_STEP_MS)]
            case = Case('class %s field %s = %s held' % (cls, field, v), ['\n   '.join(lines)] + held)
            case.step_ms = HOLD_STEP_MS
            cases.append(case)
    if len(cases) == 1:
        return []
    cases.append(deleted)
    for case in cases:
        case.needs = datablocks(classes, [cls])
    return cases


def class_frame(classes, cls):
    """A class's first and last cases (the living object made, and deleted) and the line that
    makes it again if a case deleted it."""
    make = ['sweepValues();', 'echo(%s);' % q('sweep: make %s' % cls), '$sweepObj = %s;' % make_expr(classes, cls),
            'sweepPlace($sweepObj);', 'if (!isObject($sweepObj)) echo(%s);' % q('sweep: unmade ' + cls)]
    made = Case('class %s made' % cls, ['\n   '.join(make)])
    made.measured = False
    ensure = 'if (!isObject($sweepObj)) { $sweepObj = %s; sweepPlace($sweepObj); }' % make_expr(classes, cls)
    deleted = Case('class %s deleted' % cls,
                   ['echo(%s);\n   sweepRestore();\n   sweepDrop($sweepObj);' % q('sweep: delete ' + cls)])
    deleted.opened_by = made
    return made, ensure, deleted


# Datablocks run: each field of a datablock class whose objects script can make (the class named
# without "Data") at the gate's values for its type, in a datablock the stage declares before the
# client connects; an object of the class is made from it, placed, and runs DATABLOCK_RUN_MS of
# frames. The gate takes the first value for each field the datablock's own classes declare (the
# object model's generic fields are swept on every class already); the full run, every value.
DATABLOCK_RUN_MS = 100
GENERIC_FIELDS = {'canSaveDynamicFields', 'internalName', 'parentGroup', 'superclass', 'class'}
# Values a datablock declaration can hold before the stage has run: literals, and the long ones
# built by sweepLiterals() ahead of the declarations.
DATABLOCK_VALUES = [v for v, _ in VALUES if v not in ('deletedId',)]


# A field that names a file only the client loads (a debris shape), given a value that names none,
# passes the server's preload but makes the client refuse the datablock, and the engine ends the
# local connection; the stage connects again, and the same datablock, sent again, ends it again.
# Every datablock of a batch is sent as the client connects, so the cases of fields that name files
# go in batches of their own: only they can run with the server alone.
NAMES_A_FILE = re.compile(r'(file|shape|texture|bitmap|image|sound|profile|material)', re.I)


def datablock_users(classes):
    """Datablock class -> the class of the objects made from it."""
    return {d: d[:-4] for d in classes if d.endswith('Data') and d[:-4] in classes and d[:-4] not in UNMADE}


def datablock_cases(classes, db, user, full):
    cases = []
    for kind, field in classes[db]['fields']:
        files = ' '.join('%s = %s;' % (f, v) for f, v in recipe(classes, db) if f not in ('dataBlock', field))
        if field in GENERIC_FIELDS and not full:
            continue
        values = [v for v in (DATABLOCK_VALUES if full else gate_values(kind)[:1]) if v in DATABLOCK_VALUES]
        for v in values:
            name = 'SweepRun%s_%s_%s' % (db, field, v)
            declare = 'datablock %s(%s) { category = "sweep"; %s %s = %s; };' % (db, name, files, field, value_expr(v))
            given = [(f, x) for f, x in recipe(classes, user) if f != 'dataBlock'] + [('dataBlock', name)]
            make = 'new %s() { %s }' % (user, ' '.join('%s = %s;' % fx for fx in given))
            lines = ['sweepValues();', 'echo(%s);' % q('sweep: run %s from %s.%s = %s' % (user, db, field, v)),
                     'if (isObject(%s)) { $sweepNew = %s; sweepPlace($sweepNew); }' % (name, make),
                     'else echo(%s);' % q('sweep: the datablock %s.%s = %s was refused' % (db, field, v))]
            running = ['echo(%s);' % q('sweep: running %s' % user)]
            case = Case('datablock %s field %s = %s, a %s run' % (db, field, v, user), ['\n   '.join(lines)] + running,
                        text=v == TEXT)
            case.step_ms = DATABLOCK_RUN_MS
            case.needs = ['sweepLiterals();', declare]
            case.last = bool(NAMES_A_FILE.search(field))
            cases.append(case)
    return cases


# Bound variables: each variable the engine binds to its own storage set to the extremes of its
# type (the gate's values; the full run, every value) over a scene that is drawn and ticks (the
# classes of SCENE present, placed once for the batch), for VARIABLE_RUN_MS of frames, then given
# its value back. Variables that would end the sweep's own reading of the run are left out.
VARIABLE_RUN_MS = 60
VARIABLE_SETTLE_MS = 40  # two frames of FRAME_MS
SCENE = ('TerrainBlock', 'InteriorInstance', 'TSStatic', 'StaticShape', 'WaterBlock', 'Precipitation', 'Lightning',
         'Player')
SKIPPED_VARIABLES = {
    '$Con::printLevel': 'silences the console lines the sweep reads its marks from',
    '$Con::File': 'the log file; its writes are swept through the functions that write',
}
# Variables some of whose values stop what runs the sweep, held to the values that do not.
VARIABLE_VALUES = {
    # A scale of 0 or below (and text, read as 0) pauses the simulation, and with it the schedules
    # that step the sweep from case to case.
    '$timeScale': ('one', 'int32Max', 'huge', 'nan', 'infinity'),
}


def scene_cases(classes):
    made = Case('scene made', ['\n   '.join(['sweepValues();', '$sweepScene = new SimGroup();', 'MissionGroup.add($sweepScene);'] +
                                          ['$sweepScene.add(%s);' % make_expr(classes, c) for c in SCENE if c in classes])])
    made.measured = False
    made.needs = datablocks(classes, [c for c in SCENE if c in classes])
    deleted = Case('scene deleted', ['sweepDrop($sweepScene);'])
    deleted.opened_by = made
    deleted.needs = made.needs
    return made, deleted


def variable_cases(variables, values, full):
    cases = []
    for name, kind in variables:
        if name in SKIPPED_VARIABLES:
            continue
        for v in (values if full else gate_values(kind)):
            if name in VARIABLE_VALUES and v not in VARIABLE_VALUES[name]:
                continue
            lines = ['sweepValues();', 'echo(%s);' % q('sweep: variable %s = %s' % (name, v)),
                     '$sweepUndo = %s @ %s @ %s;' % (q(name + ' = "'), 'expandEscape(%s)' % name, q('";')),
                     '%s = %s;' % (name, value_expr(v))]
            running = ['echo(%s);' % q('sweep: running with %s = %s' % (name, v))]
            case = Case('variable %s = %s' % (name, v), ['\n   '.join(lines)] + running, text=v == TEXT)
            case.step_ms = VARIABLE_RUN_MS
            # The engine may give back memory while a value is set and take it again on the first
            # frame drawn with the old one (a terrain's blended light maps): the next case starts
            # once such a frame has been drawn, so it is not measured from the dip.
            case.settle_ms = VARIABLE_SETTLE_MS
            cases.append(case)
    return cases


def canvas_cases(classes, counts, values, full):
    """The canvas cannot be made twice: its own methods run on the sweep's canvas."""
    cases = []
    for text in (False, True):
        lines = []
        for method in classes.get('GuiCanvas', {}).get('methods', []):
            if method in ('setContent', 'pushDialog', 'popDialog', 'popLayer'):
                continue  # the stage itself; other controls are swept on it
            lines += method_calls('GuiCanvas', method, counts, values, full, target='Canvas', text=text)
        if lines:
            cases.append(Case('class GuiCanvas methods' + (' with ' + TEXT if text else ''),
                              ['sweepValues();\n   ' + '\n   '.join(lines), 'Canvas.setContent(SweepView);'], text=text))
    return cases


FRAME_MS = 20
SETTLE_MS = 3000
BATCH_CASES = 800
BATCH_FUNCTIONS = 60  # a step a frame or two after the last
BATCH_HELD = 60  # a second or more each
BATCH_DATABLOCKS = 150  # each a datablock the stage declares
BATCH_VARIABLES = 100


# The compiler takes a script of at most 1 MiB (a longer one is refused whole, with an error): the
# cases go in files of at most half that, and a step longer than a part is cut into functions of
# its own called one after the other.
COMPILER_LIMIT = 1 << 20
FILE_BYTES = 512 * 1024
PART_BYTES = 128 * 1024


class CaseTooLong(Exception):
    """A statement of a case that no file under the compiler's limit can hold."""

    def __init__(self, index, size):
        Exception.__init__(self, 'its script holds a statement of %d bytes: no case file under the compiler\'s '
                                 'limit of %d bytes can take it' % (size, COMPILER_LIMIT))
        self.index = index


def step_functions(fn, mark, body, after, index):
    """The step's function text, cut into parts when it is long."""
    text = 'function %s()\n{\n   %s\n   %s\n   %s\n}\n' % (fn, mark, body, after)
    if len(text) <= PART_BYTES:
        return [text]
    parts, part, size = [], [], 0
    for statement in body.split('\n   '):
        if len(statement) + 200 > FILE_BYTES:
            raise CaseTooLong(index, len(statement))
        if part and size + len(statement) > PART_BYTES:
            parts.append(part)
            part, size = [], 0
        part.append(statement)
        size += len(statement) + 4
    parts.append(part)
    texts = ['function %s_part%d()\n{\n   %s\n}\n' % (fn, n, '\n   '.join(p)) for n, p in enumerate(parts)]
    calls = '\n   '.join('%s_part%d();' % (fn, n) for n in range(len(parts)))
    return texts + ['function %s()\n{\n   %s\n   %s\n   %s\n}\n' % (fn, mark, calls, after)]


# The long values the stage builds, and their lengths in a batch of text cases and in another.
LONG_VALUES = (('$sweepBig', 1 << 16, 1), ('$sweepStars', 2000, 2000))


def stretch_call(cases, text):
    """The stage's call that grows the string stack to the room the cases' longest line (a call,
    a declaration) takes, with 64 KiB to spare; empty when no line passes a long value."""
    most = 0
    for c in cases:
        for body in list(c.steps) + list(c.needs):
            for line in body.split('\n'):
                most = max(most, sum(line.count(v) * (n if text else m) for v, n, m in LONG_VALUES))
    if not most:
        return ''
    value, size = ('$sweepBig', 1 << 16) if text else ('$sweepStars', 2000)
    return 'sweepStretch(%s);' % ', '.join([value] * -(-(most + (1 << 16)) // size))


def write_disc(disc, cases):
    """main.cs holds the stage; the cases go in files under the compiler's size limit, each run
    by exec before the first case. Each case starts by deleting what the last one made and notes
    the heaps' figures. Raises CaseTooLong for a case no file can hold."""
    os.makedirs(disc, exist_ok=True)
    chunks = [[]]
    size = 0
    for k, case in enumerate(cases):
        for s, body in enumerate(case.steps):
            fn = 'sweepCase%d' % k if s == 0 else 'sweepCase%d_%d' % (k, s)
            if s + 1 < len(case.steps):
                after = 'schedule(%d, 0, "sweepCase%d_%d");' % (case.step_ms, k, s + 1)
            else:
                after = 'schedule(%d, 0, "sweepCase%d_done");' % (FRAME_MS, k)
            mark = 'sweepRestore();\n   sweepMark(%d);' % k if s == 0 else ''
            for text in step_functions(fn, mark, body, after, k):
                if size + len(text) > FILE_BYTES:
                    chunks.append([])
                    size = 0
                chunks[-1].append(text)
                size += len(text) + 1
        # What the case made is deleted a frame later; the next case starts a frame after that,
        # once the deleted objects' memory has gone back at the end of its pass.
        after = 'sweepCase%d' % (k + 1) if k + 1 < len(cases) else 'sweepEnd'
        chunks[-1].append('function sweepCase%d_done()\n{\n   sweepRestore();\n   schedule(%d, 0, "%s");\n}\n' %
                          (k, case.settle_ms, after))
    for n, chunk in enumerate(chunks):
        text = '\n'.join(chunk)
        if len(text.encode('utf-8')) > COMPILER_LIMIT:
            raise CaseTooLong(0, len(text))
        with open(os.path.join(disc, 'cases%d.cs' % n), 'w') as f:
            f.write(text)
    needs = []
    for case in cases:
        needs += [n for n in case.needs if n not in needs]
    text = any(c.text for c in cases)
    stage = HARNESS.replace('SWEEP_DOUBLINGS', '16' if text else '0')
    stage = stage.replace('SWEEP_STRETCH', stretch_call(cases, text))
    stage = stage.replace('SWEEP_SETTLE_MS', str(SETTLE_MS))
    stage = stage.replace('new SimGroup(MissionGroup) {', '\n'.join(needs + ['new SimGroup(MissionGroup) {']))
    stage = stage.replace('sweepValues();\nschedule(5000', ''.join('exec("cases%d.cs");\n' % n for n in range(len(chunks))) +
                          'sweepValues();\nschedule(5000')
    with open(os.path.join(disc, 'main.cs'), 'w') as f:
        f.write(stage + '\nfunction sweepEnd()\n{\n   sweepRestore();\n   sweepMark(%d);\n   echo("sweep: end");\n'
                        '   quit();\n}\n' % len(cases))


# The files the stage and the recipes name, from other tests' data: (from, to on the disc).
ASSETS = [
    ('gfx/disc/fonts/DejaVu Sans 14 (ansi).uft', 'fonts/DejaVu Sans 14 (ansi).uft'),
    ('game/rbox.dts', 'shapes/rbox.dts'),
    ('interior_draw/disc/interiors/brick.png', 'shapes/base.body.png'),
    ('lighting_bake/disc/hill.ter', 'terrains/hill.ter'),
    ('interior_draw/disc/interiors/plain.png', 'terrains/grass.png'),
    ('lighting_bake/disc/house.dif', 'interiors/house.dif'),
    ('interior_draw/disc/interiors/stone.png', 'interiors/stone.blnd.png'),
    ('interior_draw/disc/interiors/plain.png', 'ui/plain.png'),
    ('game/projectileDisc/common/lighting/lightFalloffMono.png', 'common/lighting/lightFalloffMono.png'),
]


def copy_assets(data, disc):
    for source, target in ASSETS:
        os.makedirs(os.path.dirname(os.path.join(disc, target)), exist_ok=True)
        shutil.copy(os.path.join(data, source), os.path.join(disc, target))


# The compiler's refusal of a script longer than it takes: a case file the sweep wrote too long.
COMPILER_REFUSED = re.compile(r'the script is \d+ bytes long, more than the \d+ that are compiled')

REPORT = re.compile(r'(ERROR: AddressSanitizer|runtime error:|WARNING: ThreadSanitizer|==\d+== (Invalid|Conditional|Mismatched|Syscall))')


# The local connection ended: not a fault of the case (the engine drops a client whose ghost it cannot
# add), but the objects after it are drawn only once the stage connects again. Counted as notes.
DROPPED = re.compile(r'^(Connection error|Client \d+ packet error):')


def cpu_seconds(pid):
    """The processor time a process has used so far (all its threads)."""
    try:
        with open('/proc/%d/stat' % pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')
    except (OSError, IndexError, ValueError):
        return 0.0


def tripwire_env(text, work):
    """The tripwire's setting for a batch: as the run has it (off, or recording), but the armed
    run's failing mode only records for the cases of script text."""
    env = dict(os.environ)
    armed = env.get('BRASK_TRIPWIRE', '')
    if armed and (text or armed != 'fail'):
        env['BRASK_TRIPWIRE'] = 'record:' + os.path.join(work, 'tripwire')
        os.makedirs(os.path.join(work, 'tripwire'), exist_ok=True)
    return env


def run_batch(brask, data, work, cases, name, notes, env, heaps=None, writer=None):
    """Runs the cases; answers the faults, each (case index, what, last mark, last lines), and the
    sites an armed tripwire failed a process on, each (first case, last case, records). The heaps'
    figures at each case's start go to heaps, one {case index: figures} per process."""
    faults = []
    trips = []
    heaps = [] if heaps is None else heaps
    start = 0
    runs = 0
    while start < len(cases):
        runs += 1
        disc = os.path.join(work, '%s.%d' % (name, runs), 'disc')
        shutil.rmtree(os.path.dirname(disc), ignore_errors=True)
        (writer or write_disc)(disc, cases[start:])
        copy_assets(data, disc)
        write_dir = os.path.join(os.path.dirname(disc), 'write')
        os.makedirs(write_dir, exist_ok=True)
        frames = 400 + SETTLE_MS // 10 + sum(len(c.steps) * (c.step_ms // 5) + c.settle_ms // 5 + 6 for c in cases[start:])
        # One rasteriser thread: a case's processor time is then its frames' time, whatever else
        # the machine runs.
        command = os.environ.get('RUN_UNDER', '').split() + [brask, '--disc', disc, '--write-dir', write_dir, '--log',
                                                             '--test-probes', '--frames', str(frames),
                                                             '--gx-threads', '1']
        limit = CASE_SECONDS * slow_factor()
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        log = open(os.path.join(os.path.dirname(disc), 'log.txt'), 'w')
        case = -1
        mark = 'start-up'
        last = time.monotonic()
        last_cpu = cpu_seconds(proc.pid)
        slow = None
        ended = False
        tail = []
        reports = []
        tripped = []
        figures = {}
        heaps.append(figures)
        too_long = None
        buf = b''
        os.set_blocking(proc.stdout.fileno(), False)
        while True:
            ready, _, _ = select.select([proc.stdout], [], [], 0.25)
            now = time.monotonic()
            if ready:
                chunk = proc.stdout.read()
                if not chunk:
                    break
                buf += chunk
                *lines, buf = buf.split(b'\n')
                for raw in lines:
                    whole = raw.decode('utf-8', 'replace')
                    # A failing tripwire prints its sites as the process ends: whole frames.
                    if whole.startswith('tripwire: ') or (tripped and whole.lstrip().startswith(('#', '(inlined by)'))):
                        tripped.append(whole)
                    line = whole[:300].strip()
                    tail = (tail + [line])[-30:]
                    log.write(line + '\n')
                    if REPORT.search(line):
                        reports.append(line)
                    if DROPPED.search(line):
                        notes.append('%s: %s' % (mark, line))
                    if COMPILER_REFUSED.search(line) and too_long is None:
                        too_long = line
                    if line.startswith('sweep: heap '):
                        numbers = line.split()[2:]
                        if len(numbers) == 9 and all(n.isdigit() for n in numbers):
                            figures[start + int(numbers[0])] = [int(n) for n in numbers[1:]]
                        continue
                    if line.startswith('sweep: '):
                        cpu = cpu_seconds(proc.pid)
                        if cpu - last_cpu > limit and slow is None and case >= 0:
                            slow = (case, 'took %.1f s of processor time' % (cpu - last_cpu), mark)
                        last, last_cpu = now, cpu
                        body = line[len('sweep: '):]
                        if body.startswith('case '):
                            case = int(body.split()[1])
                        elif body == 'end':
                            ended = True
                        mark = body
            if now - last > max(limit * 5, 30):
                proc.kill()
                faults.append((start + max(case, 0), 'stopped answering (killed after %.0f s)' % (now - last), mark,
                               tail))
                break
            if proc.poll() is not None and not ready:
                break
        status = proc.wait()
        log.close()
        records = summary.parse_records('\n'.join(tripped))
        if status == TRIPWIRE_FAILED and records:
            trips.append((start, start + max(case, 0), records))
            status = 0
        if too_long:
            faults.append((start + max(case, 0), 'a case file over the compiler\'s limit: ' + too_long, mark, []))
            break
        if case < 0 and start == 0 and mark == 'start-up':
            raise SystemExit('the sweep\'s stage did not start:\n' + '\n'.join(tail))
        if slow:
            faults.append((start + slow[0], slow[1], slow[2], []))
        if reports:
            faults.append((start + max(case, 0), 'sanitizer or valgrind report: ' + reports[0], mark, tail))
        if ended and status == 0:
            break
        if not faults or faults[-1][0] != start + max(case, 0):
            how = 'exit status %d' % status if status >= 0 else 'signal %d' % -status
            if ended:
                how += ' at the end'
            elif status == 0:
                how = 'ended before the last case'
            faults.append((start + max(case, 0), how, mark, tail))
        if ended:
            break
        start = start + max(case, 0) + 1
    return faults, trips


# What a case may leave behind once what it made is deleted: the heaps' bytes (both arenas' free
# bytes, the unit heaps' free blocks at their sizes, and the host allocator's live bytes in its
# builds), and the process's resident size (which also grows as the heaps' pages are first touched
# and never shrinks, hence its wider margin). A class's whole run, from the case after its making
# (once the files it loads are in the resource cache, where they stay) to the case after its
# deletion, is held to the same margins. What the engine keeps by design stays inside them: the
# string table's new names, a few console caches that fill to their bound. What it keeps by design
# beyond them the stage makes before the cases (the string stack's room, the server scene's zone
# records) or the margin counts (each call by name's record, CALL_SITE_BYTES).
HEAP_MARGIN = 256 * 1024
# A method may give the object the class keeps for all its cases state of its own (an engine's
# tables): what it leaves behind is held to this, and given back by the object's deletion, which
# the class's whole run holds to HEAP_MARGIN.
LIVING_MARGIN = 4 << 20
RSS_MARGIN_KIB = 16 * 1024
# A span of cases also keeps what the first call of each of the sweep's own functions costs the
# interpreter (some 400 bytes a case): the span's margin grows by this for each case it holds.
SPAN_CASE_BYTES = 1024
# The interpreter keeps, for each call of a function by name in the code it holds, what that call
# found, made the first time the call runs: a record of 24 bytes in a 32-byte block and its place
# in its code's list, which grows by doubling (so at most 16 bytes more a call). They stay with the
# code, here the sweep's own case files, for the whole run, and running a call again adds nothing.
# A span of cases may keep this for each such call its cases hold (the method cases of a class
# with many methods hold thousands).
CALL_SITE_BYTES = 48
# A call by name: a function, or a namespace's function (Owner::method); not a method called on an
# object, whose record the code makes when it loads, nor an object's making or a statement.
CALL_BY_NAME = re.compile(r'(?<![\w.$%:])(\w+)(?:::\w+)?\s*\(')
SCRIPT_TEXT = re.compile(r'"(?:[^"\\]|\\.)*"|\'(?:[^\'\\]|\\.)*\'')
NOT_CALLS = re.compile(r'\b(?:if|while|for|switch\$?|return|function|new\s+\w+)\s*\(')
UNIT_BLOCK_BYTES = (32, 64, 128, 512)
# Faults the sweep has found that are reported and not yet fixed, by the start of the fault's line
# and a part of it: they are printed with their reason and do not fail the run. Each entry goes once its fault is fixed.
KNOWN_FAULTS = []
# Callables whose work is memory the engine keeps: their growth is noted, not failed.
KEEPS = {
    'populateAllFontCacheRange': 'fills every font\'s cache, whose sheets stay (each fill a load the heaps bound)',
    'populateFontCacheRange': 'fills a font\'s cache, whose sheets stay',
    'populateFontCacheString': 'fills a font\'s cache, whose sheets stay',
    'exportCachedFont': 'fills the font\'s cache to write it out; the sheets stay',
    'importCachedFont': 'loads a font cache, which stays',
    'aiConnect': 'each call makes an AI client connection, which stays until script deletes it',
}


# A case's growth is what stays: the least of the figures at the next 64 case starts (some two and
# a half seconds of play), so that working memory that lives out its time (a lightning strike's
# 1.6 s, a water surface's buffers while it is drawn) is not taken for a leak, while memory a case
# never gives back is.
SETTLE_CASES = 64


def call_sites(case):
    """The calls by name the case's script holds."""
    if case.sites is None:
        text = NOT_CALLS.sub(' ', SCRIPT_TEXT.sub('""', '\n'.join(case.steps)))
        case.sites = len(CALL_BY_NAME.findall(text))
    return case.sites


def used_bytes(f):
    return f[6] - f[0] - f[1] - sum(n * size for n, size in zip(f[2:6], UNIT_BLOCK_BYTES))


def memory_faults(cases, heaps, measured, notes):
    """The cases whose memory did not stay flat, each (case index, what); measured gathers each
    measured case's growth, (heap bytes, resident KiB, label), and notes the growth of cases that
    keep memory by design."""
    faults = []
    index = {id(c): i for i, c in enumerate(cases)}
    for figures in heaps:
        for k, case in enumerate(cases):
            if not case.measured:
                continue
            first = index[id(case.opened_by)] + 1 if id(case.opened_by) in index else k
            if first not in figures or k + 1 not in figures:
                continue
            after = [used_bytes(figures[j]) for j in range(k + 1, k + 1 + SETTLE_CASES) if j in figures]
            grown = (min(after) - used_bytes(figures[first]), figures[k + 1][7] - figures[first][7])
            measured.append(grown + (case.label,))
            margin = (case.margin + SPAN_CASE_BYTES * (k - first) +
                      CALL_SITE_BYTES * sum(call_sites(cases[j]) for j in range(first, k + 1)))
            over = []
            if grown[0] > margin:
                over.append('the heaps by %d bytes' % grown[0])
            if grown[1] > RSS_MARGIN_KIB and judge_resident():
                over.append('the resident size by %d KiB' % grown[1])
            if not over:
                continue
            what = 'memory not flat: grew %s (margins %d bytes, %d KiB)%s' % (
                ', '.join(over), margin, RSS_MARGIN_KIB, ' from %s' % cases[first].label if first != k else '')
            if case.keeps:
                notes.append('%s: %s; %s' % (case.label, what, case.keeps))
            else:
                faults.append((k, what))
    return faults


# The exit code of a process an armed tripwire fails.
TRIPWIRE_FAILED = 70
# Processes spent narrowing the sites of one batch to their cases.
NARROW_RUNS = 24


def keys_of(records):
    return {summary.site_key(kind, source, frames): (times, size, frames) for kind, source, times, size, frames in records}


def narrow(run, indices, keys, budget):
    """Which cases make each site: halves of the cases run in processes of their own, down to one
    case, while the budget lasts. Answers site -> the cases (a site that needs both halves keeps
    them all)."""
    if len(indices) <= 1 or budget[0] <= 0:
        return {k: indices for k in keys}
    found = {}
    half = len(indices) // 2
    for part in (indices[:half], indices[half:]):
        budget[0] -= 1
        seen = set()
        for _, _, records in run(part):
            seen |= set(keys_of(records)) & keys
        if seen:
            found.update(narrow(run, part, seen, budget))
    for k in keys - found.keys():
        found[k] = indices
    return found


def trip_faults(brask, data, work, cases, name, env, trips):
    """FAULT lines for the sites an armed tripwire failed the batch's processes on, each naming its
    site and the case that made it."""
    runs = [0]
    budget = [NARROW_RUNS]

    def run(part):
        runs[0] += 1
        _, more = run_batch(brask, data, work, [cases[i] for i in part], '%s.narrow%d' % (name, runs[0]), [], env)
        return [(part[first], part[last], records) for first, last, records in more]

    named = []
    for first, last, records in trips:
        sites = keys_of(records)
        found = narrow(run, list(range(first, last + 1)), set(sites), budget)
        for key in sorted(sites):
            times, size, frames = sites[key]
            where = found[key]
            who = cases[where[0]].label if len(where) == 1 else 'one of %d cases from %s to %s' % (
                len(where), cases[where[0]].label, cases[where[-1]].label)
            kind, source, site = key
            if source.startswith('past '):
                what = 'a %s past its marker\'s bound (%s)' % ('read' if kind == 'read' else 'block', source[5:])
            else:
                what = ('a read of outside bytes (%s)' % source if kind == 'read' else 'a block of 64 KiB or more') + \
                    ' outside a load scope'
            named.append('tripwire: %s at %s (%d times, %d bytes), made by %s' %
                         (what, site, times, size, who) +
                         ''.join('\n      ' + summary.short(f) for f in frames[:12]))
    return named


def check(brask, src, work):
    """Fails when the documentation listing and the registry's records disagree (a function or
    method the sweep would leave out without a word, or call with counts it guessed), or when the
    engine does not hold a registration the source spells out."""
    os.makedirs(work, exist_ok=True)
    surface = list_surface(brask, work)
    listed = {('', f.lower()) for f in surface.functions} | {('', p.lower()) for p in PROBES}
    for name, c in surface.classes.items():
        listed |= {(name.lower(), m.lower()) for m in c['methods']}
    registered = set(surface.counts)
    problems = ['listed without the registry\'s argument counts: ' + name(k) for k in sorted(listed - registered)]
    problems += ['registered, not listed: ' + name(k) for k in sorted(registered - listed)]
    problems += ['in the source, not registered: ' + name(k) for k in sorted(source_registrations(src) - registered)]
    fields = sum(len(c['fields']) for c in surface.classes.values())
    print('listed: %d classes, %d fields, %d methods, %d functions, %d bound variables; the registry: %d entries' %
          (len(surface.classes), fields, len(listed) - len(surface.functions) - len(PROBES), len(surface.functions),
           len(surface.variables), len(registered)))
    for line in problems:
        print(line)
    if problems or not fields or not surface.variables:
        sys.exit(1)


def selftest(brask, data, work):
    """The sweep's own instruments tried on cases made to trip them: a case longer than the
    compiler takes runs whole from files under its limit; a statement no file can hold is named as
    such; a case file over the limit is named as such, not as a case that did not end; a case that
    keeps a megabyte is named, one that gives it back is not, nor one that makes what the engine
    keeps by design and the sweep accounts for."""
    os.makedirs(work, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if k != 'BRASK_TRIPWIRE'}  # the cases' own blocks are large
    problems = []
    # Some 3 MiB of statements in one step, each counted when it runs.
    long_case = Case('long case', ['\n   '.join('$sweepCount++; // %s' % ('x' * 100) for _ in range(24000)) +
                                   '\n   echo("sweep: counted " @ $sweepCount);'])
    half = '%s = "x"; for (%i = 0; %i < 19; %i++) %s = %s @ %s;'
    gives = Case('gives a megabyte back', [half + ' $sweepA = %s; $sweepB = %s; deleteVariables("$sweepA");'
                                                  ' deleteVariables("$sweepB");'])
    keeps = Case('keeps a megabyte', [half + ' $sweepKeptA = %s; $sweepKeptB = %s; $sweepKeptC = %s; $sweepKeptD = %s;'])
    # The interpreter keeps the room its string stack, call frames and released variables grew
    # to: a first run of the same script grows them before anything is measured, and the case that
    # keeps holds twice what the released variables kept.
    warm = Case('warms the interpreter', gives.steps)
    warm.measured = False
    cases = [long_case, warm, gives, keeps, Case('after', ['$sweepKept = $sweepKept;'])]
    heaps = []
    faults, _ = run_batch(brask, data, work, cases, 'selftest', [], env, heaps)
    log = open(os.path.join(work, 'selftest.1', 'log.txt')).read()
    files = [f for f in os.listdir(os.path.join(work, 'selftest.1', 'disc')) if f.endswith('.cs')]
    sizes = [os.path.getsize(os.path.join(work, 'selftest.1', 'disc', f)) for f in files]
    if faults:
        problems.append('the cases did not run clean: %s' % [f[:3] for f in faults])
    if 'sweep: counted 24000' not in log:
        problems.append('the long case did not run whole')
    if max(sizes) > COMPILER_LIMIT or len(files) < 4:
        problems.append('case files of %s bytes' % sizes)
    named = memory_faults(cases, heaps, [], [])
    if [cases[k].label for k, _ in named] != ['keeps a megabyte']:
        problems.append('memory faults named %s' % [(cases[k].label, how) for k, how in named])
    # What the engine keeps by design and the sweep accounts for: the string stack's room for the
    # long text passed several times at once, the call records of a case's calls by name, and the
    # server scene's first block of zone records. Each is measured against a margin it would
    # overrun without the accounting.
    stretch = Case('passes the long text in five arguments at once',
                   ['sweepDrop(%s);' % ', '.join([value_expr(TEXT)] * 5)], text=True)
    calls = Case('calls functions by name 3000 times', ['\n   '.join('isObject(%d);' % i for i in range(3000))])
    calls.margin = 16 * 1024
    shown = Case('shows a hidden shape', ['%o = new Camera() { dataBlock = SweepEyeData; }; MissionGroup.add(%o); '
                                          '%o.setHidden(1); %o.setHidden(0); %o.delete();'])
    shown.margin = 64 * 1024
    cases = [stretch, calls, shown, Case('after', [''])]
    heaps = []
    faults, _ = run_batch(brask, data, work, cases, 'selftest.kept', [], env, heaps)
    if faults:
        problems.append('the cases of memory kept by design did not run clean: %s' % [f[:3] for f in faults])
    named = memory_faults(cases, heaps, [], [])
    if named:
        problems.append('memory the engine keeps by design named: %s' % [(cases[k].label, how) for k, how in named])
    try:
        write_disc(os.path.join(work, 'too-long'), [Case('one statement', ['echo("%s");' % ('y' * COMPILER_LIMIT)])])
        problems.append('a statement longer than the compiler takes was written')
    except CaseTooLong as e:
        if 'compiler\'s limit' not in str(e):
            problems.append('a statement too long was named: %s' % e)
    # A case file over the limit, as a sweep that does not cut would write it.
    over = os.path.join(work, 'over')
    run_batch_disc = [Case('in the long file', ['$sweepCount = 1;'])]

    def write_long(disc, cases):
        write_disc(disc, cases)
        with open(os.path.join(disc, 'cases0.cs'), 'a') as f:
            f.write('\n// %s\n' % ('z' * COMPILER_LIMIT))
    faults, _ = run_batch(brask, data, over, run_batch_disc, 'over', [], env, writer=write_long)
    if len(faults) != 1 or 'over the compiler\'s limit' not in faults[0][1]:
        problems.append('a case file over the limit was named: %s' % [f[:3] for f in faults])
    for line in problems:
        print('selftest: ' + line)
    print('selftest: %d problems' % len(problems))
    sys.exit(1 if problems else 0)


def name(key):
    return '%s::%s' % key if key[0] else key[1]


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    if sys.argv[1] == 'list':
        surface = list_surface(sys.argv[2], sys.argv[3])
        classes, functions = surface.classes, surface.functions
        fields = sum(len(c['fields']) for c in classes.values())
        methods = sum(len(c['methods']) for c in classes.values())
        print('classes %d fields %d methods %d functions %d' % (len(classes), fields, methods, len(functions)))
        print(json.dumps({'classes': classes, 'functions': functions, 'variables': surface.variables,
                          'counts': {name(k): v for k, v in sorted(surface.counts.items())}}, indent=1))
        return
    if sys.argv[1] == 'check':
        check(*sys.argv[2:5])
        return
    if sys.argv[1] == 'selftest':
        selftest(*sys.argv[2:5])
        return
    if sys.argv[1] != 'run':
        raise SystemExit(__doc__)
    brask, src, data, work = sys.argv[2:6]
    rest = sys.argv[6:]
    part, parts, only, full, jobs = 0, 1, None, False, 1
    while rest:
        opt = rest.pop(0)
        if opt == '--part':
            part, parts = (int(x) for x in rest.pop(0).split('/'))
        elif opt == '--only':
            only = rest.pop(0)
        elif opt == '--full':
            full = True
        elif opt == '--jobs':
            jobs = int(rest.pop(0))
        else:
            raise SystemExit('unknown option ' + opt)
    os.makedirs(work, exist_ok=True)
    surface = list_surface(brask, work)
    classes, functions, counts = surface.classes, surface.functions, surface.counts
    values = [v for v, _ in VALUES] if full else list(GATE_VALUES)

    # Each part takes every parts-th class and function, so parts run in parallel.
    my_classes = {c: classes[c] for i, c in enumerate(sorted(classes)) if i % parts == part}
    my_functions = [f for i, f in enumerate(functions) if i % parts == part]
    batches = []
    if only in (None, 'classes'):
        # Classes share a process up to a batch's worth of cases: a start costs more than most classes.
        # The cases of script text go in batches of their own, each class still made first and
        # deleted last.
        for text in (False, True):
            pending, first = [], None
            for cls in sorted(my_classes):
                if cls in UNMADE:
                    continue
                mine = class_cases(classes, [cls], counts, values, full)
                if text and not any(c.text for c in mine):
                    continue
                pending += [c for c in mine if c.text == text or c in (mine[0], mine[-1])]
                first = first or cls
                if len(pending) >= BATCH_CASES:
                    batches.append(('class.' + first + ('.text' if text else ''), pending, text))
                    pending, first = [], None
            if pending:
                batches.append(('class.' + first + ('.text' if text else ''), pending, text))
        if 'GuiCanvas' in my_classes:
            for case in canvas_cases(classes, counts, values, full):
                batches.append(('class.GuiCanvas' + ('.text' if case.text else ''), [case], case.text))
    if only in (None, 'functions'):
        fcases = function_cases(my_functions, counts, values, full)
        for text in (False, True):
            mine = [c for c in fcases if c.text == text]
            for i in range(0, len(mine), BATCH_FUNCTIONS):
                batches.append(('functions%s.%d' % ('.text' if text else '', i // BATCH_FUNCTIONS),
                                mine[i:i + BATCH_FUNCTIONS], text))
    if only in (None, 'held'):
        pending, first = [], None
        for cls in sorted(my_classes):
            mine = held_cases(classes, cls, full)
            if not mine:
                continue
            pending += mine
            first = first or cls
            if len(pending) >= BATCH_HELD:
                batches.append(('held.' + first, pending, False))
                pending, first = [], None
        if pending:
            batches.append(('held.' + first, pending, False))
    if only in (None, 'datablocks'):
        users = datablock_users(classes)
        for text in (False, True):
            for files in (False, True):
                pending, first = [], None
                suffix = ('.text' if text else '') + ('.files' if files else '')
                for db in sorted(d for d in users if d in my_classes):
                    mine = [c for c in datablock_cases(classes, db, users[db], full)
                            if c.text == text and c.last == files]
                    if not mine:
                        continue
                    pending += mine
                    first = first or db
                    if len(pending) >= BATCH_DATABLOCKS:
                        batches.append(('datablocks.' + first + suffix, pending, text))
                        pending, first = [], None
                if pending:
                    batches.append(('datablocks.' + first + suffix, pending, text))
    if only in (None, 'variables'):
        mine = [v for i, v in enumerate(surface.variables) if i % parts == part]
        vcases = variable_cases(mine, values, full)
        for text in (False, True):
            chosen = [c for c in vcases if c.text == text]
            for i in range(0, len(chosen), BATCH_VARIABLES):
                made, deleted = scene_cases(classes)
                batches.append(('variables%s.%d' % ('.text' if text else '', i // BATCH_VARIABLES),
                                [made] + chosen[i:i + BATCH_VARIABLES] + [deleted], text))

    total = sum(len(b[1]) for b in batches)
    fields = sum(len(classes[c]['fields']) for c in my_classes)
    methods = sum(len(classes[c]['methods']) for c in my_classes)
    print('surface: %d classes, %d fields, %d methods, %d functions; %d cases in %d batches' %
          (len(my_classes), fields, methods, len(my_functions), total, len(batches)), flush=True)
    armed = os.environ.get('BRASK_TRIPWIRE', '')
    if armed:
        print('surface: tripwire %s for %d cases; recording for %d cases in the batches of script text '
              '(%d of them with the long string)' %
              ('failing' if armed == 'fail' else 'recording', sum(len(b[1]) for b in batches if not b[2]),
               sum(len(b[1]) for b in batches if b[2]), sum(1 for b in batches for c in b[1] if c.text)), flush=True)

    def one(batch):
        name, cases, text = batch
        env = tripwire_env(text, work)
        named = []
        runnable = []
        for case in cases:
            try:
                for s, body in enumerate(case.steps):
                    step_functions('f', '', body, '', 0)
                runnable.append(case)
            except CaseTooLong as e:
                named.append('%s: %s' % (case.label, e))
        cases = runnable
        heaps = []
        faults, trips = run_batch(brask, data, work, cases, name, notes, env, heaps)
        for index, how, mark, tail in faults:
            label = cases[index].label if index < len(cases) else name
            named.append('%s: %s (last: %s)' % (label, how, mark[:200]) + ''.join('\n      ' + t for t in tail[-12:]))
        for index, how in memory_faults(cases, heaps, measured, kept):
            named.append('%s: %s' % (cases[index].label, how))
        return named + trip_faults(brask, data, work, cases, name, env, trips)

    failed = []
    notes = []
    measured = []
    known = []
    kept = []
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for named in pool.map(one, batches):
            for line in named:
                reason = next((r for label, part, r in KNOWN_FAULTS
                               if line.startswith(label) and part in line.split('\n')[0]), None)
                if reason:
                    known.append('%s\n      (%s)' % (line.split('\n')[0], reason))
                    continue
                print('FAULT ' + line, flush=True)
                failed.append(line)
    for note in notes:
        print('note: the local connection ended after ' + note[:300])
    for line in known:
        print('known fault, reported and not yet fixed: ' + line)
    for note in kept:
        print('note: memory kept by design: ' + note[:400])
    trips = os.path.join(work, 'tripwire')
    if os.path.isdir(trips):
        sites = summary.group(trips)
        print('surface: the tripwire recorded %d sites in %d processes of script text (counted, not failed); '
              'tools/tripwire/summary.py %s names them' % (len(sites), len(os.listdir(trips)), trips))
    if measured:
        heap, rss = (max(measured, key=lambda m: m[i]) for i in (0, 1))
        print('surface: memory measured over %d cases; the largest growth: heaps %d bytes (%s), resident size %d KiB '
              '(%s)' % (len(measured), heap[0], heap[2], rss[1], rss[2]))
    print('surface: %d faults in %.0f s' % (len(failed), time.monotonic() - started))
    sys.exit(1 if failed else 0)


if __name__ == '__main__':
    main()
