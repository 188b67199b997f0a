#!/usr/bin/env python3
"""Every call the engine makes into script, found in the source, tried with changes made from inside
it. The routes: Con::executef and Con::execute on an object (a connection's onConnect and
onConnectRequest among them), command strings a control runs (command, altCommand, validate, ...),
global functions the engine calls (onDataBlockObjectReceived, the loading beat's updateLoadingBar,
...), remote commands (serverCmd..., clientCmd...) and the engine's nested loops (a message box's
own loop, which drains the event queue inside whatever event opened it: any script an event runs
may run there). For each callback that a disc can make fire, one disc for each change
it applies, the first time it fires: delete the object it is made on, the object it is about, each
argument, the partner object the engine is working on (the other end of a connection, the canvas),
the object's datablock, its group, the mission group; mount it, unmount it, give it another
datablock. The disc checks that the callback fired and that the engine carried on to a clean end.
A callback without a way to drive it here is listed with the reason.

  callbackSweep.py list SRC                  the callbacks found, one "Class::name file:line (route)" a line
  callbackSweep.py write SRC DATA OUT        the discs (OUT/<Class>_<name>.<change>/main.cs, expected.txt,
                                             frames.txt, assets.txt, input.txt for the remote's input),
                                             OUT/discs.txt ("name fast|slow [valgrind]" a line) and OUT/report.txt
  callbackSweep.py resets SRC                the reset methods found, one "Class::name(usage)" a line
  callbackSweep.py check SRC                 fails when a callback in the source is neither driven
                                             nor listed as out of reach
"""
import os
import re
import sys

# A call into script on an object: Con::executef(target, argc, "name" or a name variable, ...).
CALL = re.compile(r'Con::executef\(\s*([^,()]+(?:\([^()]*\))?)\s*,\s*(\d+)\s*,\s*("?)(\w+)"?')
# A call into script of a global function: Con::executef(argc, "name" or a name variable, ...).
GLOBAL_CALL = re.compile(r'Con::executef\(\s*(\d+)\s*,\s*("?)(\w+)')
# The definition a line belongs to: "Type Class::method(" at the start of a line.
DEFINITION = re.compile(r'^[A-Za-z_][\w:<>\*&, ]*?\b(\w+)::(~?\w+)\(')


# A script method's body, or a plain function's.
CONSOLE_METHOD = re.compile(r'^ConsoleMethod\(\s*(\w+)\s*,\s*(\w+)')
CONSOLE_FUNCTION = re.compile(r'^ConsoleFunction\(\s*(\w+)')
FUNCTION = re.compile(r'^(?:static |inline )?[A-Za-z_][\w:<>\*& ]*?\b(\w+)\([^;]*$')


def definition_line(lines, index):
    for k in range(index, -1, -1):
        if (DEFINITION.match(lines[k]) or CONSOLE_METHOD.match(lines[k]) or CONSOLE_FUNCTION.match(lines[k])
                or FUNCTION.match(lines[k])):
            return k
    return index


def enclosing(lines, index):
    k = definition_line(lines, index)
    m = DEFINITION.match(lines[k]) or CONSOLE_METHOD.match(lines[k])
    if m:
        return m.group(1), m.group(2)
    m = CONSOLE_FUNCTION.match(lines[k]) or FUNCTION.match(lines[k])
    return (m.group(1), m.group(1)) if m else (None, None)


def assigned(lines, start, end, name):
    """(line index, literal) for each callback name that a local is set to between two lines."""
    for k in range(start, end):
        if not re.search(r'\b' + name + r'\s*=[^=]', lines[k]):
            continue
        statement = lines[k]
        for more in lines[k + 1:end]:
            if ';' in statement:
                break
            statement += more
        for literal in re.findall(r'"([A-Za-z_]\w*)"', statement.split(';')[0]):
            yield k, literal


# Sites whose call into script is asked for by script itself (eval, call, schedule) or runs the
# disc's own main script: not callbacks of the engine.
NOT_CALLBACKS = ('console/consoleFunctions.cpp', 'app/appStartup.cpp', 'sim/simEvent.cpp', 'sim/simConsoleMethods.cpp',
                 'app/demoGame.cpp')

# The ways the engine calls into script, as the report counts them.
ROUTES = ('executef on an object', 'execute on an object', 'connect', 'command string', 'global function',
          'remote command', 'nested loop')

# A nested loop: a loop of the engine's own, outside the main loop's pass (which is in
# NOT_CALLBACKS), that drains the event queue or draws frames (a control's drawing runs its
# script); keyed "<function>::nestedLoop".
NESTED_LOOP = re.compile(r'\bprocessEvents\(\)|renderFrame\(')
LOOP_HEAD = re.compile(r'^(\s*)(?:for|while)\s*\(|^(\s*)do\s*\{')


def in_loop(lines, index):
    """Whether the line lies inside a for, while or do loop of its function."""
    indent = len(lines[index]) - len(lines[index].lstrip())
    for k in range(index - 1, definition_line(lines, index) - 1, -1):
        m = LOOP_HEAD.match(lines[k])
        if m and len(m.group(1) or m.group(2) or '') < indent:
            return True
    return False


def top_args(text):
    """The top-level arguments of a call whose text starts after its opening parenthesis."""
    args, depth, current = [], 0, ''
    for c in text:
        if c in '([{':
            depth += 1
        elif c in ')]}':
            if depth == 0:
                args.append(current.strip())
                return args
            depth -= 1
        elif c == ',' and depth == 0:
            args.append(current.strip())
            current = ''
            continue
        current += c
    args.append(current.strip())
    return args


def command_fields(sources):
    """{member: script field} for the string fields a class registers."""
    fields = {}
    for _, text in sources:
        for m in re.finditer(r'addField\("(\w+)",\s*\w+,\s*(?:FIELD_OFFSET|Offset)\((m\w+)', text):
            fields.setdefault(m.group(2), m.group(1))
    return fields


def find_callbacks(src):
    """{'Class::name' or '::function': [(file, line, argc, route)]}: each callback name at each call
    site; a name passed through a helper's parameter is resolved at the helper's call sites; a
    command string is named by the field it is set through."""
    found = {}
    helpers = {}  # helper function name -> (argc, class)
    sources = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith('.cpp'):
                path = os.path.join(root, name)
                sources.append((os.path.relpath(path, os.path.dirname(src)), open(path, errors='replace').read()))
    fields = command_fields(sources)

    def add(key, rel, line, argc, route):
        found.setdefault(key, []).append((rel, line, argc, route))

    for rel, text in sources:
        if rel.endswith(NOT_CALLBACKS):
            continue
        lines = text.split('\n')
        for i, line in enumerate(lines):
            if (NESTED_LOOP.search(line) and not line.lstrip().startswith('//') and definition_line(lines, i) != i
                    and in_loop(lines, i)):
                _, method = enclosing(lines, i)
                add(f'{method}::nestedLoop', rel, i + 1, 0, 'nested loop')
            for m in CALL.finditer(line):
                target, argc, quoted, name = m.group(1).strip(), int(m.group(2)), m.group(3), m.group(4)
                cls, method = enclosing(lines, i)
                start = definition_line(lines, i)
                if quoted:
                    add(f'{cls}::{name}', rel, i + 1, argc, 'executef on an object')
                    continue
                header = ' '.join(lines[start:start + 3])
                if re.search(r'const char\s*\*\s*' + name + r'\b', header.split('{')[0]):
                    helpers[method] = (argc, cls)  # the name is the helper's parameter
                    continue
                for k, literal in assigned(lines, start, i, name):
                    add(f'{cls}::{literal}', rel, k + 1, argc, 'executef on an object')
            for m in GLOBAL_CALL.finditer(line):
                cls, method = enclosing(lines, i)
                quoted, name = m.group(2), m.group(3)
                add(f'::{name}' if quoted else f'::{method}.{name}', rel, i + 1, int(m.group(1)), 'global function')
            for m in re.finditer(r'Con::execute\(|new SimConsoleEvent\(', line):
                args = top_args(line[m.end():])
                if m.group(0).startswith('new'):
                    args = args[:2]  # an event posted to run a global function
                cls, method = enclosing(lines, i)
                start = definition_line(lines, i)
                vector = re.search(r'(\w+)\s*(?:\+\s*\d+)?\)*$', args[-1])
                if not vector:
                    continue
                vector = vector.group(1)
                names = []
                for k in range(start, i):
                    names += [(k, n) for n in re.findall(r'\b' + vector + r'\[0\]\s*=\s*"(\w+)"', lines[k])]
                    names += [(k, n) for n in re.findall(r'\b' + vector + r'\[\]\s*=\s*\{\s*"(\w+)"', lines[k])]
                    names += [(k, n) for n in re.findall(r'snprintf\(\s*\w+\s*,[^,]+,\s*"(\w+)%s"', lines[k])]
                for k, n in names:
                    if len(args) == 3:
                        route = 'connect' if n in ('onConnect', 'onConnectRequest') else 'execute on an object'
                        add(f'{cls}::{n}', rel, k + 1, len(args), route)
                    elif n.endswith('Cmd'):
                        add(f'::{n}*', rel, k + 1, 0, 'remote command')
                    else:
                        add(f'::{n}', rel, k + 1, 0, 'global function')
                if not names and len(args) == 2:
                    add(f'::{method}.{vector}', rel, i + 1, 0, 'global function')
            for m in re.finditer(r'Con::evaluatef?\(', line):
                arg = top_args(line[m.end():])
                cls, method = enclosing(lines, i)
                arg[0] = re.sub(r'\.c_str\(\)$', '', arg[0])
                literal = re.match(r'"(\w+)\(', arg[0])
                if literal:
                    add(f'::{literal.group(1)}', rel, i + 1, 0, 'global function')
                    continue
                member = next((a for a in arg if re.fullmatch(r'm\w+', a)), None)
                if member is None and re.fullmatch(r'\w+', arg[0]):
                    # A local: the member it was set from, when it was.
                    start = definition_line(lines, i)
                    for k in range(i, start - 1, -1):
                        set_from = re.search(r'\b' + arg[0] + r'\s*=\s*(m\w+)', lines[k])
                        if set_from:
                            member = set_from.group(1)
                            break
                    if member is None:
                        add(f'{cls}::{arg[0]}', rel, i + 1, 0, 'command string')
                        continue
                if member:
                    add(f'{cls}::{fields.get(member, member)}', rel, i + 1, 0, 'command string')
    for rel, text in sources:
        lines = text.split('\n')
        for helper, (argc, hcls) in helpers.items():
            use = re.compile(r'\b' + helper + r'\(([^;]*)')
            for i, line in enumerate(lines):
                for m in use.finditer(line):
                    if definition_line(lines, i) == i:
                        continue
                    cls, _ = enclosing(lines, i)
                    for literal in re.findall(r'"([A-Za-z_]\w*)"', m.group(1)):
                        add(f'{cls or hcls}::{literal}', rel, i + 1, argc, 'executef on an object')
                    local = re.match(r'\s*([a-z]\w*)\s*\)', m.group(1))
                    if local:
                        for k, literal in assigned(lines, definition_line(lines, i), i, local.group(1)):
                            add(f'{cls or hcls}::{literal}', rel, k + 1, argc, 'executef on an object')
    return found


