function Counter::bump(%this, %by) {
    %this.count = %this.count + %by;
    return %this.count;
}
%obj = new ScriptObject(BenchCounter) { class = Counter; count = 0; step = 2; };
for (%i = 0; %i < 100000; %i++)
    %obj.bump(%obj.step - 1);
echo(%obj.count);
%obj.delete();
