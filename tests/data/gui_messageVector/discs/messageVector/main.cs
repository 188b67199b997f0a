// A message vector as a disc's scripts meet it.
echo("BEGIN");
%v = new MessageVector(ChatLog);
%v.pushBackLine("hello", 1);
%v.pushBackLine("world", 2);
%v.pushFrontLine("first");
echo("lines " @ %v.getNumLines() @ ": " @ %v.getLineText(0) @ "/" @ %v.getLineText(1) @ "/" @ %v.getLineText(2));
echo("tag 2 at " @ %v.getLineIndexByTag(2) @ " says " @ %v.getLineTextByTag(2) @ "; tag 0 at " @ %v.getLineIndexByTag(0));
echo("insert at 3: " @ %v.insertLine(3, "end", 4) @ ", at 9: " @ %v.insertLine(9, "far"));
echo("delete -1: " @ %v.deleteLine(-1) @ ", delete 0: " @ %v.deleteLine(0));
echo("text 7: [" @ %v.getLineText(7) @ "] tag 7: " @ %v.getLineTag(7));
// Without a write directory the dump writes nothing.
%v.dump("logs/chat.txt", "header");
%v.clear();
echo("after clear " @ %v.getNumLines() @ ", pop: " @ %v.popBackLine() @ %v.popFrontLine());

%o = new ScriptObject();
echo("wrong object: [" @ MessageVector::getNumLines(%o) @ "]");
%o.delete();
echo("wrong count: [" @ %v.pushBackLine("only text") @ "] " @ %v.getNumLines());
%v.delete();
echo("deleted: " @ isObject(ChatLog));
echo("END");