def route_of(sites):
    return sites[0][3]


# ---- drivers ----
# Each driver makes the objects of a disc and provokes the callback. @DB@ is the disc's datablock
# (the callback's namespace for datablock callbacks) and @O@ a prefix for its object names; the
# callback is defined on the datablock, the class, the object's name, or as a global function.
# "args" counts the arguments after %this, "obj" is the object the callback is about (the object
# for a datablock's callback, else %this) and "partner" the other object the engine's frame is
# working on when it calls, where that is not already an argument. "world" objects are made in a
# group of the disc's own inside the mission group; "shape" objects can be mounted, "gamebase"
# ones have a datablock to delete or change.

STATIC = 'datablock StaticShapeData(@DB@) { shapeFile = "sbody.dts"; maxDamage = 100; };'
SHAPE = 'datablock ShapeBaseData(@DB@) { shapeFile = "sbody.dts"; maxDamage = 100; };'
ITEM = 'datablock ItemData(@DB@) { shapeFile = "sbody.dts"; maxDamage = 100; };'
POST = 'datablock StaticShapeData(@DB@Post) { shapeFile = "sbody.dts"; };'
RIGID = 'datablock RigidShapeData(@DB@) { shapeFile = "rbox.dts"; integration = 4; minImpactSpeed = 1; };'
GATE = 'datablock TriggerData(@DB@) { tickPeriodMS = 50; };'
CRATE = 'datablock RigidShapeData(@DB@Crate) { shapeFile = "rbox.dts"; integration = 4; };'
BOLT = 'datablock ProjectileData(@DB@) { lifetime = 4000; armingDelay = 0; };'
HERO = 'datablock PlayerData(@DB@) { shapeFile = "figure.dts"; };'

SHAPE_ASSETS = ['game/sbody.dts']
RIGID_ASSETS = ['game/rbox.dts', 'game/rground.dts']
PLAYER_ASSETS = ['game/player/figure.dts', 'game/base.body.png', 'game/rground.dts']

# The scenes the drivers share.
MOUNTS = ('new ShapeBase(@O@M) { dataBlock = @DB@; }; new ShapeBase(@O@R) { dataBlock = @DB@; }; '
          'new ShapeBase(@O@N) { dataBlock = @DB@; }; @O@M.mountObject(@O@R, 0); ')
DROP_ITEM = ('new StaticShape(@O@P) { dataBlock = @DB@Post; position = "0 0 -100"; scale = "4 4 1"; }; '
             'new Item(@O@I) { dataBlock = @DB@; position = "0 0 -80"; }; @O@I.setVelocity("0 0 -20");')
TALL_GATE = ('new Trigger(@O@T) { dataBlock = @DB@; position = "0 1 -10"; '
             'polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 30"; }; ')
FALLER = 'new RigidShape(@O@R) { dataBlock = @DB@Crate; position = "1 0 10"; };'
SMALL_GATE = 'new Trigger(@O@T) { dataBlock = @DB@; polyhedron = "0 0 0 1 0 0 0 -1 0 0 0 1"; };'
SHOT = ('new StaticShape(@O@P) { dataBlock = @DB@Post; position = "0 10 0"; }; '
        'new Projectile(@O@B) { dataBlock = @DB@; initialPosition = "0 0 1"; initialVelocity = "0 100 0"; };')
BOT = ('$@O@C = aiAddPlayer("@O@C"); new Player(@O@P) { dataBlock = @DB@; position = "0 0 0.5"; }; '
       '$@O@C.setControlObject(@O@P); ')
SHAPE_DAMAGE = 'new ShapeBase(@O@S) { dataBlock = @DB@; }; '

WORLD = dict(world=True, gamebase=True, shape=True)


def shape(decl, args, run, assets=SHAPE_ASSETS, **more):
    return dict(decl=decl, args=args, assets=assets, run=run, **WORLD, **more)


def ai(run):
    return dict(decl=HERO, args=0, on='client', assets=PLAYER_ASSETS, floor=True, run=BOT + run, world=True,
                obj='%this.getControlObject()', gamebase=True, shape=True)


def trigger(args, run, on='datablock', **more):
    return dict(decl=GATE + CRATE, args=args, assets=RIGID_ASSETS, run=run, on=on, world=True, gamebase=True,
                **more)


# The local connection pair: every callback of the pair's life calls sweepHook with its own name;
# the one under test fires. The server deletes its side once the client has its control object.
LOCAL_PAIR = r"""
datablock StaticShapeData(@DB@) { shapeFile = "sbody.dts"; };
function sweepHook(%key, %this, %a1, %a2, %a3) {
    if (%key $= $sweepKey) sweepFire(%this, %a1, %a2, %a3);
}
function GameConnection::onConnectRequest(%this, %address, %name) {
    sweepHook("GameConnection::onConnectRequest", %this, %address, %name);
    return $sweepRefuse;
}
function GameConnection::onConnect(%this, %name) {
    $server = %this;
    sweepHook("GameConnection::onConnect", %this, %name);
    if (isObject(%this)) %this.transmitDataBlocks(1);
}
function GameConnection::onConnectionAccepted(%this) { sweepHook("GameConnection::onConnectionAccepted", %this); }
function GameConnection::onConnectRequestRejected(%this, %reason) {
    sweepHook("GameConnection::onConnectRequestRejected", %this, %reason);
}
function onDataBlockObjectReceived(%index, %total) { sweepHook("::onDataBlockObjectReceived", "", %index, %total); }
function GameConnection::onDataBlocksDone(%this, %sequence) {
    sweepHook("GameConnection::onDataBlocksDone", %this, %sequence);
    if (!isObject(%this)) return;
    $piece = new StaticShape(@O@S) { dataBlock = @DB@; };
    %this.setControlObject($piece);
    %this.activateGhosting();
    commandToClient(%this, 'SweepPing', $piece);
}
function onGhostAlwaysStarted(%count) { sweepHook("::onGhostAlwaysStarted", "", %count); }
function onGhostAlwaysObjectReceived() { sweepHook("::onGhostAlwaysObjectReceived", ""); }
function NetConnection::onGhostAlwaysObjectsReceived(%this) {
    sweepHook("NetConnection::onGhostAlwaysObjectsReceived", %this);
}
function clientCmdSweepPing(%piece) { sweepHook("::clientCmd*", "", %piece); }
function serverCmdSweepPong(%client, %piece) { sweepHook("::serverCmd*", "", %client, %piece); }
function GameConnection::initialControlSet(%this) {
    sweepHook("GameConnection::initialControlSet", %this);
    commandToServer('SweepPong', $piece);
    schedule(300, 0, sweepLeave);
}
function StaticShape::setControl(%this, %on) { sweepHook("GameBase::setControl", %this, %on); }
function GameConnection::onDrop(%this, %reason) { sweepHook("GameConnection::onDrop", %this, %reason); }
function GameConnection::onConnectionDropped(%this, %reason) {
    sweepHook("GameConnection::onConnectionDropped", %this, %reason);
}
function sweepLeave() {
    if (isObject($server)) $server.delete("Game over");
}
"""


# Two objects every client is sent before ghosting starts, so that the pair's ghost-always walk
# has a step after the one whose callback changes it.
ALWAYS = 'new TSStatic(@O@G1) { shapeName = "sbody.dts"; }; new TSStatic(@O@G2) { shapeName = "sbody.dts"; }; '


def pair(args, obj='%this', partner=None, refuse=''):
    return dict(decl=LOCAL_PAIR, args=args, on='hooked', assets=SHAPE_ASSETS, obj=obj, end=2500,
                partner=partner or '($sweepClient == %obj ? $server : $sweepClient)',
                run=f'$sweepRefuse = "{refuse}"; ' + ALWAYS + '$sweepClient = new GameConnection(@O@K); '
                    '$sweepClient.setConnectArgs("white"); $sweepClient.connectLocal();')


# A page on the canvas with the control under test where the pointer of GUI_INPUT goes: it
# comes onto (150, 120), presses, drags to (160, 120), lets go and leaves.
GUI_INPUT = ['10 pointer -0.53125 -0.5', '12 buttons 0800', '14 pointer -0.5 -0.5', '16 buttons 0',
             '18 pointer 0.5 0.5']
GUI_PAGE = ('function resetCanvas() {} createCanvas("Sweep"); new GuiControlProfile(GuiDefaultProfile) { modal = true; }; '
            'new GuiControlProfile(SweepPlain) { modal = false; };')
COMMAND = 'sweepFire($ThisControl);'


# A font for the rows of a list.
FONT = ('gui/listsClickDisc/fonts/DejaVu Sans 14 (ansi).uft', 'fonts/DejaVu Sans 14 (ansi).uft')
FONT_PAGE = ('$GUI::fontCacheDirectory = "fonts"; '
             'new GuiControlProfile(SweepRows) { modal = true; fontType = "DejaVu Sans"; fontSize = 14; }; '
             'new GuiControlProfile(SweepKeys : SweepRows) { canKeyFocus = true; };')


def gui(control, args=0, after='', on='object', rows=False, input=GUI_INPUT, **more):
    return dict(decl=GUI_PAGE + (' ' + FONT_PAGE if rows else ''), args=args, on=on, assets=[FONT] if rows else [],
                gui=True, input=input, frames=30, partner='Canvas',
                run=f'new GuiControl(@O@Screen) {{ profile = SweepPlain; extent = "640 480"; {control} }}; '
                    f'Canvas.setContent(@O@Screen); {after}', **more)


BUTTON = 'new GuiButtonCtrl(@O@C) { position = "100 100"; extent = "100 40"; @F@ };'
CHECK = 'new GuiCheckBoxCtrl(@O@C) { position = "100 100"; extent = "100 40"; @F@ };'
SLIDER = 'new GuiSliderCtrl(@O@C) { position = "100 110"; extent = "200 20"; @F@ };'
MOUSE = 'new GuiMouseEventCtrl(@O@C) { position = "100 100"; extent = "100 40"; };'
LIST = 'new GuiTextListCtrl(@O@C) { profile = SweepRows; position = "100 100"; extent = "100 40"; @F@ };'
ROWS = 'for (%r = 0; %r < 8; %r++) @O@C.addRow(%r, "row" SPC %r);'


def field(control, text=''):
    return control.replace('@F@', text)


