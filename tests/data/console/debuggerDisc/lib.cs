function addOne(%v)
{
   %r = %v + 1;
   return %r;
}

function twice(%v)
{
   %a = addOne(%v);
   %b = addOne(%a);
   return %b;
}
