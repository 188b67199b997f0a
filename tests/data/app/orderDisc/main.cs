// Entry script that shows what the start-up gave it and when the shutdown calls back.
echo("main.cs: start");
echo("excluded directories: " @ $Pref::ResourceManager::excludedDirectories);
echo("platform: " @ $platform);
echo("time manager interval: " @ $pref::timeManagerProcessInterval);
echo("background sleep: " @ $pref::backgroundSleepTime);
echo("version: " @ getVersionString() @ " " @ getVersionNumber() @ " " @ getBuildString());
echo("profiler functions: " @ isFunction(profilerEnable) @ isFunction(profilerDump));
echo("arguments: " @ $Game::argc @ " " @ $Game::argv0);
echo("type mask: " @ $TypeMasks::InteriorMapObjectType);
echo("global action map: " @ isObject(GlobalActionMap));
function tick() { echo("tick: simulation time " @ getSimTime()); }
schedule(1, 0, tick);
function onExit() { echo("onExit: the game is still alive: " @ isObject(GlobalActionMap)); }
echo("main.cs: end");