DRIVERS = {
    'GameBase::onAdd': shape(STATIC, 1, 'new StaticShape(@O@S) { dataBlock = @DB@; };'),
    'GameBase::onNewDataBlock': shape(STATIC, 1, 'new StaticShape(@O@S) { dataBlock = @DB@; };'),
    'GameBase::onRemove': shape(STATIC, 1, 'new StaticShape(@O@S) { dataBlock = @DB@; }; @O@S.schedule(20, delete);'),
    'ShapeBase::onDamage': shape(SHAPE, 2, SHAPE_DAMAGE + '@O@S.setDamageLevel(50); @O@S.setRepairRate(1);'),
    'ShapeBase::onDisabled': shape(SHAPE, 2, SHAPE_DAMAGE + '@O@S.schedule(20, setDamageState, Destroyed);'),
    'ShapeBase::onDestroyed': shape(SHAPE, 2, SHAPE_DAMAGE + '@O@S.schedule(20, setDamageState, Destroyed);'),
    'ShapeBase::onEnabled': shape(SHAPE, 2, SHAPE_DAMAGE + '@O@S.setDamageState(Disabled); '
                                            '@O@S.schedule(20, setDamageState, Enabled);'),
    'ShapeBase::onEndSequence': shape(SHAPE, 2, SHAPE_DAMAGE + '@O@S.playThread(0, "open");'),
    'ShapeBase::onMount': shape(SHAPE, 3, MOUNTS + 'if (isObject(@O@R) && isObject(@O@N)) @O@N.mountObject(@O@R, 1);'),
    'ShapeBase::onUnmount': shape(SHAPE, 3, MOUNTS + '@O@N.mountObject(@O@R, 1);'),
    'ShapeBase::onCollision': shape(ITEM + POST, 4, DROP_ITEM),
    'ShapeBase::onImpact': shape(RIGID, 4, 'new RigidShape(@O@R) { dataBlock = @DB@; position = "0 0 3"; };',
                                 assets=RIGID_ASSETS, floor=True),
    'Trigger::onEnterTrigger': trigger(2, TALL_GATE + FALLER),
    'Trigger::onLeaveTrigger': trigger(2, 'new Trigger(@O@T) { dataBlock = @DB@; position = "0 1 8"; '
                                          'polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 4"; }; ' + FALLER),
    'Trigger::onTickTrigger': trigger(1, TALL_GATE + FALLER + ' @O@R.freezeSim(true);'),
    'Trigger::onAdd': trigger(1, SMALL_GATE, on='class', obj='%a1'),
    'Trigger::onRemove': trigger(1, SMALL_GATE + ' @O@T.schedule(20, delete);', on='class', obj='%a1'),
    'Projectile::onCollision': dict(decl=BOLT + POST, args=5, assets=SHAPE_ASSETS, run=SHOT, world=True,
                                    gamebase=True),
    'Projectile::onExplode': dict(decl=BOLT + POST, args=3, assets=SHAPE_ASSETS, run=SHOT, world=True,
                                  gamebase=True),
    'ScriptObject::onAdd': dict(decl='', args=1, on='object', assets=[], run='new ScriptObject(@O@S);', world=True),
    'ScriptObject::onRemove': dict(decl='', args=1, on='object', assets=[], world=True,
                                   run='new ScriptObject(@O@S); @O@S.schedule(20, delete);'),
    'ScriptGroup::onAdd': dict(decl='', args=1, on='object', assets=[], run='new ScriptGroup(@O@S);', world=True),
    'ScriptGroup::onRemove': dict(decl='', args=1, on='object', assets=[], world=True,
                                  run='new ScriptGroup(@O@S); @O@S.schedule(20, delete);'),
    'aiAddPlayer::onConnect': dict(decl='', args=1, on='client', assets=[], run='$@O@C = aiAddPlayer("@O@C");'),
    'aiConnect::onConnect': dict(decl='', args=1, on='client', assets=[], run='$@O@C = aiConnect("@O@C");'),
    'AIClient::onAdd': dict(decl='', args=0, on='client', assets=[], run='$@O@C = aiAddPlayer("@O@C");'),
    'AIClient::onStop': ai('$@O@C.setMoveDestination("0 4"); $@O@C.move(); $@O@C.schedule(200, stop);'),
    'AIClient::onReachDestination': ai('$@O@C.setMoveDestination("0 0"); $@O@C.move();'),
    'AIClient::onMove': ai('$@O@C.setMoveDestination("0 4"); $@O@C.move();'),
    # The local connection pair.
    'GameConnection::onConnectRequest': pair(2),
    'GameConnection::onConnect': pair(1),
    'GameConnection::onConnectionAccepted': pair(0),
    'GameConnection::onDataBlocksDone': pair(1),
    'GameConnection::initialControlSet': pair(0),
    'GameConnection::onDrop': pair(1),
    'NetConnection::onGhostAlwaysObjectsReceived': pair(0),
    'GameBase::setControl': pair(1, partner='$sweepClient'),
    '::onDataBlockObjectReceived': pair(2, obj='$sweepClient'),
    '::onGhostAlwaysStarted': pair(1, obj='$sweepClient'),
    '::onGhostAlwaysObjectReceived': pair(0, obj='$sweepClient'),
    '::clientCmd*': pair(1, obj='$sweepClient'),
    '::serverCmd*': pair(2, obj='%a1'),
    # Controls under the pointer.
    'GuiButtonBaseCtrl::onClick': gui(field(BUTTON)),
    'GuiButtonBaseCtrl::onMouseEnter': gui(field(BUTTON, 'useMouseEvents = true;')),
    'GuiButtonBaseCtrl::onMouseLeave': gui(field(BUTTON, 'useMouseEvents = true;')),
    'GuiControl::Command': gui(field(BUTTON, f'command = "{COMMAND}";'), on='command'),
    'GuiCheckBoxCtrl::onClick': gui(field(CHECK)),
    'GuiCheckBoxCtrl::Command': gui(field(CHECK, f'command = "{COMMAND}";'), on='command'),
    'GuiSliderCtrl::onMouseDragged': gui(field(SLIDER)),
    'GuiSliderCtrl::Command': gui(field(SLIDER, f'command = "{COMMAND}";'), on='command'),
    'GuiSliderCtrl::AltCommand': gui(field(SLIDER, f'altCommand = "{COMMAND}";'), on='command'),
    'GuiMouseEventCtrl::onMouseDown': gui(MOUSE),
    'GuiMouseEventCtrl::onMouseUp': gui(MOUSE),
    'GuiMouseEventCtrl::onMouseMove': gui(MOUSE),
    'GuiMouseEventCtrl::onMouseEnter': gui(MOUSE),
    'GuiMouseEventCtrl::onMouseLeave': gui(MOUSE),
    'GuiMouseEventCtrl::onMouseDragged': gui(MOUSE),
    'GuiTextListCtrl::onSelect': gui(field(LIST), after=ROWS, rows=True),
    'GuiTextListCtrl::Command': gui(field(LIST, f'command = "{COMMAND}";'), after=ROWS, on='command', rows=True),
    'GuiControl::onAdd': gui('new GuiControl(@O@C) { position = "100 100"; extent = "100 40"; };'),
    'GuiControl::onWake': gui('new GuiControl(@O@C) { position = "100 100"; extent = "100 40"; };'),
    'GuiControl::onSleep': gui('new GuiControl(@O@C) { position = "100 100"; extent = "100 40"; };',
                               after='Canvas.setContent(SweepOther);'),
    'GuiControl::onRemove': gui('new GuiControl(@O@C) { position = "100 100"; extent = "100 40"; };',
                                after='@O@C.delete();'),
}


# Menus, a list box and a markup page under the pointer: a menu opens on a click at (100, 50) and
# its second row is at (100, 88); a click far off at (600, 460) closes it. The list box's first
# row is at (60, 305), the page's link at (450, 306).
MENU = 'position = "40 40"; extent = "120 20"; profile = SweepRows; @F@'
MENU_ROWS = 'for (%r = 1; %r <= 4; %r++) @O@C.add("Row " @ %r, %r);'
OPEN = ['10 pointer -0.68750 -0.79167', '11 buttons 0800', '12 buttons 0']
PICK = OPEN + ['14 pointer -0.68750 -0.63333', '15 buttons 0800', '16 buttons 0']
CLOSE = OPEN + ['14 pointer 0.875 0.91667', '15 buttons 0800', '16 buttons 0']
POPUP = 'new GuiPopUpMenuCtrl(@O@C) { ' + MENU + ' };'
POPUP_EX = 'new GuiPopUpMenuCtrlEx(@O@C) { ' + MENU + ' };'
BOX = ('new GuiListBoxCtrl(@O@C) { profile = SweepRows; position = "40 300"; extent = "150 60"; }; ')
BOX_ROWS = '@O@C.addItem("First"); @O@C.addItem("Second");'
PAGE = 'new GuiMLTextCtrl(@O@C) { profile = SweepRows; position = "440 300"; extent = "150 40"; };'
LINK = '@O@C.setText("<a:rules>Rules</a> of chess");'
PLAIN = 'new GuiControl(@O@C) { position = "100 100"; extent = "100 40"; };'
DIALOG = 'new GuiControl(@O@D) { profile = SweepPlain; extent = "200 200"; }; '

DRIVERS.update({
    'GuiPopUpMenuCtrl::onSelect': gui(field(POPUP), after=MENU_ROWS, rows=True, input=PICK),
    'GuiPopUpMenuCtrl::onCancel': gui(field(POPUP), after=MENU_ROWS, rows=True, input=CLOSE),
    'GuiPopUpMenuCtrl::Command': gui(field(POPUP, f'command = "{COMMAND}";'), after=MENU_ROWS, rows=True,
                                     input=PICK, on='command'),
    'GuiPopUpMenuCtrlEx::onSelect': gui(field(POPUP_EX), after=MENU_ROWS, rows=True, input=PICK),
    'GuiPopUpMenuCtrlEx::onCancel': gui(field(POPUP_EX), after=MENU_ROWS, rows=True, input=CLOSE),
    'GuiPopUpMenuCtrlEx::Command': gui(field(POPUP_EX, f'command = "{COMMAND}";'), after=MENU_ROWS, rows=True,
                                       input=PICK, on='command'),
    'GuiPopupTextListCtrlEx::onHotTrackItem': gui(field(POPUP_EX), after=MENU_ROWS, rows=True, input=PICK),
    'GuiListBoxCtrl::onSelect': gui(BOX, after=BOX_ROWS, rows=True,
                                    input=['10 pointer -0.8125 0.27083', '11 buttons 0800', '12 buttons 0']),
    'GuiMLTextCtrl::onURL': gui(PAGE, after=LINK, rows=True,
                                input=['10 pointer 0.40625 0.275', '11 buttons 0800', '12 buttons 0']),
    'GuiMLTextCtrl::onResize': gui(PAGE, after=LINK, rows=True),
    'GuiControl::onPreRender': gui(PLAIN),
    'GuiControl::onDialogPush': gui(PLAIN, after=DIALOG + 'Canvas.pushDialog(@O@D);', ns='@O@D'),
    'GuiControl::onDialogPop': gui(PLAIN, after=DIALOG + 'Canvas.pushDialog(@O@D); Canvas.popDialog(@O@D);',
                                   ns='@O@D'),
})


