#!/usr/bin/env python3
"""Every callback the engine makes into script on an object or a datablock, found in the source,
tried with deletions: for each callback a small disc whose script deletes, in turn, the object the
callback is made on, the object's datablock and each object passed to it, from inside the
callback. Each deletion runs in a fresh set of objects; the disc checks that every one of them
fired. A callback without a way to drive it here is listed with the reason.

  callbackSweep.py list SRC                  the callbacks found, one "Class::name file:line" a line
  callbackSweep.py write SRC DATA OUT        the discs (OUT/<Class>_<name>/main.cs, expected.txt,
                                             assets.txt) and OUT/report.txt
  callbackSweep.py check SRC                 fails when a callback in the source is neither driven
                                             nor listed as out of reach
"""
import os
import re
import sys

# A call into script on an object: Con::executef(target, argc, "name" or a name variable, ...).
CALL = re.compile(r'Con::executef\(\s*([^,()]+(?:\([^()]*\))?)\s*,\s*(\d+)\s*,\s*("?)(\w+)"?')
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


def find_callbacks(src):
    """{'Class::name': [(file, line, argc)]}: each literal callback name at each call site; a name
    passed through a helper's parameter is resolved at the helper's call sites."""
    found = {}
    helpers = {}  # helper function name -> (argc, class)
    sources = []
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if name.endswith('.cpp'):
                path = os.path.join(root, name)
                sources.append((os.path.relpath(path, os.path.dirname(src)), open(path, errors='replace').read()))
    for rel, text in sources:
        lines = text.split('\n')
        for i, line in enumerate(lines):
            for m in CALL.finditer(line):
                target, argc, quoted, name = m.group(1).strip(), int(m.group(2)), m.group(3), m.group(4)
                if target.isdigit():
                    continue  # a global function call
                cls, method = enclosing(lines, i)
                if quoted:
                    found.setdefault(f'{cls}::{name}', []).append((rel, i + 1, argc))
                    continue
                start = definition_line(lines, i)
                header = ' '.join(lines[start:start + 3])
                if re.search(r'const char\s*\*\s*' + name + r'\b', header.split('{')[0]):
                    helpers[method] = (argc, cls)  # the name is the helper's parameter
                    continue
                for k, literal in assigned(lines, start, i, name):
                    found.setdefault(f'{cls}::{literal}', []).append((rel, k + 1, argc))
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
                        found.setdefault(f'{cls or hcls}::{literal}', []).append((rel, i + 1, argc))
                    local = re.match(r'\s*([a-z]\w*)\s*\)', m.group(1))
                    if local:
                        for k, literal in assigned(lines, definition_line(lines, i), i, local.group(1)):
                            found.setdefault(f'{cls or hcls}::{literal}', []).append((rel, k + 1, argc))
    return found


# ---- drivers ----
# Each driver makes the objects of one variant and provokes the callback. @DB@ is the variant's
# datablock (the callback's namespace for datablock callbacks), @O@ a prefix for the variant's
# object names, and the callback is defined on @NS@ (the datablock, or the object's name).
# "args" counts the arguments after %this; each variant deletes %this or one of them.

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
DROP_ITEM = ('new StaticShape(@O@P) { dataBlock = @DB@Post; position = "@X@ 0 -100"; scale = "4 4 1"; }; '
             'new Item(@O@I) { dataBlock = @DB@; position = "@X@ 0 -80"; }; @O@I.setVelocity("0 0 -20");')
TALL_GATE = ('new Trigger(@O@T) { dataBlock = @DB@; position = "@X@ 1 -10"; '
             'polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 30"; }; ')
FALLER = 'new RigidShape(@O@R) { dataBlock = @DB@Crate; position = "@X1@ 0 10"; };'
SMALL_GATE = 'new Trigger(@O@T) { dataBlock = @DB@; polyhedron = "0 0 0 1 0 0 0 -1 0 0 0 1"; };'
SHOT = ('new StaticShape(@O@P) { dataBlock = @DB@Post; position = "@X@ 10 0"; }; '
        'new Projectile(@O@B) { dataBlock = @DB@; initialPosition = "@X@ 0 1"; initialVelocity = "0 100 0"; };')
BOT = ('$@O@C = aiAddPlayer("@O@C"); new Player(@O@P) { dataBlock = @DB@; position = "@X@ 0 0.5"; }; '
       '$@O@C.setControlObject(@O@P); ')
