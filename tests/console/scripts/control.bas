rem Control flow, keyword-delimited (no do-while here: its echo is written out before a while).
for %i = 0, %i < 10, %i++ do
    if %i == 2 then
        continue end
    if %i == 5 then break
    end
    echo("for" SPC %i)
end
%j = 0
while %j < 3 begin
    echo("while" SPC %j)
    %j++
end
%k = 10
echo("do" SPC %k)
%k++
while %k < 10 do echo("do" SPC %k) %k++ end
for %x = 0, true, %x++ do
    echo("endless loop left by break")
    break;;;
end
if 1 then if 0 then echo("wrong") else echo("else binds to the inner if") end end
for %a = 0, %a < 3, %a++ do
    for %b = 0, %b < 3, %b++ do
        if %b > %a then
            break end
        echo(%a @ %b) end
    end
rem Switches: cases end at the next case, default or "end".
function classify(%n)
    switch %n
        case 1:
            return "one"
        case 2 or 3:
            return "two or three";
        case 4:
            echo("four falls to nothing")
        default:
            return "other"
    end
    return "after switch"
end
for %n = 1, %n <= 5, %n++ do
    echo(%n SPC classify(%n)) end
sub pick(%s)
    switch$ %s
        case "apple" or "pear":
            return "fruit"
        case "carrot":
            return "vegetable"
    end
    return "unknown"
end
echo(pick("APPLE") SPC pick("carrot") SPC pick("stone"))
$evals = 0
function counted() $evals++ return 3 end
switch counted()
    case 1 or 2 or 3:
        echo("matched after" SPC $evals SPC "evaluations")
end
break
continue;
echo("after stray break and continue")
if 0 then else echo("empty if block") end
while (0) do end
echo("done")