# A text field the pointer focuses at (150, 120); the remote's input types into it, presses
# enter and escape, and focuses a second field at (480, 360).
TYPING = ['10 pointer -0.53125 -0.5', '11 buttons 0800', '12 buttons 0', '14 text ab', '16 key enter',
          '18 key escape', '20 pointer 0.5 0.5', '21 buttons 0800', '22 buttons 0']
EDIT = 'new GuiTextEditCtrl(@O@C) { profile = SweepKeys; position = "100 100"; extent = "100 40"; @F@ };'
OTHER_EDIT = ' new GuiTextEditCtrl(@O@E) { profile = SweepKeys; position = "440 340"; extent = "100 40"; };'
ML_EDIT = 'new GuiMLTextEditCtrl(@O@C) { profile = SweepKeys; position = "100 100"; extent = "100 40"; @F@ };'


def typing(control, text='', on='object'):
    return gui(field(control, text) + OTHER_EDIT, rows=True, input=TYPING, on=on,
               after='@O@C.setActive(true); @O@E.setActive(true);')


DRIVERS.update({
    'GuiTextEditCtrl::onReturn': typing(EDIT),
    'GuiTextEditCtrl::onValidate': typing(EDIT),
    'GuiTextEditCtrl::Command': typing(EDIT, f'command = "{COMMAND}";', on='command'),
    'GuiTextEditCtrl::AltCommand': typing(EDIT, f'altCommand = "{COMMAND}";', on='command'),
    'GuiTextEditCtrl::validate': typing(EDIT, f'validate = "{COMMAND}";', on='command'),
    'GuiTextEditCtrl::escapeCommand': typing(EDIT, f'escapeCommand = "{COMMAND}";', on='command'),
    'GuiMLTextEditCtrl::escapeCommand': typing(ML_EDIT, f'escapeCommand = "{COMMAND}";', on='command'),
})


# Water, the mission area, a path camera and AI courses.
POOL = 'new WaterBlock(@O@W) { position = "-16 -16 0"; scale = "32 32 10"; liquidType = "Water"; };'
STONE = 'datablock ItemData(@DB@) { shapeFile = "sbody.dts"; mass = 2; };'
SWIMMER = 'datablock PlayerData(@DB@) { shapeFile = "figure.dts"; };'
FLOATER = 'datablock RigidShapeData(@DB@) { shapeFile = "rbox.dts"; integration = 4; };'
FIGURE_ASSETS = ['game/player/figure.dts', 'game/base.body.png']
AREA = 'new MissionArea(MissionArea) { area = "-10 -10 20 20"; };'
FLYER = 'datablock PathCameraData(@DB@) { category = "Cameras"; };'
FLIGHT = ('new PathCamera(@O@K) { dataBlock = @DB@; position = "0 0 10"; }; @O@K.reset(20); '
          '@O@K.pushBack("10 0 10 1 0 0 0", 20, "Normal", "Linear"); '
          '@O@K.pushBack("20 0 10 1 0 0 0", 20, "Normal", "Linear"); @O@K.setState("forward");')
AWAY = ' @O@P.schedule(400, setTransform, "40 40 1 0 0 1 0");'
UP = ' @O@P.schedule(300, setVelocity, "0 0 40");'

DRIVERS.update({
    'Item::onEnterLiquid': shape(STONE, 3, POOL + ' new Item(@O@I) { dataBlock = @DB@; position = "0 0 14"; '
                                                  'static = false; };'),
    'Item::onLeaveLiquid': shape(STONE, 2, POOL + ' new Item(@O@I) { dataBlock = @DB@; position = "0 0 8"; '
                                                  'static = false; }; @O@I.schedule(300, setVelocity, "0 0 40");'),
    'Player::onEnterLiquid': shape(SWIMMER, 3, POOL + ' new Player(@O@P) { dataBlock = @DB@; position = "2 2 1"; };',
                                   assets=FIGURE_ASSETS),
    'Player::onLeaveLiquid': shape(SWIMMER, 2, POOL + ' new Player(@O@P) { dataBlock = @DB@; position = "2 2 1"; };'
                                   + UP, assets=FIGURE_ASSETS),
    'RigidBodyShape::onEnterLiquid': shape(FLOATER, 3, POOL + ' new RigidShape(@O@R) { dataBlock = @DB@; '
                                                             'position = "0 0 14"; };', assets=RIGID_ASSETS),
    'Player::onLeaveMissionArea': shape(SWIMMER, 1, AREA + ' new Player(@O@P) { dataBlock = @DB@; '
                                                          'position = "0 0 0.5"; };' + AWAY,
                                        assets=PLAYER_ASSETS, floor=True),
    'PathCamera::onNode': shape(FLYER, 2, FLIGHT, assets=[]),
})


# The nested loops and the loading beat. A profile saved from a scheduled call meets a save the
# script has just damaged (the flash store lies in the write directory): the store's message boxes
# run their own loop inside the time step, and the remote's presses answer them there; each
# answer's command is script run from inside that loop. The loading beat comes due while a page's
# font is read as the page wakes (the real clock starts a second into the run, so the page comes
# late); the beat's script is about the text control whose font was read.
BOX_DIALOGS = GUI_PAGE + r"""
new GuiControl(MessageBoxOKDlg) {
    new GuiTextCtrl(MessageBoxOKDlg_Text);
    new GuiControl(MessageBoxOKDlg_OK) { Accelerator = "l"; Command = "sweepAnswer(MessageBoxOKDlg, callback);"; };
};
new GuiControl(MessageBoxYesNoDlg) {
    new GuiTextCtrl(MessageBoxYesNoDlg_Text);
    new GuiControl(MessageBoxYesNoDlg_Yes) { Accelerator = "l"; Command = "sweepAnswer(MessageBoxYesNoDlg, yesCallback);"; };
    new GuiControl(MessageBoxYesNoDlg_No) { Accelerator = "r"; Command = "sweepAnswer(MessageBoxYesNoDlg, noCallback);"; };
};
MessageBoxOKDlg_OK.setActive(true);
MessageBoxYesNoDlg_Yes.setActive(true);
MessageBoxYesNoDlg_No.setActive(true);
Canvas.setContent(new GuiControl(SweepScreen));
function sweepAnswer(%dialog, %field) {
    %answer = %dialog.getFieldValue(%field);
    sweepFire(%dialog);
    if (isObject(%dialog) && isObject(Canvas))
        Canvas.popDialog(%dialog);
    eval(%answer);
}
new CBrask(SweepStore);
SweepStore.KioFlashInit();
function sweepSave() {
    %file = new FileObject();
    %file.openForWrite("flash/prof01.dat");
    %file.writeLine("damaged");
    %file.close();
    %file.delete();
    SweepStore.SaveActiveProfile();
}
"""
BOX_ANSWERS = ['20 buttons 0001', '21 buttons 0', '23 buttons 0002', '24 buttons 0', '26 buttons 0001',
               '27 buttons 0']
BEAT_PAGE = GUI_PAGE + ' $GUI::fontCacheDirectory = "fonts"; function updateLoadingBar() { sweepFire(""); } ' \
                       'enableHeartBeat();'

# The panorama draws a frame for each view of the local pair's control object, here a plain
# control's onPreRender runs script inside that loop.
PANORAMA_PAIR = r"""
datablock StaticShapeData(@DB@) { shapeFile = "sbody.dts"; };
function GameConnection::onConnect(%this, %name) {
    $server = %this;
    %this.transmitDataBlocks(1);
}
function GameConnection::onDataBlocksDone(%this, %sequence) {
    $piece = new StaticShape(@O@S) { dataBlock = @DB@; };
    %this.setControlObject($piece);
    %this.activateGhosting();
}
function GameConnection::initialControlSet(%this) { schedule(200, 0, sweepPanorama); }
function sweepPanorama() {
    $sweepPanorama = true;
    panoramaScreenShot("pano", "3");
    $sweepPanorama = false;
}
function @O@C::onPreRender(%this) { if ($sweepPanorama) sweepFire(%this); }
"""

DRIVERS.update({
    'panoramaScreenShot::nestedLoop': dict(
        decl=GUI_PAGE + PANORAMA_PAIR, args=0, on='hooked', assets=SHAPE_ASSETS, gui=True, obj='$piece',
        partner='Canvas', end=2500,
        run='new GuiControl(@O@Screen) { profile = SweepPlain; extent = "640 480"; ' + PLAIN + ' }; '
            'Canvas.setContent(@O@Screen); $sweepClient = new GameConnection(@O@K); '
            '$sweepClient.setConnectArgs("white"); $sweepClient.connectLocal();',
        owners=[('canvas', 'Canvas', 'GuiCanvas'), ('control', '%this', 'GuiControl'),
                ('server', '$server', 'GameConnection'), ('client', '$sweepClient', 'GameConnection')]),
    'kioGuiProcess::nestedLoop': dict(decl=BOX_DIALOGS, args=0, on='hooked', assets=[], gui=True, flash=True,
                                      partner='Canvas', input=BOX_ANSWERS, frames=200, run='schedule(100, 0, sweepSave);',
                                      owners=[('canvas', 'Canvas', 'GuiCanvas'), ('dialog', '%this', 'GuiControl')]),
    '::updateLoadingBar': dict(decl=BEAT_PAGE, args=0, on='hooked', assets=[FONT], gui=True, obj='V0C',
                               partner='Canvas', start=2500, end=4000,
                               run='new GuiControlProfile(V0Text) { fontType = "DejaVu Sans"; fontSize = 14; }; '
                                   'new GuiControl(@O@Screen) { profile = SweepPlain; extent = "640 480"; '
                                   'new GuiTextCtrl(@O@C) { profile = V0Text; position = "100 100"; '
                                   'extent = "100 40"; text = "Loading"; }; }; Canvas.setContent(@O@Screen);'),
})