SHAPE_DAMAGE = 'new ShapeBase(@O@S) { dataBlock = @DB@; }; '


def ai(run):
    return dict(decl=HERO, args=0, on='client', assets=PLAYER_ASSETS, floor=True, run=BOT + run)


DRIVERS = {
    'GameBase::onAdd': dict(decl=STATIC, args=1, assets=SHAPE_ASSETS,
                            run='new StaticShape(@O@S) { dataBlock = @DB@; };'),
    'GameBase::onNewDataBlock': dict(decl=STATIC, args=1, assets=SHAPE_ASSETS,
                                     run='new StaticShape(@O@S) { dataBlock = @DB@; };'),
    'GameBase::onRemove': dict(decl=STATIC, args=1, assets=SHAPE_ASSETS,
                               run='new StaticShape(@O@S) { dataBlock = @DB@; }; @O@S.schedule(20, delete);'),
    'ShapeBase::onDamage': dict(decl=SHAPE, args=2, assets=SHAPE_ASSETS,
                                run=SHAPE_DAMAGE + '@O@S.setDamageLevel(50); @O@S.setRepairRate(1);'),
    'ShapeBase::onDisabled': dict(decl=SHAPE, args=2, assets=SHAPE_ASSETS,
                                  run=SHAPE_DAMAGE + '@O@S.schedule(20, setDamageState, Destroyed);'),
    'ShapeBase::onDestroyed': dict(decl=SHAPE, args=2, assets=SHAPE_ASSETS,
                                   run=SHAPE_DAMAGE + '@O@S.schedule(20, setDamageState, Destroyed);'),
    'ShapeBase::onEnabled': dict(decl=SHAPE, args=2, assets=SHAPE_ASSETS,
                                 run=SHAPE_DAMAGE + '@O@S.setDamageState(Disabled); '
                                                    '@O@S.schedule(20, setDamageState, Enabled);'),
    'ShapeBase::onEndSequence': dict(decl=SHAPE, args=2, assets=SHAPE_ASSETS,
                                     run=SHAPE_DAMAGE + '@O@S.playThread(0, "open");'),
    'ShapeBase::onMount': dict(decl=SHAPE, args=3, assets=SHAPE_ASSETS,
                               run=MOUNTS + 'if (isObject(@O@R) && isObject(@O@N)) @O@N.mountObject(@O@R, 1);'),
    'ShapeBase::onUnmount': dict(decl=SHAPE, args=3, assets=SHAPE_ASSETS, run=MOUNTS + '@O@N.mountObject(@O@R, 1);'),
    'ShapeBase::onCollision': dict(decl=ITEM + POST, args=4, assets=SHAPE_ASSETS, run=DROP_ITEM),
    'ShapeBase::onImpact': dict(decl=RIGID, args=4, assets=RIGID_ASSETS, floor=True,
                                run='new RigidShape(@O@R) { dataBlock = @DB@; position = "@X@ 0 3"; };'),
    'Trigger::onEnterTrigger': dict(decl=GATE + CRATE, args=2, assets=RIGID_ASSETS, run=TALL_GATE + FALLER),
    'Trigger::onLeaveTrigger': dict(decl=GATE + CRATE, args=2, assets=RIGID_ASSETS,
                                    run='new Trigger(@O@T) { dataBlock = @DB@; position = "@X@ 1 8"; '
                                        'polyhedron = "0 0 0 2 0 0 0 -2 0 0 0 4"; }; ' + FALLER),
    'Trigger::onTickTrigger': dict(decl=GATE + CRATE, args=1, assets=RIGID_ASSETS,
                                   run=TALL_GATE + FALLER + ' @O@R.freezeSim(true);'),
    'Trigger::onAdd': dict(decl=GATE, args=1, on='class', assets=[], run=SMALL_GATE),
    'Trigger::onRemove': dict(decl=GATE, args=1, on='class', assets=[], run=SMALL_GATE + ' @O@T.schedule(20, delete);'),
    'Projectile::onCollision': dict(decl=BOLT + POST, args=5, assets=SHAPE_ASSETS, run=SHOT),
    'Projectile::onExplode': dict(decl=BOLT + POST, args=3, assets=SHAPE_ASSETS, run=SHOT),
    'ScriptObject::onAdd': dict(decl='', args=1, on='object', assets=[], run='new ScriptObject(@O@S);'),
    'ScriptObject::onRemove': dict(decl='', args=1, on='object', assets=[],
                                   run='new ScriptObject(@O@S); @O@S.schedule(20, delete);'),
    'ScriptGroup::onAdd': dict(decl='', args=1, on='object', assets=[], run='new ScriptGroup(@O@S);'),
    'ScriptGroup::onRemove': dict(decl='', args=1, on='object', assets=[],
                                  run='new ScriptGroup(@O@S); @O@S.schedule(20, delete);'),
    'aiAddPlayer::onConnect': dict(decl='', args=1, on='client', assets=[], run='$@O@C = aiAddPlayer("@O@C");'),
    'AIClient::onAdd': dict(decl='', args=0, on='client', assets=[], run='$@O@C = aiAddPlayer("@O@C");'),
    'AIClient::onStop': ai('$@O@C.setMoveDestination("@X@ 4"); $@O@C.move(); $@O@C.schedule(200, stop);'),
    'AIClient::onReachDestination': ai('$@O@C.setMoveDestination("@X@ 0"); $@O@C.move();'),
    'AIClient::onMove': ai('$@O@C.setMoveDestination("@X@ 4"); $@O@C.move();'),
}

