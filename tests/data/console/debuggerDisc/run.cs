function loop(%n)
{
   for (%i = 0; %i < %n; %i++)
      $hits = addOne($hits);
}

$hits = 0;
$result = twice(5);
echo("result " @ $result);
loop(6);
echo("hits " @ $hits);
$done = 1;