def changes(key, driver):
    """[(change name, script applying it to the callback's objects)] for a callback's discs."""
    on = driver.get('on', 'datablock')
    out = []
    if on not in ('global', 'hooked') or not key.startswith('::'):
        out.append(('deleteThis', 'sweepDelete(%this);'))
    for k in range(1, driver['args'] + 1):
        out.append((f'deleteArgument{k}', f'sweepDelete(%a{k});'))
    if driver.get('obj', '%this') not in ['%this'] + [f'%a{k}' for k in range(1, driver['args'] + 1)]:
        out.append(('deleteObject', 'sweepDelete(%obj);'))
    if driver.get('partner'):
        out.append(('deletePartner', f'sweepDelete({driver["partner"]});'))
    if driver.get('gamebase') and on != 'datablock':
        out.append(('deleteDatablock', 'if (isObject(%obj)) sweepDelete(%obj.getDataBlock());'))
    if driver.get('world') or driver.get('gui'):
        out.append(('deleteGroup', 'if (isObject(%obj)) sweepDelete(%obj.getGroup());'))
    if driver.get('world'):
        out.append(('deleteMissionGroup', 'sweepDelete(MissionGroup);'))
    if driver.get('shape'):
        out.append(('mount', 'if (isObject(%obj)) SweepSpare.mountObject(%obj, 0);'))
        out.append(('unmount', 'if (isObject(%obj)) { %obj.unmount(); if (%obj.getMountedObjectCount() > 0) '
                               '%obj.unmountObject(%obj.getMountedObject(0)); }'))
    if driver.get('gamebase'):
        out.append(('setDataBlock', 'if (isObject(%obj)) %obj.setDataBlock(SweepDbAlt);'))
    return out


# ---- re-entry ----
# From inside each callback made in the middle of a change (mount, unmount, add, remove, enter,
# leave, wake, sleep, a dialog's push and pop, a change of control), the method that makes that
# change again: on another target, on the same one, and the other way round. The method must
# finish its change before the call or check its state again after it; at the end of the run every
# set and group holds live members that name it as theirs, and every mount list agrees with the
# mounts its riders name.
CHANGE_CALLBACK = re.compile(r'::(on(Mount|Unmount|Add\w*|Remove\w*|Enter\w*|Leave\w*|MouseEnter|MouseLeave|Wake|'
                             r'Sleep|DialogPush|DialogPop)|setControl)$')

# Shapes to move riders to: a spare mount carrying a rider of its own.
SPARE_MOUNTS = ('datablock ShapeBaseData(SweepSpareData) { shapeFile = "sbody.dts"; };\n'
                'new ShapeBase(SweepSpare) { dataBlock = SweepSpareData; };\n'
                'new ShapeBase(SweepSpareRider) { dataBlock = SweepSpareData; };\n'
                'SweepSpare.mountObject(SweepSpareRider, 3);')
# A group and a set to move objects to.
SPARE_SETS = 'new SimGroup(SweepOtherGroup);\nnew SimSet(SweepOtherSet);'
# Another object of the callback object's own class and datablock, made (and so added) from
# inside the callback: its own add callback runs nested in the first.
ANOTHER = ('%c = %obj.getClassName(); %d = %obj.isMemberOfClass("GameBase") ? "dataBlock = " @ %obj.getDataBlock() @ ";" : ""; '
           'eval("$sweepAnother = new " @ %c @ "(SweepAnother) { " @ %d @ " };");')
# A second trigger beside the first, of its datablock, away from the crate's fall.
GATE_TWO = 'new Trigger(SweepGate) { dataBlock = Db0; position = "20 1 -10"; polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 30"; };'
# A dialog of the sweep's own beside the one under test.
SPARE_DIALOG = 'new GuiControl(SweepDialog) { profile = SweepPlain; extent = "100 100"; };'
# A dialog over the whole screen: once it is up, the pointer is over it wherever it goes.
COVER = 'new GuiControl(SweepCover) { extent = "640 480"; };'
# The pointer comes onto a control or leaves it, and the script puts the cover up (and takes it
# down and up again): the canvas looks again for the control under the pointer.
POINTER_REENTRIES = [
    ('pushCover', 'Canvas.pushDialog(SweepCover); $sweepCovered = true;'),
    ('pushCoverTwice', 'Canvas.pushDialog(SweepCover); Canvas.popDialog(SweepCover); Canvas.pushDialog(SweepCover); '
                       '$sweepCovered = true;'),
]


def set_reentries(adding):
    """The re-entries of an add or remove callback on %obj."""
    out = [('addToOtherGroup', 'if (isObject(%obj)) SweepOtherGroup.add(%obj);'),
           ('addToOtherSet', 'if (isObject(%obj)) SweepOtherSet.add(%obj);'),
           ('removeFromGroup', 'if (isObject(%obj) && isObject(%obj.getGroup())) %obj.getGroup().remove(%obj);')]
    if adding:
        out.append(('addAnother', 'if (isObject(%obj)) { ' + ANOTHER + ' }'))
    else:
        out.append(('removeAnother', 'if (isObject(%obj)) { ' + ANOTHER + ' if (isObject($sweepAnother)) '
                                     '$sweepAnother.delete(); }'))
    return [(name, script, SPARE_SETS) for name, script in out]


def group_reentries():
    """A group's own add and remove callbacks: it takes a member and gives one to another group."""
    return [('takeMember', 'if (isObject(%obj)) %obj.add(new ScriptObject(SweepMember));', SPARE_SETS),
            ('giveMember', 'if (isObject(%obj)) { %obj.add(new ScriptObject(SweepMember)); if (%obj.getCount() > 0) '
                           'SweepOtherGroup.add(%obj.getObject(0)); }', SPARE_SETS)]


# The rider is %a1 and its mount %a2 in both mount callbacks.
MOUNT_REENTRIES = [
    ('mountRiderElsewhere', 'if (isObject(%a1)) SweepSpare.mountObject(%a1, 1);'),
    ('mountRiderAgain', 'if (isObject(%a1) && isObject(%a2)) %a2.mountObject(%a1, 2);'),
    ('mountOtherRider', 'if (isObject(%a2)) %a2.mountObject(SweepSpareRider, 4);'),
    ('mountTheMount', 'if (isObject(%a1) && isObject(%a2)) %a1.mountObject(%a2, 5);'),
    ('unmountOther', 'SweepSpare.unmountObject(SweepSpareRider);'),
    ('unmountRiderAgain', 'if (isObject(%a1)) %a1.unmount(); if (isObject(%a2) && isObject(%a1)) '
                          '%a2.unmountObject(%a1);'),
]

# A control is %this; its parent the screen.
GUI_REENTRIES = [
    ('addSibling', 'if (isObject(%this) && isObject(%this.getParent())) '
                   '%this.getParent().add(new GuiControl(SweepSibling) { extent = "10 10"; });'),
    ('addChild', 'if (isObject(%this)) %this.add(new GuiControl(SweepChild) { extent = "10 10"; });'),
    ('moveToSleeping', 'if (isObject(%this)) SweepOther.add(%this);'),
    ('moveToAwake', 'if (isObject(%this) && isObject(Canvas.getContent()) && Canvas.getContent() != %this) '
                    'Canvas.getContent().add(%this);'),
]
DIALOG_REENTRIES = [
    ('pushOther', 'Canvas.pushDialog(SweepDialog);'),
    ('pushSame', 'if (isObject(%this)) Canvas.pushDialog(%this); $sweepDialogUp = true;'),
    ('popSame', 'if (isObject(%this)) Canvas.popDialog(%this); $sweepDialogDown = true;'),
    ('popOther', 'Canvas.pushDialog(SweepDialog); Canvas.popDialog(SweepDialog);'),
]
# The dialog ends where the script last put it.
DIALOG_PLACE = (SPARE_DIALOG + '\nfunction sweepAgreeMore() {\n'
                '    %up = isObject(V0D) && V0D.getParent() == Canvas.getId();\n'
                '    if (($sweepDialogUp && !%up) || ($sweepDialogDown && %up))\n'
                '        echo("check: the dialog is not where its script put it");\n'
                '}')
# The trigger is %a1 and the object entering or leaving %a2.
TRIGGER_REENTRIES = [
    ('moveIntoOther', 'if (isObject(%a2)) %a2.setTransform("21 0 5 1 0 0 0");'),
    ('moveOut', 'if (isObject(%a2)) %a2.setTransform("-20 0 5 1 0 0 0");'),
    ('gateAround', 'if (isObject(%a2)) new Trigger(SweepAround) { dataBlock = %this; position = %a2.getPosition(); '
                   'polyhedron = "-2 -2 -2 4 0 0 0 4 0 0 0 4"; };'),
]
# The object taking control is %this.
CONTROL_REENTRIES = [
    ('controlOther', 'if (isObject($server)) $server.setControlObject(new StaticShape(SweepPiece) { dataBlock = Db0; });'),
    ('controlSame', 'if (isObject($server) && isObject(%this)) $server.setControlObject(%this);'),
    ('controlNone', 'if (isObject($server) && isObject($server.getControlObject())) '
                    '$server.getControlObject().delete(); if (isObject($server)) $server.setControlObject(0);'),
]

# Shape images: a holder with an image in slot 0, given another in the same slot (the first's
# onUnmount, the second's onMount), and a second holder to mount images on. The callback's
# datablock is the image, %a1 the holder and %a2 the slot.
IMAGE = ('datablock ShapeBaseData(@DB@Body) { shapeFile = "sbody.dts"; }; '
         'datablock ShapeBaseImageData(@DB@) { shapeFile = "simage.dts"; }; '
         'datablock ShapeBaseImageData(@DB@Next) { shapeFile = "simage.dts"; };')
IMAGE_ASSETS = ['game/sbody.dts', 'game/simage.dts']
IMAGE_RUN = ('new ShapeBase(@O@S) { dataBlock = @DB@Body; }; new ShapeBase(@O@H) { dataBlock = @DB@Body; }; '
             '@O@S.mountImage(@DB@, 0); @O@S.mountImage(@DB@Next, 0);')
IMAGE_DRIVER = shape(IMAGE, 2, IMAGE_RUN, assets=IMAGE_ASSETS)
IMAGE_REENTRIES = [
    ('mountSameAgain', 'if (isObject(%a1)) %a1.mountImage(%this, %a2);'),
    ('mountSameSlot', 'if (isObject(%a1)) %a1.mountImage(Db0Next, %a2);'),
    ('mountOtherSlot', 'if (isObject(%a1)) %a1.mountImage(%this, %a2 + 1);'),
    ('mountOnOtherHolder', 'V0H.mountImage(%this, %a2);'),
    ('unmountSlot', 'if (isObject(%a1)) %a1.unmountImage(%a2);'),
    ('unmountOtherHolder', 'V0H.mountImage(Db0Next, 2); V0H.unmountImage(2);'),
]

# A trigger with two crates in it; one is deleted, and leaves the trigger as it goes.
LEAVING = trigger(2, TALL_GATE + FALLER + ' new RigidShape(@O@Q) { dataBlock = @DB@Crate; position = "1 0 12"; }; '
                     '@O@R.schedule(1000, delete);')
LEAVING_REENTRIES = TRIGGER_REENTRIES + [
    ('deleteOtherEntrant', 'if (isObject(%a1)) for (%i = 0; %i < %a1.getNumObjects(); %i++) { '
                           '%o = %a1.getObject(%i); if (%o != %a2) { %o.delete(); break; } }'),
]

# Message listeners on queues. The callback is made on the listener, %a1 is the queue: the
# listener joins SweepQueue and leaves it, beside another listener on a queue of its own.
LISTENER_RUN = ('new ScriptMsgListener(@O@S); new ScriptMsgListener(@O@L); '
                'registerMessageListener(SweepOtherQueue, @O@L); registerMessageListener(SweepQueue, @O@S); '
                'unregisterMessageListener(SweepQueue, @O@S);')