# Callbacks this sweep does not drive, by the kind of path that makes them; the reason is listed.
OUT_OF_REACH = [
    (r'^Gui|^GameTSCtrl::|^GuiPlayerView::|^ShowTSShape::',
     'a control callback: made from the canvas input and draw path, which a disc reaches only through '
     'the window or an input script with a laid-out page'),
    (r'^(NetConnection|GameConnection|TCPObject|HTTPObject|ServerQueryClient|FileDownload|NetInterface|'
     r'GhostAlways|RemoteCommand|Net\w*)::', 'a connection callback: needs a peer over the network'),
    (r'^(ActionMap|KioInput|Video|RedBook|AppStartup|\w*Input\w*)::', 'an input or device callback: needs the '
     'platform\'s device events'),
    (r'::(onTrigger|doDismount|animationDone)$', 'made from a client\'s moves to a controlled shape'),
    (r'::(onEnterLiquid|onLeaveLiquid)$', 'needs a water block in the mission'),
    (r'::(onEnterMissionArea|onLeaveMissionArea)$', 'needs a mission area and a player crossing it'),
    (r'::onForceUncloak$', 'needs a cloaked shape forced visible by the engine'),
    (r'::onNode$', 'needs a path camera on a laid path'),
    (r'::onStickyCollision$', 'needs a sticky item brought to rest on a surface it may stick to; a dropped '
     'item bounces off the test shapes without sticking'),
    (r'^AIClient::onTargetEnterLOS$', 'needs the steering step to find a clear line to the destination above '
     'the ground shape, which the test ground hides'),
    (r'::(onStuck|onUnStuck|onTargetExitLOS)$', 'needs an AI player walled in, or losing sight of its '
     'destination, on a laid-out course'),
    (r'^GameBase::setControl$', 'made on a ghost on the client side of a connection'),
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


def write_disc(key, driver, data, folder):
    name = key.split('::')[1]
    variants = driver['args'] + 1
    on = driver.get('on', 'datablock')
    params = ', '.join(['%this'] + [f'%a{k}' for k in range(1, 7)])
    pick = '\n'.join(f'    if (%v == {k}) %victim = %a{k};' for k in range(1, variants))
    # The variant is the namespace's own; AI clients, which share one, carry theirs in a field
    # (set once aiAddPlayer returns: its own callbacks belong to the variant being started).
    if on == 'client':
        which = '    %v = %this.sweepVariant $= "" ? $sweepVariant : %this.sweepVariant;\n'
    elif on == 'class':
        which = '    %v = $sweepVariant;\n'
    else:
        which = '    %v = @V@;\n'
    body = (which +
            '    if ($fired[%v]) return;\n'
            '    $fired[%v] = true;\n'
            '    %victim = %this;\n'
            f'{pick}\n'
            '    %ours = isObject(%victim) && (%victim.getId() > $sweepFirst || strstr(%victim.getName(), "Db") == 0);\n'
            '    %what = %ours ? "deletes" : "finds no object in";\n'
            '    echo("variant" SPC %v SPC "fired and" SPC %what SPC (%v == 0 ? "%this" : "argument" SPC %v));\n'
            '    if (%what $= "deletes")\n'
            '        %victim.delete();\n')
    lines = [f'// Each variant of {key} deletes, from inside the callback, %this (the object or datablock',
             '// it is made on) or one of its arguments; every variant must fire.',
             '$sweepFirst = new ScriptObject(SweepMark);']
    if driver.get('floor'):
        lines.append('new TSStatic(SweepFloor) { shapeName = "rground.dts"; };')
    defined = set()
    for v in range(variants):
        db, prefix = f'Db{v}', f'V{v}'
        if driver['decl']:
            lines.append(driver['decl'].replace('@DB@', db))
        if on == 'datablock':
            ns = db
        elif on == 'client':
            ns = 'AIClient' if name != 'onConnect' else 'AIConnection'
        elif on == 'class':
            ns = key.split('::')[0]
        else:
            # The object's own namespace: its name, which each variant gives afresh.
            ns = re.findall(r'new \w+\((@O@\w)\)', driver['run'])[0].replace('@O@', prefix)
        if ns not in defined:
            defined.add(ns)
            lines.append(f'function {ns}::{name}({params}) {{\n{body.replace("@V@", str(v))}}}')
        run = (driver['run'].replace('@DB@', db).replace('@O@', prefix)
               .replace('@X1@', str(v * 6 + 1)).replace('@X@', str(v * 6)))
        if on == 'client':
            run += f' if (isObject(${prefix}C)) ${prefix}C.sweepVariant = {v};'
        lines.append(f'function variant{v}() {{ $sweepVariant = {v}; {run} }}')
        lines.append(f'schedule({100 + v * 700}, 0, variant{v});')
    lines.append('function sweepEnd() {')
    lines.append('    %fired = 0;')
    lines.append(f'    for (%v = 0; %v < {variants}; %v++) {{')
    lines.append('        if ($fired[%v]) %fired++;')
    lines.append('        else echo("check: variant" SPC %v SPC "never fired");')
    lines.append('    }')
    lines.append(f'    if (%fired == {variants}) echo("check: all {variants} variants fired");')
    lines.append('    quit();\n}')
    end_ms = 100 + variants * 700 + 500
    lines.append(f'schedule({end_ms}, 0, sweepEnd);')
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'main.cs'), 'w') as f:
        f.write('\n'.join(lines) + '\n')
    with open(os.path.join(folder, 'expected.txt'), 'w') as f:
        f.write(f'all {variants} variants fired\n')
    # Frames at 60 a second to the end, and a margin.
    with open(os.path.join(folder, 'frames.txt'), 'w') as f:
        f.write(f'{end_ms * 60 // 1000 + 120}\n')
    with open(os.path.join(folder, 'assets.txt'), 'w') as f:
        for asset in driver['assets']:
            f.write(f'{os.path.join(data, asset)}={os.path.basename(asset)}\n')
    return variants


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    mode, src = sys.argv[1], sys.argv[2]
    found = find_callbacks(src)
    if mode == 'list':
        for key in sorted(found):
            for rel, line, _ in found[key]:
                print(f'{key} {rel}:{line}')
        return 0
    if mode == 'check':
        missing = [k for k in sorted(found) if k not in DRIVERS and not reason_for(k)]
        stale = [k for k in sorted(DRIVERS) if k not in found]
        for k in missing:
            print(f'not driven and no reason given: {k} ({found[k][0][0]}:{found[k][0][1]})')
        for k in stale:
            print(f'driven but no longer in the source: {k}')
        print(f'{len(found)} callbacks found, {sum(1 for k in found if k in DRIVERS)} driven')
        return 1 if missing or stale else 0
    if mode == 'write':
        data, out = sys.argv[3], sys.argv[4]
        os.makedirs(out, exist_ok=True)
        report = [f'{len(found)} callbacks found in the source; {sum(1 for k in found if k in DRIVERS)} driven.', '']
        for key in sorted(found):
            where = ', '.join(f'{rel}:{line}' for rel, line, _ in found[key])
            if key in DRIVERS:
                variants = write_disc(key, DRIVERS[key], data, os.path.join(out, key.replace('::', '_')))
                report.append(f'driven      {key}: {variants} deletions ({where})')
            else:
                report.append(f'not reached {key}: {reason_for(key) or "no driver"} ({where})')
        with open(os.path.join(out, 'report.txt'), 'w') as f:
            f.write('\n'.join(report) + '\n')
        with open(os.path.join(out, 'discs.txt'), 'w') as f:
            f.write('\n'.join(sorted(k.replace('::', '_') for k in found if k in DRIVERS)) + '\n')
        return 0
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main())