LISTENER = dict(decl='', args=1, on='object', assets=[], world=True, run=LISTENER_RUN)
LISTENER_REENTRIES = [
    ('joinSame', 'if (isObject(%this)) registerMessageListener(%a1, %this);'),
    ('leaveSame', 'if (isObject(%this)) unregisterMessageListener(%a1, %this);'),
    ('joinOther', 'if (isObject(%this)) registerMessageListener(SweepThirdQueue, %this);'),
    ('leaveOtherListener', 'unregisterMessageListener(SweepOtherQueue, V0L);'),
    ('dropQueue', 'unregisterMessageQueue(%a1);'),
]

def made(cls, after='', on='object'):
    """A driver that makes an object of a class and, with after, goes on to change it."""
    return dict(decl='', args=0, on=on, assets=[], world=True, run=f'new {cls}(@O@S); {after}')


DRIVERS.update({
    'Message::onAdd': made('Message'),
    'Message::onRemove': made('Message', '@O@S.schedule(20, delete);'),
    'ScriptMsgListener::onAdd': made('ScriptMsgListener'),
    'ScriptMsgListener::onRemove': made('ScriptMsgListener', '@O@S.schedule(20, delete);'),
    'ScriptMsgListener::onAddToQueue': dict(LISTENER, args=1),
    'ScriptMsgListener::onRemoveFromQueue': dict(LISTENER, args=1),
    'UndoScriptAction::onAdd': made('UndoScriptAction', on='class'),
    'UndoScriptAction::onRemove': made('UndoScriptAction', '@O@S.schedule(20, delete);', on='class'),
})


# Riders let go as their carrier is deleted, and a rider deleted on its mount.
CARRIER_GOES = shape(SHAPE, 3, MOUNTS + '@O@M.mountObject(@O@N, 1); @O@M.schedule(20, delete);')
RIDER_GOES = shape(SHAPE, 3, MOUNTS + '@O@R.schedule(20, delete);')
# A control put to sleep as its screen is deleted.
SCREEN_GOES = gui('new GuiControl(@O@C) { position = "100 100"; extent = "100 40"; };',
                  after='@O@Screen.schedule(20, delete);')


# Each callback made in the middle of a change, by the engine function that makes it: the driver
# that brings the change about (None: the callback's own driver), a prefix for the discs' names
# and the re-entries tried there.
REENTRIES = {
    'ShapeBase::onMount': [('ShapeBase::onMount', None, '', [(n, s, SPARE_MOUNTS) for n, s in MOUNT_REENTRIES]),
                           ('ShapeBase::setImage', IMAGE_DRIVER, 'image.', [(n, s, '') for n, s in IMAGE_REENTRIES])],
    'ShapeBase::onUnmount': [('ShapeBase::onUnmount', None, '', [(n, s, SPARE_MOUNTS) for n, s in MOUNT_REENTRIES]),
                             ('ShapeBase::onUnmount', CARRIER_GOES, 'carrierGoes.',
                              [(n, s, SPARE_MOUNTS) for n, s in MOUNT_REENTRIES]),
                             ('ShapeBase::onUnmount', RIDER_GOES, 'riderGoes.',
                              [(n, s, SPARE_MOUNTS) for n, s in MOUNT_REENTRIES]),
                             ('ShapeBase::setImage', IMAGE_DRIVER, 'image.',
                              [(n, s, '') for n, s in IMAGE_REENTRIES])],
    'GameBase::onAdd': [('GameBase::scriptOnAdd', None, '', set_reentries(True))],
    'GameBase::onRemove': [('GameBase::scriptOnRemove', None, '', set_reentries(False))],
    'ScriptObject::onAdd': [('ScriptObject::onAdd', None, '', set_reentries(True))],
    'ScriptObject::onRemove': [('ScriptObject::onRemove', None, '', set_reentries(False))],
    'ScriptGroup::onAdd': [('ScriptGroup::onAdd', None, '', set_reentries(True) + group_reentries())],
    'ScriptGroup::onRemove': [('ScriptGroup::onRemove', None, '', set_reentries(False) + group_reentries())],
    'Message::onAdd': [('Message::onAdd', None, '', set_reentries(True))],
    'Message::onRemove': [('Message::onRemove', None, '', set_reentries(False))],
    'ScriptMsgListener::onAdd': [('ScriptMsgListener::onAdd', None, '', set_reentries(True))],
    'ScriptMsgListener::onRemove': [('ScriptMsgListener::onRemove', None, '', set_reentries(False))],
    'ScriptMsgListener::onAddToQueue': [('ScriptMsgListener::onAddToQueue', None, '',
                                         [(n, s, '') for n, s in LISTENER_REENTRIES])],
    'ScriptMsgListener::onRemoveFromQueue': [('ScriptMsgListener::onRemoveFromQueue', None, '',
                                              [(n, s, '') for n, s in LISTENER_REENTRIES])],
    'UndoScriptAction::onAdd': [('UndoScriptAction::onAdd', None, '', set_reentries(True))],
    'UndoScriptAction::onRemove': [('UndoScriptAction::onRemove', None, '', set_reentries(False))],
    'Trigger::onAdd': [('Trigger::onAdd', None, '', set_reentries(True))],
    'Trigger::onRemove': [('Trigger::onRemove', None, '', set_reentries(False))],
    'Trigger::onEnterTrigger': [('Trigger::potentialEnterObject', None, '',
                                 [(n, s, GATE_TWO) for n, s in TRIGGER_REENTRIES])],
    'Trigger::onLeaveTrigger': [('Trigger::checkObjects', None, '', [(n, s, GATE_TWO) for n, s in TRIGGER_REENTRIES]),
                                ('Trigger::onDeleteNotify', LEAVING, 'deleted.',
                                 [(n, s, GATE_TWO) for n, s in LEAVING_REENTRIES])],
    'GuiControl::onAdd': [('GuiControl::onAdd', None, '', [(n, s, '') for n, s in GUI_REENTRIES])],
    'GuiControl::onRemove': [('GuiControl::onRemove', None, '', [(n, s, '') for n, s in GUI_REENTRIES])],
    'GuiControl::onWake': [('GuiControl::onWake', None, '', [(n, s, '') for n, s in GUI_REENTRIES])],
    'GuiControl::onSleep': [('GuiControl::onSleep', None, '', [(n, s, '') for n, s in GUI_REENTRIES]),
                            ('GuiControl::onSleep', SCREEN_GOES, 'screenGoes.', [(n, s, '') for n, s in GUI_REENTRIES])],
    'GuiControl::onDialogPush': [('GuiControl::onDialogPush', None, '',
                                  [(n, s, DIALOG_PLACE) for n, s in DIALOG_REENTRIES])],
    'GuiControl::onDialogPop': [('GuiControl::onDialogPop', None, '',
                                 [(n, s, DIALOG_PLACE) for n, s in DIALOG_REENTRIES])],
    'GameBase::setControl': [('GameBase::setControllingClient', None, '',
                              [(n, s, '') for n, s in CONTROL_REENTRIES])],
    'GuiMouseEventCtrl::onMouseEnter': [('GuiMouseEventCtrl::onMouseEnter', None, '',
                                         [(n, s, COVER) for n, s in POINTER_REENTRIES])],
    'GuiMouseEventCtrl::onMouseLeave': [('GuiMouseEventCtrl::onMouseLeave', None, '',
                                         [(n, s, COVER) for n, s in POINTER_REENTRIES])],
    'GuiButtonBaseCtrl::onMouseEnter': [('GuiButtonBaseCtrl::onMouseEnter', None, '',
                                         [(n, s, COVER) for n, s in POINTER_REENTRIES])],
    'GuiButtonBaseCtrl::onMouseLeave': [('GuiButtonBaseCtrl::onMouseLeave', None, '',
                                         [(n, s, COVER) for n, s in POINTER_REENTRIES])],
}
# Change callbacks without a method that makes their change from script, with the reason.
REENTRY_SKIPPED = {
    'Item::onEnterLiquid': 'water is entered by a step of the physics, not by a method',
    'Item::onLeaveLiquid': 'water is left by a step of the physics, not by a method',
    'Player::onEnterLiquid': 'water is entered by a step of the physics, not by a method',
    'Player::onLeaveLiquid': 'water is left by a step of the physics, not by a method',
    'RigidBodyShape::onEnterLiquid': 'water is entered by a step of the physics, not by a method',
    'RigidBodyShape::onLeaveLiquid': 'water is left by a step of the physics, not by a method',
    'Player::onLeaveMissionArea': 'the area is left by a step of the physics, not by a method',
    'Player::onEnterMissionArea': 'the area is entered by a step of the physics, not by a method',
    'AIClient::onAdd': 'made once as the bot joins; aiAddPlayer from inside it is the connect sweep\'s',
}
# The re-entry discs in the normal run: those of the families where a change made again from its
# callback once left the engine's state wrong (a rider in two mount lists, the pointer's control
# left twice and a covered control entered, a dialog pushed again by its pop taken off); the
# others run under the label "slow".
FAST_REENTRY = re.compile(r'^(ShapeBase_onMount|ShapeBase_onUnmount)\.reenter\.(?!image\.)|'
                          r'^(GuiMouseEventCtrl|GuiButtonBaseCtrl)_onMouseLeave\.reenter\.|'
                          r'^GuiControl_onDialogPop\.reenter\.')


def site_of(src, rel, line):
    """The engine function ("Class::method") a call site lies in."""
    lines = open(os.path.join(os.path.dirname(src), rel), errors='replace').read().split('\n')
    cls, method = enclosing(lines, line - 1)
    return f'{cls}::{method}'


def reentries(key):
    """[(change name, script, scene, driver or None)] for a callback's re-entry discs."""
    return [(f'reenter.{tag}{name}', script, scene, driver)
            for _, driver, tag, tried in REENTRIES.get(key, []) for name, script, scene in tried]


def unreentered(src, found):
    """'Class::callback at site' for each site of a change callback with neither re-entry discs nor
    a reason; a callback out of the sweep's reach altogether is listed with its reason there."""
    out = []
    for key in sorted(found):
        if not CHANGE_CALLBACK.search(key) or key in REENTRY_SKIPPED or (key not in DRIVERS and reason_for(key)):
            continue
        covered = {site for site, _, _, _ in REENTRIES.get(key, [])}
        for rel, line, _, _ in found[key]:
            site = site_of(src, rel, line)
            if site not in covered:
                out.append(f'{key} at {site} ({rel}:{line})')
    return out


# A walk at the end of a run: every member of every set is alive, every group's member names it,
# and every mount list agrees with its riders. A line printed with "check: " fails the disc.
AGREE = r"""
function sweepAgree(%set) {
    if ($sweepSeen[%set.getId()]) return;
    $sweepSeen[%set.getId()] = true;
    %group = %set.isMemberOfClass("SimGroup");
    for (%i = 0; %i < %set.getCount(); %i++) {
        %m = %set.getObject(%i);
        if (!isObject(%m)) {
            echo("check: a deleted object stays in" SPC %set.getId() SPC %set.getName());
            continue;
        }
        if (%group && %m.getGroup() != %set.getId())
            echo("check:" SPC %m.getName() SPC "is in group" SPC %set.getName() SPC "but names" SPC %m.getGroup());
        if (%m.isMemberOfClass("ShapeBase"))
            sweepAgreeMounts(%m);
        if (%m.isMemberOfClass("SimSet"))
            sweepAgree(%m);
    }
}
function sweepAgreePointer() {
    if ($sweepCovered && isObject(Canvas) && Canvas.getMouseControl() != SweepCover.getId())
        echo("check: the pointer's control is" SPC Canvas.getMouseControl().getName() @ ", not the cover over it");
}
function sweepAgreeMounts(%s) {
    for (%i = 0; %i < %s.getMountedObjectCount(); %i++) {
        %r = %s.getMountedObject(%i);
        if (!isObject(%r) || %r.getObjectMount() != %s.getId())
            echo("check: a rider in" SPC %s.getName() @ "'s mount list names another mount");
    }
    %m = %s.getObjectMount();
    if (%m) {
        %found = false;
        for (%i = 0; %i < %m.getMountedObjectCount(); %i++)
            if (%m.getMountedObject(%i) == %s.getId()) %found = true;
        if (!%found)
            echo("check:" SPC %s.getName() SPC "names a mount whose list lacks it");
    }
}
"""


# ---- resets ----
# From inside each driven callback, each method that resets, restarts, clears or rebuilds state of
# the callback's owners: the object it is made on or about, that object's group, the canvas of a
# control, both ends of the local pair. An engine walk that calls the callback must not go on with
# an index, count or order it read before the call.
RESET_NAME = re.compile(r'^(reset\w*|clear\w*|activate\w*|rebuild\w*|restart\w*|stop\w*|pop\w*|setContent|'
                        r'pushDialog|remove\w*|deleteItem|transmit\w*|freezeSim|empty|sort\w*|unbind\w*)$')
METHOD = re.compile(r'^ConsoleMethod\(\s*(\w+)\s*,\s*(\w+)\s*,\s*[^,]+,\s*(\d+)\s*,\s*(\d+)\s*,\s*"([^"]*)"', re.M)
PARENT = re.compile(r'^class (\w+)\s*(?:final\s*)?:\s*public\s+(\w+)', re.M)

# Arguments for the reset methods that need them; @T@ is the owner.
RESET_ARGS = {'transmitDataBlocks': '7', 'stopAudio': '0', 'stopThread': '0', 'removeRow': '0', 'removeRowById': '0',
              'deleteItem': '0', 'clearItemColor': '0', 'sort': '0', 'sortNumerical': '0', 'freezeSim': 'true',
              'setContent': 'SweepOther', 'pushDialog': 'SweepOther', 'remove': '@T@.getObject(0)',
              'unbind': '"keyboard", "x"', 'unbindObj': '"keyboard", "x", @T@', 'removeAllChildren': '1',
              'removeChildSelectionByValue': '1, "x"', 'removeItem': '1', 'removeSelection': '1',
              'activateLight': '"x"'}
# Reset methods not called, with the reason.
RESET_SKIPPED = {'clearScopeToClient': 'needs a connection that scopes the object; the world discs have none'}


def reset_methods(src):
    """({class: [(method, min args, usage)]} for the reset methods, {class: parent})."""
    methods, parents = {}, {}
    for root, _, files in os.walk(src):
        for name in files:
            if name.endswith(('.cpp', '.h')):
                text = open(os.path.join(root, name), errors='replace').read()
                for m in METHOD.finditer(text):
                    if RESET_NAME.match(m.group(2)) and m.group(2) != 'delete':
                        methods.setdefault(m.group(1), []).append((m.group(2), int(m.group(3)), m.group(5)))
                for m in PARENT.finditer(text):
                    parents[m.group(1)] = m.group(2)
    return methods, parents


def owners(key, driver):
    """[(label, script expression, class)] for the objects whose reset methods a disc calls."""
    if driver.get('owners'):
        return driver['owners']
    on = driver.get('on', 'datablock')
    if driver['decl'] is LOCAL_PAIR:
        return [('server', '$server', 'GameConnection'), ('client', '$sweepClient', 'GameConnection')]
    if driver.get('gui'):
        made = re.search(r'new (\w+)\(@O@C\)', driver['run'])
        out = [('canvas', 'Canvas', 'GuiCanvas'), ('screen', 'V0Screen', 'GuiControl')]
        if made:
            out.append(('control', 'V0C', made.group(1)))
        return out
    made = re.findall(r'new (\w+)\(@O@(\w)\)', driver['run'])
    out = []
    if on == 'client':
        out.append(('client', '%this', 'AIClient'))
        made = [m for m in made if m[0] == 'Player']
    if made:
        out.append(('object', '%obj', made[0][0]))
    if driver.get('world'):
        out.append(('group', '%obj.getGroup()', 'SimGroup'))
    return out


def resets(key, driver, methods, parents):
    """[(change name, script)] calling each reset method of the callback's owners."""
    out = []
    for label, expr, cls in owners(key, driver):
        seen = set()
        walk = cls
        while walk:
            for name, least, usage in methods.get(walk, []):
                if name in seen or name in RESET_SKIPPED:
                    continue
                seen.add(name)
                args = RESET_ARGS.get(name, '').replace('@T@', '%t') if least > 2 else ''
                out.append((f'{label}.{name}', f'%t = {expr}; if (isObject(%t)) {{ echo("sweep calls {name} on" SPC '
                                               f'%t.getClassName()); %t.{name}({args}); }}'))
            walk = parents.get(walk)
    return out


def unargued(methods):
    """Reset methods that need arguments the sweep has none for."""
    return sorted(f'{cls}::{name} {usage}' for cls, found in methods.items() for name, least, usage in found
                  if least > 2 and name not in RESET_ARGS and name not in RESET_SKIPPED)


# The changes the normal run makes on every driven callback, and the other discs it runs (each
# found a fault once); the others run under the label "slow".
FAST_CHANGES = ('deleteThis', 'deleteObject')
FAST_DISCS = ('GuiControl_onSleep.deletePartner', 'GuiControl_onSleep.deleteGroup',
              'kioGuiProcess_nestedLoop.canvas.popDialog', 'updateLoadingBar.canvas.setContent')
# The owners whose resets the normal run calls.
FAST_OWNERS = ('server', 'client')


# Callbacks this sweep does not drive, by the kind of path that makes them; the reason is listed.
OUT_OF_REACH = [
    (r'^GuiTextListCtrl::onDeleteKey$|^GuiTextEditCtrl::onTabComplete$',
     'made on the delete or tab key, which the remote\'s input script cannot type (it types text, enter, '
     'escape and backspace)'),
    (r'::(onRightMouseDown|onRightMouseUp|onRightMouseDragged|onRightClick)$',
     'made on the right mouse button, which no button of the remote gives'),
    (r'^Gui|^GameTSCtrl::|^GuiPlayerView::|^ShowTSShape::',
     'a control callback this sweep has no page for yet (double-clicks, windows, trees, tab books, colour '
     'pickers, fades, message vectors, player views, raw input, array cells)'),
    (r'^GameConnection::(onConnectRequestTimedOut|onConnectionError|onConnectionTimedOut|setLagIcon)$',
     'made on a time-out, a protocol error or lag of a remote connection; the local pair has none'),
    (r'^GameConnection::onConnectRequestRejected$', 'made when a remote connection request is refused; a '
     'local connection\'s refusal is returned by connectLocal without it'),
    (r'^GameConnection::onConnectionDropped$', 'made on a client whose remote server goes, or whose local '
     'server end meets a bad packet (the fx_loads rain disc); the local pair\'s client goes with its server '
     'without it otherwise'),
    (r'^::demoPlaybackComplete$', 'needs a recorded demo played to its end on the local pair; not in the pair '
     'this sweep sets up'),
    (r'^::(onServerQueryStatus|onAddGameType|onAddMissionType|onClearGameTypes|onClearMissionTypes|'
     r'onServerInfoQuery|onFileChunkReceived)$', 'a server query or file download callback: needs a peer over '
     'the network'),
    (r'^::(RedBookCallback|onShowHomeButtonIcon|setVideo|resetCanvas|exec|onNeedRelight)$|'
     r'^::callFunction\.|^ActionMap::',
     'made by the platform layer (disc audio, the HOME menu, the video mode, a loading screen, a bound '
     'device input) or a shape viewer or lighting step the scripts of a disc do not start here'),
    (r'^kioGuiMessageBoxPopup::nestedLoop$', 'the popup\'s own loop runs while the remote is lost or lacks its '
     'nunchuk, or the save memory is damaged; the remote stand-in always answers with both and its input script '
     'cannot take them away, and no disc can damage the memory itself; the box loop beside it is driven'),
    (r'^::completionTail\.', 'the lighting job\'s completion function: tried by the relightFromCompletion disc'),
    (r'^TelnetDebugger::', 'a breakpoint condition: needs a debugger attached over the network'),
    (r'^(TCPObject|HTTPObject|ServerQueryClient|FileDownload|NetInterface|'
     r'GhostAlways|RemoteCommand|Net\w*)::', 'a connection callback: needs a peer over the network'),
    (r'^(ActionMap|KioInput|Video|RedBook|AppStartup|\w*Input\w*)::', 'an input or device callback: needs the '
     'platform\'s device events'),
    (r'::(onTrigger|doDismount|animationDone)$', 'made from a client\'s moves to a controlled shape'),
    (r'^RigidBodyShape::onLeaveLiquid$', 'a rigid shape lifted out of the water by a velocity does not leave '
     'it here: it is held by the water\'s buoyancy; needs a shape carried out by the physics'),
    (r'^Player::onEnterMissionArea$', 'a player starts inside the area; one moved out and back in by '
     'setTransform is not told here, so it needs a player walking in across the edge'),
    (r'::onForceUncloak$', 'needs a cloaked shape forced visible by the engine'),
    (r'::onNode$', 'needs a path camera on a laid path'),
    (r'::onStickyCollision$', 'needs a sticky item brought to rest on a surface it may stick to; a dropped '
     'item bounces off the test shapes without sticking'),
    (r'::(onStuck|onUnStuck|onTargetEnterLOS|onTargetExitLOS)$', 'a bot walking into a wall shape, or steering '
     'to a destination or aim object in plain sight, does not make it here: the steering\'s stuck and sight '
     'tests need a course laid out for them'),
    (r'^TriggerData::', 'made by the trigger datablock\'s own script methods on the members of a group the '
     'trigger names; those methods are driven through Trigger::onEnterTrigger and the others'),
    (r'^(UndoManager|UndoAction|UndoScriptAction|Message|ScriptMsgListener|EventManager\w*|SimEvent|Sim\w*|'
     r'ConsoleFunctions?|Dispatcher)::',
     'a script-object utility callback made on the object that asked for it; covered by the object-model '
     'disc tests'),
    (r'^(AIPlayer|AIWheeledVehicle|AIConnection)::', 'made from an AI steering step that needs a laid-out '
     'course'),
    (r'^(Lightning|SceneLighting|InteriorInstance|PathCamera|Player|Camera)::',
     'needs a mission set-up of its own (sky, lit scene, path or player moves)'),
]


def reason_for(key):
    for pattern, reason in OUT_OF_REACH:
        if re.search(pattern, key):
            return reason
    return None


def disc_name(key, change):
    return key.replace('::', '_').strip('_').replace('*', 'Any') + '.' + change


def write_disc(key, driver, change, script, data, folder, scene=None):
    """One disc: the callback, when it fires, applies one change to the objects it is made with."""
    cls, name = key.split('::')
    on = driver.get('on', 'datablock')
    params = ', '.join(['%this'] + [f'%a{k}' for k in range(1, 7)])
    obj = driver.get('obj', '%a1' if on == 'datablock' else '%this')
    lines = [f'// {key} applies "{change}" from inside the callback, the first time it fires; the',
             '// engine must carry on to a clean end.',
             '$sweepFirst = new ScriptObject(SweepMark);',
             f'$sweepKey = "{key}";']
    if driver.get('floor'):
        lines.append('new TSStatic(SweepFloor) { shapeName = "rground.dts"; };')
    if driver.get('world'):
        lines.append('new SimGroup(MissionGroup);')
        lines.append('new SimGroup(SweepGroup);')
        lines.append('MissionGroup.add(SweepGroup);')
    decl = driver['decl'].replace('@DB@', 'Db0').replace('@O@', 'V0')
    if decl:
        lines.append(decl)
    first = re.search(r'datablock (\w+)\(Db0\) (\{[^}]*\});', decl)
    if change == 'setDataBlock' and first:
        lines.append(f'datablock {first.group(1)}(SweepDbAlt) {first.group(2)};')
    if change in ('mount', 'unmount'):
        lines.append('datablock ShapeBaseData(SweepSpareData) { shapeFile = "sbody.dts"; };')
        lines.append('new ShapeBase(SweepSpare) { dataBlock = SweepSpareData; };')
    if driver.get('gui'):
        lines.append('new GuiControl(SweepOther);')
    if scene is not None:
        # A re-entry disc: its scene, and the walk that checks the lists at the end.
        if scene:
            lines.append(scene)
        lines.append(AGREE.strip())
        lines.append('function sweepAgreeAll() {\n'
                     '    sweepAgree(RootGroup);\n'
                     '    sweepAgreePointer();\n'
                     '    if (isFunction(sweepAgreeMore))\n'
                     '        sweepAgreeMore();\n'
                     '    echo("check: agreed");\n'
                     '}')

    lines.append('function sweepDelete(%victim) {\n'
                 '    if (isObject(%victim) && %victim.getId() > $sweepFirst) {\n'
                 '        echo("sweep deletes" SPC %victim.getClassName() SPC %victim.getName());\n'
                 '        %victim.delete();\n'
                 '    } else {\n'
                 '        echo("sweep finds no object of its own in" SPC %victim);\n'
                 '    }\n'
                 '}')
    lines.append(f'function sweepFire({params}) {{\n'
                 '    if ($fired) return;\n'
                 '    $fired = true;\n'
                 '    echo("check: fired");\n'
                 f'    %obj = {obj};\n'
                 f'    {script}\n'
                 '}')
    if on in ('datablock', 'object', 'class', 'client'):
        if on == 'datablock':
            ns = 'Db0'
        elif on == 'client':
            ns = 'AIConnection' if name == 'onConnect' else 'AIClient'
        elif on == 'class':
            ns = cls
        else:
            ns = driver.get('ns') or re.findall(r'new \w+\((@O@\w)\)', driver['run'])[0]
            ns = ns.replace('@O@', 'V0')
        lines.append(f'function {ns}::{name}({params}) {{ sweepFire({params}); }}')
    run = driver['run'].replace('@DB@', 'Db0').replace('@O@', 'V0')
    if driver.get('world'):
        run = '$instantGroup = SweepGroup; ' + run + ' $instantGroup = "";'
    lines.append(f'function variant0() {{ {run} }}')
    if driver.get('input'):
        # The page is up before the input's first frame; the run ends with its frames, as the
        # input's frames are passes, not script time.
        lines.append('variant0();')
        frames = driver['frames']
        if scene is not None:
            # The walk runs as the run ends, after the input's last frame.
            lines.append('function onExit() { sweepAgreeAll(); }')
    else:
        lines.append(f'schedule({driver.get("start", 100)}, 0, variant0);')
        end_ms = driver.get('end', 2600)
        lines.append('function sweepEnd() {\n'
                     '    if (!$fired) echo("check: never fired");\n'
                     + ('    sweepAgreeAll();\n' if scene is not None else '') +
                     '    quit();\n'
                     '}')
        lines.append(f'schedule({end_ms}, 0, sweepEnd);')
        # Frames at 60 a second to the end, and a margin.
        frames = end_ms * 60 // 1000 + 120
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'main.cs'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open(os.path.join(folder, 'expected.txt'), 'w') as f:
        f.write('fired\n' + ('agreed\n' if scene is not None else ''))
    with open(os.path.join(folder, 'frames.txt'), 'w') as f:
        f.write(f'{frames}\n')
    assets = list(driver['assets'])
    if (change in ('mount', 'unmount') or (scene and 'SweepSpare' in scene)) and 'game/sbody.dts' not in assets:
        assets.append('game/sbody.dts')
    with open(os.path.join(folder, 'assets.txt'), 'w') as f:
        for asset in assets:
            source, target = asset if isinstance(asset, tuple) else (asset, os.path.basename(asset))
            f.write(f'{os.path.join(data, source)}={target}\n')
    if driver.get('input'):
        with open(os.path.join(folder, 'input.txt'), 'w') as f:
            f.write('\n'.join(driver['input']) + '\n')
    if driver.get('flash'):
        with open(os.path.join(folder, 'flash.txt'), 'w') as f:
            f.write('The flash store lives in the write directory\'s folder flash.\n')


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    mode, src = sys.argv[1], sys.argv[2]
    found = find_callbacks(src)
    driven = [k for k in sorted(found) if k in DRIVERS]
    methods, parents = reset_methods(src)
    if mode == 'list':
        for key in sorted(found):
            for rel, line, _, route in found[key]:
                print(f'{key} {rel}:{line} ({route})')
        return 0
    if mode == 'resets':
        for cls in sorted(methods):
            for name, _, usage in methods[cls]:
                print(f'{cls}::{name}{usage or "()"}')
        return 0
    if mode == 'check':
        missing = [k for k in sorted(found) if k not in DRIVERS and not reason_for(k)]
        stale = [k for k in sorted(DRIVERS) if k not in found]
        for k in missing:
            print(f'not driven and no reason given: {k} ({found[k][0][0]}:{found[k][0][1]})')
        for k in stale:
            print(f'driven but no longer in the source: {k}')
        for k in unargued(methods):
            print(f'reset method with no arguments given: {k}')
        for k in unreentered(src, found):
            print(f'change callback with no re-entry and no reason given: {k}')
        for k in sorted(REENTRIES):
            if k not in DRIVERS:
                print(f're-entry for a callback not driven: {k}')
        print(f'{len(found)} callbacks found, {len(driven)} driven')
        bad_reentry = unreentered(src, found) or [k for k in REENTRIES if k not in DRIVERS]
        return 1 if missing or stale or unargued(methods) or bad_reentry else 0
    if mode == 'write':
        data, out = sys.argv[3], sys.argv[4]
        os.makedirs(out, exist_ok=True)
        discs = []
        report = [f'{len(found)} callbacks found in the source; {len(driven)} driven.']
        for route in ROUTES:
            keys = [k for k in found if route_of(found[k]) == route]
            report.append(f'  {route}: {len(keys)} found, {sum(1 for k in keys if k in DRIVERS)} driven')
        report.append('')
        for key in sorted(found):
            where = ', '.join(f'{rel}:{line}' for rel, line, _, _ in found[key])
            if key in DRIVERS:
                names = []
                for change, script in changes(key, DRIVERS[key]):
                    name = disc_name(key, change)
                    write_disc(key, DRIVERS[key], change, script, data, os.path.join(out, name))
                    discs.append((name, 'fast' if change in FAST_CHANGES or name in FAST_DISCS else 'slow', ''))
                    names.append(change)
                for change, script in resets(key, DRIVERS[key], methods, parents):
                    name = disc_name(key, change)
                    write_disc(key, DRIVERS[key], change, script, data, os.path.join(out, name))
                    fast = change.split('.')[0] in FAST_OWNERS
                    discs.append((name, 'fast' if fast else 'slow', 'valgrind'))
                    names.append(change)
                for change, script, scene, driver in reentries(key):
                    name = disc_name(key, change)
                    write_disc(key, driver or DRIVERS[key], change, script, data, os.path.join(out, name), scene)
                    discs.append((name, 'fast' if FAST_REENTRY.search(name) else 'slow', 'valgrind'))
                    names.append(change)
                report.append(f'driven      {key}: {", ".join(names)} ({where})')
            else:
                report.append(f'not reached {key}: {reason_for(key) or "no driver"} ({where})')
        report.insert(1, f'{sum(1 for name, _, _ in discs if ".reenter." in name)} of the discs call the method of '
                         'their change again from inside its callback; change callbacks without: '
                         + ', '.join(f'{k} ({why})' for k, why in REENTRY_SKIPPED.items()))
        report.insert(1, f'{len(discs)} discs, {sum(1 for _, speed, _ in discs if speed == "fast")} in the normal run, '
                         f'{sum(1 for name, _, reset in discs if reset and ".reenter." not in name)} of them calling a reset method.')
        listed = [f'{cls}::{name}' for cls in sorted(methods) for name, _, _ in methods[cls]]
        report.insert(2, f'{len(listed)} reset methods found: {", ".join(listed)}; not called: '
                         + ', '.join(f'{k} ({why})' for k, why in RESET_SKIPPED.items()))
        with open(os.path.join(out, 'report.txt'), 'w') as f:
            f.write('\n'.join(report) + '\n')
        with open(os.path.join(out, 'discs.txt'), 'w') as f:
            f.write('\n'.join(f'{name} {speed} {reset}'.rstrip() for name, speed, reset in discs) + '\n')
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
